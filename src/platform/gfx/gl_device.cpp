// platform/gfx/gl_device: creation of the GL device, its back buffer, Present and the GPU wait.
#include "platform/gfx/gl_device.h"

#include <algorithm>

#include "platform/gfx/gl_device_impl.h"
#include "platform/gfx/gl_fixed_function.h"
#include "platform/gfx/gl_texture_formats.h"
#include "platform/os/debug.h"
#include "platform/os/window.h"

namespace gfx {

namespace {
void GLAPIENTRY OnGlMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                            const void*) {
  if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) os::DebugPrintf("GL: %s\n", message);
}
}  // namespace

std::unique_ptr<Device> CreateDevice(os::Window& window, const PresentParameters& params,
                                     const DeviceOptions& options, std::string* error) {
  return GlDevice::Create(window, params, error, options);
}

std::unique_ptr<GlDevice> GlDevice::Create(os::Window& window, const PresentParameters& params, std::string* error,
                                           const DeviceOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->context = GlContext::Create(window, error);
  if (!impl->context) return nullptr;
  PresentParameters p = params;
  if (p.backBufferWidth == 0) p.backBufferWidth = static_cast<uint32_t>(window.Width());
  if (p.backBufferHeight == 0) p.backBufferHeight = static_cast<uint32_t>(window.Height());
  std::unique_ptr<GlDevice> d(new GlDevice(std::move(impl), p));
  if (!d->Init(error)) return nullptr;
  return d;
}

GlDevice::GlDevice(std::unique_ptr<Impl> impl, const PresentParameters& params)
    : DeviceFrontEnd(params), impl_(std::move(impl)) {}

GlDevice::~GlDevice() {
  impl_->Shutdown();
}

bool GlDevice::Init(std::string* error) {
  Impl& d = *impl_;
  glDebugMessageCallback(OnGlMessage, nullptr);
  // Direct3D's conventions: upper-left origin (row 0 is the top of every target and image)
  // and depth 0..1 in clip space.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // With the flipped origin GL sees screen-clockwise triangles as clockwise; those are the
  // front faces of the classic API.
  glFrontFace(GL_CW);
  glDisable(GL_DITHER);
  // Only sRGB views (attached while SrgbWriteEnable is on) are encoded; other targets are not
  // affected by this switch.
  glEnable(GL_FRAMEBUFFER_SRGB);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &d.uniformAlign);
  GLint maxSize = 8192;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // The same limit on every device, so a size one refuses the other refuses too.
  maxTextureSize_ = std::min<uint32_t>(static_cast<uint32_t>(maxSize), maxTextureSize_);

  glCreateVertexArrays(1, &d.vao);
  glBindVertexArray(d.vao);
  // Unknown divisors: the first draw sets each stream's divisor explicitly.
  for (auto& s : d.gl.streams) s.frequency = ~0u;
  glCreateSamplers(kMaxSamplers, d.samplers.data());
  for (int i = 0; i < kMaxSamplers; ++i) glBindSampler(i, d.samplers[i]);
  glCreateBuffers(1, &d.streamBuffer);
  glNamedBufferData(d.streamBuffer, kStreamBufferBytes, nullptr, GL_STREAM_DRAW);
  glCreateBuffers(1, &d.streamIndexBuffer);
  glNamedBufferData(d.streamIndexBuffer, kStreamBufferBytes / 4, nullptr, GL_STREAM_DRAW);
  glCreateBuffers(1, &d.uniformRing);
  glNamedBufferData(d.uniformRing, kUniformRingBytes, nullptr, GL_STREAM_DRAW);

  std::string log;
  if (!d.MakeFixedProgram(FixedFunctionFragmentGlsl(), "fixed function", &d.fixedProgram, &d.ff, &log)) {
    if (error) *error = "built-in program: " + log;
    return false;
  }

  if (Failed(MakeBackBuffer())) {
    if (error) *error = "could not create the back buffer";
    return false;
  }
  d.context->SetSwapInterval(params_.presentationInterval ? 1 : 0);
  return true;
}

