// platform/gfx/gl_resources: GL storage of textures, surfaces, buffers and programs.
#include <algorithm>
#include <regex>

#include "platform/gfx/gl_device.h"
#include "platform/gfx/gl_device_impl.h"
#include "platform/os/debug.h"

namespace gfx {

// ---- textures and surfaces ----------------------------------------------------------------

Result GlDevice::DoCreateTexture(uint32_t id, const TextureDesc& desc) {
  Impl& d = *impl_;
  GlTexture t;
  t.gl = ToGl(desc.format);
  t.format = desc.format;
  t.levels = desc.levels;
  // Drains errors left by earlier calls, so the check after the allocation reports on this texture
  // alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  glCreateTextures(GL_TEXTURE_2D, 1, &t.name);
  glTextureStorage2D(t.name, static_cast<GLsizei>(desc.levels), t.gl.internal, desc.width, desc.height);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &t.name);
    return kErrOutOfVideoMemory;
  }
  // The swizzle affects sampling only; uploads, clears and framebuffer writes address the stored
  // components directly.
  glTextureParameteriv(t.name, GL_TEXTURE_SWIZZLE_RGBA, t.gl.swizzle);
  // A target without alpha keeps alpha 1 (writes to it are masked), so blending reads a
  // destination alpha of 1.
  if (desc.format == Format::X8R8G8B8) {
    const float opaque[4] = {0, 0, 0, 1};
    // A clear covers one level, and new storage has undefined contents, so each level needs its
    // own.
    for (uint32_t l = 0; l < desc.levels; ++l) glClearTexImage(t.name, static_cast<GLint>(l), GL_RGBA, GL_FLOAT, opaque);
  }
  // Recorded only after the allocation succeeded, so a failed create leaves no entry behind.
  d.textures[id] = t;
  return kOk;
}

void GlDevice::DoDestroyTexture(uint32_t id) {
  Impl& d = *impl_;
  auto it = d.textures.find(id);
  if (it == d.textures.end()) return;
  // The sRGB view is a GL texture name of its own and is 0 until SrgbView first makes it.
  for (GLuint name : {it->second.name, it->second.srgbView}) {
    if (!name) continue;
    d.ForgetFramebuffersUsing(name);
    // These are the remembered bindings. A stale match would make a new texture with the same name
    // look bound already.
    for (auto& bound : d.gl.textures)
      if (bound == name) bound = ~0u;  // the name may be reused by GL
    glDeleteTextures(1, &name);
  }
  d.textures.erase(it);
}

void GlDevice::DoUploadTexture(uint32_t id, uint32_t level, uint32_t width, uint32_t height, const void* data) {
  // The id must exist: at() throws std::out_of_range for an unknown one, whereas the destroy
  // methods ignore it.
  const GlTexture& t = impl_->textures.at(id);
  glTextureSubImage2D(t.name, static_cast<GLint>(level), 0, 0, width, height, t.gl.format, t.gl.type, data);
}

void GlDevice::DoGenerateMips(uint32_t id) { glGenerateTextureMipmap(impl_->textures.at(id).name); }

// Makes the view on first use and keeps it in the texture's record. Formats without an sRGB twin
// get the plain name back, so callers can use the result either way.
uint32_t GlDevice::SrgbView(uint32_t textureId) {
  GlTexture& t = impl_->textures.at(textureId);
  if (!t.srgbView && HasSrgbView(t.format)) {
    // glTextureView needs a name that has no target yet, so glGenTextures is used here and not
    // glCreateTextures.
    glGenTextures(1, &t.srgbView);
    // The view shares the texture's storage, so writes through one name show through the other.
    // This needs immutable storage, which glTextureStorage2D provides, and covers all levels of
    // the single layer.
    glTextureView(t.srgbView, GL_TEXTURE_2D, t.name, GL_SRGB8_ALPHA8, 0, t.levels, 0, 1);
    // A view starts with default parameters and does not inherit the swizzle set on the original.
    glTextureParameteriv(t.srgbView, GL_TEXTURE_SWIZZLE_RGBA, t.gl.swizzle);
  }
  return t.srgbView ? t.srgbView : t.name;
}

// Colour surfaces give a texture name, depth surfaces a renderbuffer name, and an unknown surface
// 0. The const_cast is there because asking for sRGB may create the view. A back buffer is stored
// in the texture map under its own surface id, while a texture's surface goes through the id of
// its texture.
uint32_t GlDevice::SurfaceName(uint32_t surface, bool srgb) const {
  const SurfaceRec* s = FindSurface(SurfaceHandle{surface});
  if (!s) return 0;
  switch (s->kind) {
    case SurfaceKind::Texture:
      return srgb ? const_cast<GlDevice*>(this)->SrgbView(s->texture) : impl_->textures.at(s->texture).name;
    case SurfaceKind::BackBuffer:
      return srgb ? const_cast<GlDevice*>(this)->SrgbView(surface) : impl_->textures.at(surface).name;
    case SurfaceKind::Depth:
    case SurfaceKind::AutoDepth: {
      auto it = impl_->depthBuffers.find(surface);
      return it == impl_->depthBuffers.end() ? 0 : it->second;
    }
  }
  return 0;
}

Result GlDevice::DoCreateDepthSurface(uint32_t id, uint32_t width, uint32_t height) {
  // Same draining as in DoCreateTexture: the check below must see only this allocation's error.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint rb = 0;
  glCreateRenderbuffers(1, &rb);
  glNamedRenderbufferStorage(rb, GL_DEPTH24_STENCIL8, width, height);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteRenderbuffers(1, &rb);
    return kErrOutOfVideoMemory;
  }
  impl_->depthBuffers[id] = rb;
  return kOk;
}

void GlDevice::DoDestroyDepthSurface(uint32_t id) {
  Impl& d = *impl_;
  auto it = d.depthBuffers.find(id);
  if (it == d.depthBuffers.end()) return;
  // Done while the name is still valid and before GL can reuse it for another renderbuffer.
  d.ForgetFramebuffersUsing(it->second);
  glDeleteRenderbuffers(1, &it->second);
  d.depthBuffers.erase(it);
}

// The caller sizes the vector first, at four floats per pixel of level 0; its size is the limit GL
// is given, and too small a one makes GL raise an error and write nothing. The call waits for the
// GPU, unlike DoStartReadBack.
void GlDevice::DoReadSurface(uint32_t id, std::vector<float>* rgba) {
  glGetTextureImage(SurfaceName(id, false), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(rgba->size() * sizeof(float)),
                    rgba->data());
}

// As DoReadSurface, but with four bytes per pixel.
void GlDevice::DoReadSurface8(uint32_t id, std::vector<uint8_t>* rgba) {
  glGetTextureImage(SurfaceName(id, false), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgba->size()),
                    rgba->data());
}

void GlDevice::DoColorFill(uint32_t surface, const Rect& r, Color color) {
  float c[4];
  ColorToFloats(color, c);
  const SurfaceRec* s = FindSurface(SurfaceHandle{surface});
  // Keeps the stored alpha of 1 that DoCreateTexture set up, whatever alpha the colour carries.
  // Right and bottom of the rectangle are exclusive: left 10 and right 30 clear 20 columns.
  if (s && s->format == Format::X8R8G8B8) c[3] = 1.0f;
  // Float formats store the colour as 0..1 floats, like a fill of the classic API does.
  glClearTexSubImage(SurfaceName(surface, false), 0, r.left, r.top, 0, r.right - r.left, r.bottom - r.top, 1, GL_RGBA,
                     GL_FLOAT, c);
}

// ---- buffers ------------------------------------------------------------------------------

void GlDevice::DoCreateBuffer(bool index, uint32_t id, uint32_t bytes) {
  GlBuffer b;
  glCreateBuffers(1, &b.name);
  // A request for 0 bytes still gets a small data store, so the buffer is never empty.
  glNamedBufferData(b.name, std::max(bytes, 4u), nullptr, GL_DYNAMIC_DRAW);
  (index ? impl_->indexBuffers : impl_->vertexBuffers)[id] = b;
}