bool GlDevice::Impl::MakeFixedProgram(const std::string& fragment, const std::string& name, GlProgram* program,
                                     FixedFunctionUniforms* uniforms, std::string* log) {
  GlProgram& fp = *program;
  fp.name = CompileProgram(kFixedFunctionVertexGlsl, InterpolateInputsAtOffset(fragment), name, log);
  if (!fp.name) return false;
  fp.debugName = name;
  fp.inputs = {{0, DeclUsage::Position, 0},
               {1, DeclUsage::Color, 0},
               {2, DeclUsage::TexCoord, 0},
               {3, DeclUsage::TexCoord, 1}};
  GLuint p = fp.name;
  fp.pixelOffset = glGetUniformLocation(p, "dp_PixelOffset");
  fp.alphaTest = glGetUniformLocation(p, "dp_AlphaTest");
  fp.fog = glGetUniformLocation(p, "dp_Fog");
  fp.fogColor = glGetUniformLocation(p, "dp_FogColor");
  fp.interpolationOffset = glGetUniformLocation(p, "dp_InterpolationOffset");
  FixedFunctionUniforms& ff = *uniforms;
  ff.worldViewProj = glGetUniformLocation(p, "dp_WorldViewProj");
  ff.pretransformed = glGetUniformLocation(p, "dp_Pretransformed");
  ff.viewport = glGetUniformLocation(p, "dp_Viewport");
  ff.colorOps = glGetUniformLocation(p, "dp_ColorOps");
  ff.alphaOps = glGetUniformLocation(p, "dp_AlphaOps");
  ff.tfactor = glGetUniformLocation(p, "dp_TFactor");
  ff.textureMask = glGetUniformLocation(p, "dp_TextureMask");
  ff.texCoordSets = glGetUniformLocation(p, "dp_TexCoordSets");
  ff.tempResults = glGetUniformLocation(p, "dp_TempResults");
  return true;
}

Result GlDevice::DoMakeBackBuffer(uint32_t backBuffer, uint32_t autoDepth) {
  Impl& d = *impl_;
  while (glGetError() != GL_NO_ERROR) {
  }
  GlTexture color;
  color.format = Format::A8R8G8B8;
  color.gl = ToGl(color.format);
  glCreateTextures(GL_TEXTURE_2D, 1, &color.name);
  glTextureStorage2D(color.name, 1, GL_RGBA8, params_.backBufferWidth, params_.backBufferHeight);
  GLuint depth = 0;
  glCreateRenderbuffers(1, &depth);
  glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, params_.backBufferWidth, params_.backBufferHeight);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &color.name);
    glDeleteRenderbuffers(1, &depth);
    return kErrOutOfVideoMemory;
  }
  d.textures[backBuffer] = color;
  d.depthBuffers[autoDepth] = depth;
  ++d.transformGeneration;
  d.context->SetSwapInterval(params_.presentationInterval ? 1 : 0);
  return kOk;
}

void GlDevice::DoReleaseBackBuffer(uint32_t backBuffer, uint32_t autoDepth) {
  Impl& d = *impl_;
  auto t = d.textures.find(backBuffer);
  if (t != d.textures.end()) {
    d.ForgetFramebuffersUsing(t->second.name);
    if (t->second.srgbView) d.ForgetFramebuffersUsing(t->second.srgbView);
    for (auto& bound : d.gl.textures)
      if (bound == t->second.name || bound == t->second.srgbView) bound = ~0u;
    glDeleteTextures(1, &t->second.name);
    if (t->second.srgbView) glDeleteTextures(1, &t->second.srgbView);
    d.textures.erase(t);
  }
  auto r = d.depthBuffers.find(autoDepth);
  if (r != d.depthBuffers.end()) {
    d.ForgetFramebuffersUsing(r->second);
    glDeleteRenderbuffers(1, &r->second);
    d.depthBuffers.erase(r);
  }
}