void GlDevice::DoDestroyBuffer(bool index, uint32_t id) {
  Impl& d = *impl_;
  auto& map = index ? d.indexBuffers : d.vertexBuffers;
  auto it = map.find(id);
  if (it == map.end()) return;
  // Forgets the remembered binding, since a new buffer may get the same name and would otherwise
  // seem bound already.
  if (index && d.gl.elementBuffer == it->second.name) d.gl.elementBuffer = ~0u;
  // One vertex buffer can feed several streams, so the loop does not stop at the first match.
  for (auto& n : d.gl.streamNames)
    if (!index && n == it->second.name) n = ~0u;
  glDeleteBuffers(1, &it->second.name);
  map.erase(it);
}

void GlDevice::DoUploadBuffer(bool index, uint32_t id, uint32_t offset, uint32_t bytes, const void* data,
                              bool discard) {
  // Index and vertex buffers have separate maps, so the same id may stand for one of each.
  const GlBuffer& b = (index ? impl_->indexBuffers : impl_->vertexBuffers).at(id);
  // A discarding lock promises the old contents are dead: let the driver orphan them.
  if (discard) glInvalidateBufferData(b.name);
  // The range must lie within the size given at creation. With 0 bytes a discarding call only
  // drops the old contents.
  if (bytes) glNamedBufferSubData(b.name, offset, bytes, data);
}

// ---- programs -----------------------------------------------------------------------------

std::string InterpolateInputsAtOffset(const std::string& src) {
  // Smooth float inputs with a location only: flat and integer inputs have nothing to
  // interpolate, and an input matched by name must keep its name.
  static const std::regex input(
      R"(([ \t]*layout\s*\([^)]*location[^)]*\)\s*(?:(?:smooth|noperspective|centroid)\s+)*)in\s+(float|vec2|vec3|vec4)\s+(\w+)\s*;\s*)");
  // Spans line breaks, so it also finds a main whose opening brace is on the next line.
  static const std::regex mainOpen(R"(void\s+main\s*\(\s*(?:void)?\s*\)\s*\{)");
  std::string out, init;
  size_t pos = 0;
  // Works line by line: a declaration is rewritten only if it fills its whole line. One followed
  // by a comment passes through unchanged.
  while (pos < src.size()) {
    size_t eol = src.find('\n', pos);
    if (eol == std::string::npos) eol = src.size();
    std::string line = src.substr(pos, eol - pos);
    std::smatch m;
    if (std::regex_match(line, m, input)) {
      std::string type = m[2], name = m[3];
      // The input is renamed and a global takes over its old name, so the shader body needs no
      // edits. "layout(location = 1) in vec2 v_Tex0;" becomes "layout(location = 1) in vec2
      // dp_raw_v_Tex0;" followed by "vec2 v_Tex0;".
      out += m[1].str() + "in " + type + " dp_raw_" + name + ";\n" + type + " " + name + ";";
      // Points and lines (offset 0) read the plain value: they have no plane to move along.
      init += "\n    " + name + " = dp_InterpolationOffset.y != 0.0 ? interpolateAtOffset(dp_raw_" + name +
              ", dp_InterpolationOffset) : dp_raw_" + name + ";";
    } else {
      out += line;
    }
    if (eol < src.size()) out += '\n';
    pos = eol + 1;
  }
  if (init.empty()) return src;
  std::smatch m;
  // Without a main to hold the assignments the new globals would never be set, so the untouched
  // source is returned.
  if (!std::regex_search(out, m, mainOpen)) return src;
  // The match position refers to the text as it stands, so this insertion comes before the
  // uniform's, which shifts everything after it.
  out.insert(static_cast<size_t>(m.position(0) + m.length(0)), init);
  size_t first = out.find('\n');  // after the #version line
  out.insert(first == std::string::npos ? 0 : first + 1, "uniform vec2 dp_InterpolationOffset;\n");
  return out;
}

// Returns 0 on failure and appends the reason to log, which may be null. The caller owns the
// returned program.
GLuint GlDevice::Impl::CompileProgram(const std::string& vsText, const std::string& fsText, const std::string& name,
                                      std::string* log) {
  auto compile = [&](GLenum type, const std::string& text) -> GLuint {
    const char* src = text.c_str();
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      GLint len = 0;
      glGetShaderiv(sh, GL_INFO_LOG_LENGTH, &len);
      // GL's length counts the terminating zero and can be 0 when there is no log, hence at least
      // one character.
      std::string info(static_cast<size_t>(std::max(len, 1)), '\0');
      glGetShaderInfoLog(sh, len, nullptr, info.data());
      if (log)
        *log += os::Format("%s: %s shader: %s", name.c_str(), type == GL_VERTEX_SHADER ? "vertex" : "fragment",
                           info.c_str());
      glDeleteShader(sh);
      return 0;
    }
    return sh;
  };
  GLuint v = compile(GL_VERTEX_SHADER, vsText);
  GLuint f = compile(GL_FRAGMENT_SHADER, fsText);
  // Checked only after both compiles, so the log can hold the errors of both shaders.
  if (!v || !f) {
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Attached shaders are only marked here; GL frees them together with the program.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
    std::string info(static_cast<size_t>(std::max(len, 1)), '\0');
    glGetProgramInfoLog(p, len, nullptr, info.data());
    if (log) *log += name + ": link: " + info;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

bool GlDevice::DoCreateProgram(uint32_t id, const ProgramDesc& desc, std::string* log) {
  Impl& d = *impl_;
  GLuint name = d.CompileProgram(desc.vertexGlsl, InterpolateInputsAtOffset(desc.fragmentGlsl), desc.debugName, log);
  if (!name) return false;
  GlProgram p;
  p.name = name;
  p.inputs = desc.inputs;
  p.debugName = desc.debugName;
  // A location is -1 when the program lacks the uniform or does not use it; GL ignores uniform
  // writes to -1.
  p.pixelOffset = glGetUniformLocation(name, "dp_PixelOffset");
  p.alphaTest = glGetUniformLocation(name, "dp_AlphaTest");
  p.fog = glGetUniformLocation(name, "dp_Fog");
  p.fogColor = glGetUniformLocation(name, "dp_FogColor");
  p.interpolationOffset = glGetUniformLocation(name, "dp_InterpolationOffset");
  if (p.pixelOffset < 0)
    os::DebugPrintf("gfx: program %s has no dp_PixelOffset; pixel centres will be off by half a pixel\n",
                    desc.debugName.c_str());
  d.programs[id] = std::move(p);
  return true;
}

void GlDevice::DoDestroyProgram(uint32_t id) {
  Impl& d = *impl_;
  auto it = d.programs.find(id);
  if (it == d.programs.end()) return;
  if (d.gl.program == it->second.name) d.gl.program = ~0u;
  // Reset even if another program is bound, so that the vertex inputs are set up anew at the next
  // use.
  d.gl.inputKey = ~0ull;
  glDeleteProgram(it->second.name);
  d.programs.erase(it);
}

void GlDevice::DoUniformBlock(int binding, const void* data, size_t size) {
  Impl& d = *impl_;
  // Each upload takes fresh space in a ring, so draws already issued keep reading their values.
  uint32_t bytes = static_cast<uint32_t>(size);
  uint32_t align = static_cast<uint32_t>(std::max(d.uniformAlign, 16));
  // Worked through with 20 bytes, an alignment of 256 and the ring at offset 20: rounded is 32 and
  // at is 256, after which the offset becomes 276.
  uint32_t rounded = (bytes + 15) / 16 * 16;
  uint32_t at = (d.uniformOffset + align - 1) / align * align;
  // Tests the rounded size because the whole bound range must lie inside the ring. A block may not
  // exceed kUniformRingBytes, as restarting at 0 is all the room this can make.
  if (at + rounded > kUniformRingBytes) {
    glInvalidateBufferData(d.uniformRing);
    at = 0;
  }
  glNamedBufferSubData(d.uniformRing, at, bytes, data);
  d.uniformOffset = at + bytes;
  // std140 blocks round their size up to 16 bytes; bind at least that much.
  glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), d.uniformRing, at, rounded);
}

}  // namespace gfx