void GlDevice::Impl::Shutdown() {
  if (!context) return;
  context->MakeCurrent();
  ReleaseReadBacks();
  for (auto& [id, fb] : framebuffers) glDeleteFramebuffers(1, &fb);
  framebuffers.clear();
  for (auto& [id, t] : textures) {
    glDeleteTextures(1, &t.name);
    if (t.srgbView) glDeleteTextures(1, &t.srgbView);
  }
  for (auto& [id, rb] : depthBuffers) glDeleteRenderbuffers(1, &rb);
  for (auto& [id, b] : vertexBuffers) glDeleteBuffers(1, &b.name);
  for (auto& [id, b] : indexBuffers) glDeleteBuffers(1, &b.name);
  for (auto& [id, p] : programs) glDeleteProgram(p.name);
  if (fixedProgram.name) glDeleteProgram(fixedProgram.name);
  for (auto& [key, v] : fixedVariants)
    if (v) glDeleteProgram(v->program.name);
  glDeleteSamplers(kMaxSamplers, samplers.data());
  glDeleteBuffers(1, &streamBuffer);
  glDeleteBuffers(1, &streamIndexBuffer);
  glDeleteBuffers(1, &uniformRing);
  glDeleteVertexArrays(1, &vao);
  context.reset();
}

void GlDevice::MakeCurrent() { impl_->context->MakeCurrent(); }

uint32_t GlDevice::GlStateCalls() const { return impl_->glCalls; }

uint32_t GlDevice::GlTextureName(TextureHandle tex) const {
  auto it = impl_->textures.find(tex.id);
  return it == impl_->textures.end() ? 0 : it->second.name;
}

Result GlDevice::DoPresent() {
  Impl& d = *impl_;
  d.glCalls = 0;
  if (!d.options.presentToWindow) return kOk;
  // The blit obeys the scissor test; nothing else of the draw state matters to it.
  GLint none[4] = {0, 0, 0, 0};
  d.SetScissorGl(false, none);
  FramebufferKey key;
  key.color[0] = d.textures[backBuffer_.id].name;
  GLuint src = d.FramebufferFor(key);
  int dw = 0, dh = 0;
  d.context->DrawableSize(&dw, &dh);
  int bw = static_cast<int>(params_.backBufferWidth), bh = static_cast<int>(params_.backBufferHeight);
  if (dw <= 0 || dh <= 0) {
    dw = bw;
    dh = bh;
  }
  // Window framebuffers have their origin at the bottom: flip while copying. A window of
  // another size gets the back buffer filtered, as the classic API's present does.
  // Present copies bytes. With GL_FRAMEBUFFER_SRGB on, a blit into an sRGB-capable window
  // framebuffer (what GLX and EGL visuals on Mesa usually are) encodes the linear back buffer
  // a second time and the window shows a brighter picture than the screenshot; the switch is
  // only meant for the sRGB views of SrgbWriteEnable, so it is off for the copy.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glBlitNamedFramebuffer(src, 0, 0, 0, bw, bh, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                         dw == bw && dh == bh ? GL_NEAREST : GL_LINEAR);
  glEnable(GL_FRAMEBUFFER_SRGB);
  d.context->Swap();
  d.glCalls = 0;
  return kOk;
}

void GlDevice::DoWaitForGpu() {
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!fence) {
    glFinish();
    return;
  }
  GLbitfield flags = GL_SYNC_FLUSH_COMMANDS_BIT;
  for (;;) {
    GLenum r = glClientWaitSync(fence, flags, 100000000);  // 100 ms per try
    if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED || r == GL_WAIT_FAILED) break;
    flags = 0;
  }
  glDeleteSync(fence);
}

// ---- image textures (the GL work is in gl_texture_formats.cpp) ------------------------------

ImageTextureCaps GlDevice::DoImageTextureCaps() const { return QueryGlImageTextureCaps(); }

Result GlDevice::DoCreateImageTexture(uint32_t id, const ImageTextureDesc& desc, const ImageLevel* levels,
                                      uint32_t* levelCount, std::string* why) {
  const GLuint name = CreateGlImageTexture(desc, levels, levelCount, why);
  if (!name) return kErrInvalidCall;
  GlTexture t;
  t.name = name;
  t.format = desc.format;
  t.levels = *levelCount;
  impl_->textures[id] = t;
  return kOk;
}

}  // namespace gfx
