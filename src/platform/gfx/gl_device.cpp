// platform/gfx/gl_device: Direct3D-9-style device on OpenGL 4.5 core.
#include "platform/gfx/gl_device.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "platform/gfx/device_state.h"
#include "platform/gfx/gl_fixed_function.h"
#include "platform/gfx/gl_texture_formats.h"
#include "platform/os/debug.h"
#include "platform/os/window.h"

namespace gfx {

namespace {

struct GlFormat {
  GLenum internal = 0, format = 0, type = 0;
  // Swizzle of the components a format lacks: the classic API samples them as 1.
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

GlFormat ToGl(Format f) {
  GlFormat g;
  switch (f) {
    case Format::A8R8G8B8:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
      break;
    case Format::X8R8G8B8:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
      break;
    case Format::A8:
      g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
      break;
    case Format::A16B16G16R16F:
      g = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
      break;
    case Format::A32B32G32R32F:
      g = {GL_RGBA32F, GL_RGBA, GL_FLOAT};
      break;
    case Format::G32R32F:
      g = {GL_RG32F, GL_RG, GL_FLOAT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
      break;
    case Format::G16R16F:
      g = {GL_RG16F, GL_RG, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
      break;
    case Format::R32F:
      g = {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
      break;
    case Format::R16F:
      g = {GL_R16F, GL_RED, GL_HALF_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
      break;
    case Format::D24S8:
    case Format::D24X8:
      g = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
      break;
    default:
      break;
  }
  return g;
}

GLenum BlendFactor(uint32_t b) {
  switch (static_cast<Blend>(b)) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ONE;
}

GLenum BlendEquation(uint32_t op) {
  switch (static_cast<BlendOp>(op)) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLenum CompareFunc(uint32_t c) {
  switch (static_cast<Cmp>(c)) {
    case Cmp::Never: return GL_NEVER;
    case Cmp::Less: return GL_LESS;
    case Cmp::Equal: return GL_EQUAL;
    case Cmp::LessEqual: return GL_LEQUAL;
    case Cmp::Greater: return GL_GREATER;
    case Cmp::NotEqual: return GL_NOTEQUAL;
    case Cmp::GreaterEqual: return GL_GEQUAL;
    case Cmp::Always: return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

GLenum StencilOperation(uint32_t op) {
  switch (static_cast<StencilOp>(op)) {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
  }
  return GL_KEEP;
}

GLenum AddressMode(uint32_t a) {
  switch (static_cast<Address>(a)) {
    case Address::Wrap: return GL_REPEAT;
    case Address::Mirror: return GL_MIRRORED_REPEAT;
    case Address::Clamp: return GL_CLAMP_TO_EDGE;
    case Address::Border: return GL_CLAMP_TO_BORDER;
    case Address::MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
  }
  return GL_REPEAT;
}

GLenum PrimitiveMode(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleList: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
  }
  return GL_TRIANGLES;
}

struct AttribFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
};

AttribFormat ToGl(DeclType t) {
  switch (t) {
    case DeclType::Float1: return {1, GL_FLOAT, GL_FALSE};
    case DeclType::Float2: return {2, GL_FLOAT, GL_FALSE};
    case DeclType::Float3: return {3, GL_FLOAT, GL_FALSE};
    case DeclType::Float4: return {4, GL_FLOAT, GL_FALSE};
    // Packed ARGB: memory holds B, G, R, A, which GL reads with the BGRA size.
    case DeclType::D3DColor: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case DeclType::UByte4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case DeclType::UByte4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case DeclType::Short2: return {2, GL_SHORT, GL_FALSE};
    case DeclType::Short4: return {4, GL_SHORT, GL_FALSE};
    case DeclType::Short2N: return {2, GL_SHORT, GL_TRUE};
    case DeclType::Short4N: return {4, GL_SHORT, GL_TRUE};
    case DeclType::Float16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case DeclType::Float16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    case DeclType::Unused: break;
  }
  return {4, GL_FLOAT, GL_FALSE};
}

void ColorToFloats(Color c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

float BitsToFloat(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

constexpr uint32_t kStreamBufferBytes = 4u << 20;  // ring for DrawPrimitiveUP and friends
constexpr uint32_t kUniformRingBytes = 4u << 20;   // ring for SetUniformBlock

}  // namespace

// ---- internal records ----------------------------------------------------------------------

struct GlTexture {
  GLuint name = 0;
  TextureDesc desc;
  GlFormat gl;
  uint32_t surface = 0;
  std::vector<std::vector<uint8_t>> lockMemory;  // per level, made on first lock
};

struct GlSurface {
  enum Kind { Texture, Depth, BackBuffer, AutoDepth } kind = Texture;
  GLuint name = 0;       // texture (colour) or renderbuffer (depth)
  uint32_t texture = 0;  // owning texture id for Texture kind
  uint32_t width = 0, height = 0;
};

struct GlBuffer {
  GLuint name = 0;
  std::vector<uint8_t> shadow;  // CPU copy that locks hand out
  uint32_t lockOffset = 0, lockBytes = 0;
  bool locked = false;
  bool discard = false;
  IndexFormat format = IndexFormat::Index16;
};

struct GlProgram {
  GLuint name = 0;
  std::vector<ProgramDesc::Input> inputs;
  GLint pixelOffset = -1;
  GLint alphaTest = -1;
  float lastOffset[2] = {1e9f, 1e9f};
  float lastAlphaTest[2] = {-1.0f, -1.0f};
  std::string debugName;
};

// The uniforms of the built-in program, cached so unchanged values are not sent again.
struct FixedFunctionUniforms {
  GLint worldViewProj = -1, pretransformed = -1, viewport = -1, colorStage = -1, alphaStage = -1, tfactor = -1,
        hasTexture = -1;
  bool wvpValid = false;
  int lastPretransformed = -1, lastHasTexture = -1;
  std::array<int, 4> lastColor{-1, -1, -1, -1}, lastAlpha{-1, -1, -1, -1};
  uint32_t lastTFactor = 0;
  bool tfactorValid = false;
  float lastViewport[4] = {-1, -1, -1, -1};
};

// What GL has now (so only changes are sent).
struct GlShadow {
  GLuint drawFramebuffer = ~0u;
  GLuint program = ~0u;
  GLint viewport[4] = {-1, -1, -1, -1};
  float depthRange[2] = {-1, -1};
  int blend = -1;
  GLenum blendSrc = 0, blendDst = 0, blendSrcA = 0, blendDstA = 0, eq = 0, eqA = 0;
  int depthTest = -1, depthMask = -1;
  GLenum depthFunc = 0;
  int cull = -1;
  GLenum cullFace = 0;
  GLenum polygonMode = 0;
  int scissor = -1;
  GLint scissorBox[4] = {-1, -1, -1, -1};
  uint32_t colorMask = ~0u;
  int stencil = -1;
  GLenum stencilFunc = 0, sFail = 0, sZFail = 0, sPass = 0;
  GLint stencilRef = -1;
  GLuint stencilMask = 0, stencilWriteMask = 0;
  bool stencilValid = false;
  int polygonOffset = -1;
  float offset[2] = {0, 0};
  std::array<GLuint, kMaxSamplers> textures{};
  // Vertex input as last specified.
  uint64_t inputKey = ~0ull;
  std::array<StreamBinding, kMaxStreams> streams{};
  std::array<GLuint, kMaxStreams> streamNames{};
  GLuint elementBuffer = ~0u;
};

struct FramebufferKey {
  std::array<GLuint, kMaxRenderTargets> color{};
  GLuint depth = 0;
  bool operator<(const FramebufferKey& o) const {
    return std::tie(color, depth) < std::tie(o.color, o.depth);
  }
};

struct GlDevice::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  PresentParameters params;
  DeviceState state;
  GlShadow gl;
  FrameCounters counters;

  std::unordered_map<uint32_t, GlTexture> textures;
  std::unordered_map<uint32_t, GlSurface> surfaces;
  std::unordered_map<uint32_t, GlBuffer> vertexBuffers;
  std::unordered_map<uint32_t, GlBuffer> indexBuffers;
  std::unordered_map<uint32_t, std::vector<VertexElement>> decls;
  std::unordered_map<uint32_t, GlProgram> programs;
  std::map<uint32_t, uint32_t> fvfDecls;  // fvf -> decl id
  std::map<FramebufferKey, GLuint> framebuffers;
  uint32_t nextId = 1;

  SurfaceHandle backBuffer, autoDepth;
  GLuint vao = 0;
  std::array<GLuint, kMaxSamplers> samplers{};
  std::array<bool, kMaxSamplers> samplerDirty{};
  GlProgram fixedProgram;
  FixedFunctionUniforms ff;
  GLuint streamBuffer = 0;
  uint32_t streamOffset = 0;
  GLuint streamIndexBuffer = 0;
  uint32_t streamIndexOffset = 0;
  GLuint uniformRing = 0;
  uint32_t uniformOffset = 0;
  GLint uniformAlign = 256;
  GLint maxTextureSize = 8192;

  bool Init(std::string* error);
  void Shutdown();
  bool MakeBackBuffer();
  void ReleaseBackBuffer();
  uint32_t NewId() { return nextId++; }

  GLuint CompileProgram(const char* vs, const char* fs, const std::string& name, std::string* log);
  GLuint FramebufferFor(const FramebufferKey& key);
  void ForgetFramebuffersUsing(GLuint name);
  GLuint SurfaceName(SurfaceHandle s) const;
  bool SurfaceSize(SurfaceHandle s, uint32_t* w, uint32_t* h) const;

  void BindFramebuffer();
  void ApplyViewport();
  void ApplyRasterState();
  void ApplySamplers(int count);
  void ApplyTextures(int count);
  bool ApplyProgram();
  bool ApplyVertexInput(uint32_t instanceStreams);
  void SetScissorGl(bool on, const GLint box[4]);
  const std::vector<VertexElement>* CurrentElements() const;
  Result PrepareDraw();
  uint32_t UploadStream(GLuint buffer, uint32_t* offset, const void* data, uint32_t bytes, uint32_t align);
};

// ---- creation -----------------------------------------------------------------------------

std::unique_ptr<GlDevice> GlDevice::Create(os::Window& window, const PresentParameters& params, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->window = static_cast<SDL_Window*>(window.NativeHandle());
  impl->params = params;
  if (impl->params.backBufferWidth == 0) impl->params.backBufferWidth = static_cast<uint32_t>(window.Width());
  if (impl->params.backBufferHeight == 0) impl->params.backBufferHeight = static_cast<uint32_t>(window.Height());
  if (!impl->Init(error)) {
    impl->Shutdown();
    return nullptr;
  }
  return std::unique_ptr<GlDevice>(new GlDevice(std::move(impl)));
}

GlDevice::GlDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GlDevice::~GlDevice() { impl_->Shutdown(); }

namespace {
void GLAPIENTRY OnGlMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                            const void*) {
  if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) os::DebugPrintf("GL: %s\n", message);
}
}  // namespace

bool GlDevice::Impl::Init(std::string* error) {
  if (!window) {
    if (error) *error = "no window";
    return false;
  }
  context = SDL_GL_CreateContext(window);
  if (!context) {
    if (error) *error = std::string("SDL_GL_CreateContext failed: ") + SDL_GetError();
    return false;
  }
  SDL_GL_MakeCurrent(window, context);
  if (epoxy_gl_version() < 45) {
    if (error) *error = os::Format("OpenGL 4.5 needed, the context offers %d.%d", epoxy_gl_version() / 10,
                                   epoxy_gl_version() % 10);
    return false;
  }
  glDebugMessageCallback(OnGlMessage, nullptr);
  // Direct3D's conventions: upper-left origin (row 0 is the top of every target and image)
  // and depth 0..1 in clip space.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // With the flipped origin GL sees screen-clockwise triangles as clockwise; those are the
  // front faces of the classic API.
  glFrontFace(GL_CW);
  glDisable(GL_DITHER);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uniformAlign);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);

  glCreateVertexArrays(1, &vao);
  glBindVertexArray(vao);
  // Unknown divisors: the first draw sets each stream's divisor explicitly.
  for (auto& s : gl.streams) s.frequency = ~0u;
  glCreateSamplers(kMaxSamplers, samplers.data());
  for (int i = 0; i < kMaxSamplers; ++i) {
    glBindSampler(i, samplers[i]);
    samplerDirty[i] = true;
  }
  glCreateBuffers(1, &streamBuffer);
  glNamedBufferData(streamBuffer, kStreamBufferBytes, nullptr, GL_STREAM_DRAW);
  glCreateBuffers(1, &streamIndexBuffer);
  glNamedBufferData(streamIndexBuffer, kStreamBufferBytes / 4, nullptr, GL_STREAM_DRAW);
  glCreateBuffers(1, &uniformRing);
  glNamedBufferData(uniformRing, kUniformRingBytes, nullptr, GL_STREAM_DRAW);

  std::string log;
  fixedProgram.name = CompileProgram(kFixedFunctionVertexGlsl, kFixedFunctionFragmentGlsl, "fixed function", &log);
  if (!fixedProgram.name) {
    if (error) *error = "built-in program: " + log;
    return false;
  }
  fixedProgram.debugName = "fixed function";
  fixedProgram.inputs = {{0, DeclUsage::Position, 0}, {1, DeclUsage::Color, 0}, {2, DeclUsage::TexCoord, 0}};
  fixedProgram.pixelOffset = glGetUniformLocation(fixedProgram.name, "dp_PixelOffset");
  GLuint p = fixedProgram.name;
  ff.worldViewProj = glGetUniformLocation(p, "dp_WorldViewProj");
  ff.pretransformed = glGetUniformLocation(p, "dp_Pretransformed");
  ff.viewport = glGetUniformLocation(p, "dp_Viewport");
  ff.colorStage = glGetUniformLocation(p, "dp_ColorStage");
  ff.alphaStage = glGetUniformLocation(p, "dp_AlphaStage");
  ff.tfactor = glGetUniformLocation(p, "dp_TFactor");
  ff.hasTexture = glGetUniformLocation(p, "dp_HasTexture");
  fixedProgram.alphaTest = glGetUniformLocation(p, "dp_AlphaTest");

  if (!MakeBackBuffer()) {
    if (error) *error = "could not create the back buffer";
    return false;
  }
  SDL_GL_SetSwapInterval(params.presentationInterval ? 1 : 0);
  return true;
}

bool GlDevice::Impl::MakeBackBuffer() {
  GLuint color = 0, depth = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &color);
  glTextureStorage2D(color, 1, GL_RGBA8, params.backBufferWidth, params.backBufferHeight);
  glCreateRenderbuffers(1, &depth);
  glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, params.backBufferWidth, params.backBufferHeight);
  if (glGetError() != GL_NO_ERROR) return false;
  backBuffer = {NewId()};
  surfaces[backBuffer.id] = {GlSurface::BackBuffer, color, 0, params.backBufferWidth, params.backBufferHeight};
  autoDepth = {NewId()};
  surfaces[autoDepth.id] = {GlSurface::AutoDepth, depth, 0, params.backBufferWidth, params.backBufferHeight};
  state.ResetToDefaults();
  state.targets[0] = backBuffer;
  state.depth = params.enableAutoDepthStencil ? autoDepth : SurfaceHandle{};
  state.viewport = {0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
  for (auto& d : samplerDirty) d = true;
  ff.wvpValid = false;
  return true;
}

void GlDevice::Impl::ReleaseBackBuffer() {
  for (SurfaceHandle s : {backBuffer, autoDepth}) {
    auto it = surfaces.find(s.id);
    if (it == surfaces.end()) continue;
    ForgetFramebuffersUsing(it->second.name);
    if (it->second.kind == GlSurface::BackBuffer)
      glDeleteTextures(1, &it->second.name);
    else
      glDeleteRenderbuffers(1, &it->second.name);
    surfaces.erase(it);
  }
  backBuffer = autoDepth = {};
}

void GlDevice::Impl::Shutdown() {
  if (!context) return;
  SDL_GL_MakeCurrent(window, context);
  for (auto& [id, fb] : framebuffers) glDeleteFramebuffers(1, &fb);
  framebuffers.clear();
  for (auto& [id, t] : textures) glDeleteTextures(1, &t.name);
  for (auto& [id, s] : surfaces) {
    if (s.kind == GlSurface::BackBuffer) glDeleteTextures(1, &s.name);
    if (s.kind == GlSurface::Depth || s.kind == GlSurface::AutoDepth) glDeleteRenderbuffers(1, &s.name);
  }
  for (auto& [id, b] : vertexBuffers) glDeleteBuffers(1, &b.name);
  for (auto& [id, b] : indexBuffers) glDeleteBuffers(1, &b.name);
  for (auto& [id, p] : programs) glDeleteProgram(p.name);
  if (fixedProgram.name) glDeleteProgram(fixedProgram.name);
  glDeleteSamplers(kMaxSamplers, samplers.data());
  glDeleteBuffers(1, &streamBuffer);
  glDeleteBuffers(1, &streamIndexBuffer);
  glDeleteBuffers(1, &uniformRing);
  glDeleteVertexArrays(1, &vao);
  SDL_GL_DeleteContext(context);
  context = nullptr;
}

void GlDevice::MakeCurrent() { SDL_GL_MakeCurrent(impl_->window, impl_->context); }

GLuint GlDevice::Impl::CompileProgram(const char* vs, const char* fs, const std::string& name, std::string* log) {
  auto compile = [&](GLenum type, const char* src) -> GLuint {
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      GLint len = 0;
      glGetShaderiv(sh, GL_INFO_LOG_LENGTH, &len);
      std::string text(static_cast<size_t>(std::max(len, 1)), '\0');
      glGetShaderInfoLog(sh, len, nullptr, text.data());
      if (log)
        *log += os::Format("%s: %s shader: %s", name.c_str(), type == GL_VERTEX_SHADER ? "vertex" : "fragment",
                           text.c_str());
      glDeleteShader(sh);
      return 0;
    }
    return sh;
  };
  GLuint v = compile(GL_VERTEX_SHADER, vs);
  GLuint f = compile(GL_FRAGMENT_SHADER, fs);
  if (!v || !f) {
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
    std::string text(static_cast<size_t>(std::max(len, 1)), '\0');
    glGetProgramInfoLog(p, len, nullptr, text.data());
    if (log) *log += name + ": link: " + text;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// ---- device life --------------------------------------------------------------------------

Result GlDevice::TestCooperativeLevel() { return kOk; }  // GL contexts are not lost

Result GlDevice::Reset(const PresentParameters& params) {
  Impl& d = *impl_;
  d.ReleaseBackBuffer();
  d.params = params;
  if (!d.MakeBackBuffer()) return kErrOutOfVideoMemory;
  SDL_GL_SetSwapInterval(params.presentationInterval ? 1 : 0);
  return kOk;
}

const PresentParameters& GlDevice::GetPresentParameters() const { return impl_->params; }
Result GlDevice::BeginScene() { return kOk; }
Result GlDevice::EndScene() { return kOk; }

Result GlDevice::Present() {
  Impl& d = *impl_;
  // The blit obeys the scissor test; nothing else of the draw state matters to it.
  GLint none[4] = {0, 0, 0, 0};
  d.SetScissorGl(false, none);
  FramebufferKey key;
  key.color[0] = d.surfaces[d.backBuffer.id].name;
  GLuint src = d.FramebufferFor(key);
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(d.window, &dw, &dh);
  if (dw <= 0 || dh <= 0) {
    dw = static_cast<int>(d.params.backBufferWidth);
    dh = static_cast<int>(d.params.backBufferHeight);
  }
  // Window framebuffers have their origin at the bottom: flip while copying.
  glBlitNamedFramebuffer(src, 0, 0, 0, d.params.backBufferWidth, d.params.backBufferHeight, 0, dh, dw, 0,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
  SDL_GL_SwapWindow(d.window);
  d.counters = {};
  return kOk;
}

void GlDevice::WaitForGpu() {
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

// ---- state calls (recorded; applied at the next draw) ----------------------------------------

void GlDevice::SetRenderState(RenderState s, uint32_t v) { impl_->state.setRenderState(s, v); }
uint32_t GlDevice::GetRenderState(RenderState s) const { return impl_->state.renderState(s); }

void GlDevice::SetTextureStageState(int stage, StageState s, uint32_t v) {
  if (stage >= 0 && stage < kMaxTextureStages) impl_->state.setStageState(stage, s, v);
}
uint32_t GlDevice::GetTextureStageState(int stage, StageState s) const {
  return stage >= 0 && stage < kMaxTextureStages ? impl_->state.stageState(stage, s) : 0;
}

void GlDevice::SetSamplerState(int stage, SamplerState s, uint32_t v) {
  if (stage < 0 || stage >= kMaxSamplers) return;
  if (impl_->state.samplerState(stage, s) == v) return;
  impl_->state.setSamplerState(stage, s, v);
  impl_->samplerDirty[stage] = true;
}
uint32_t GlDevice::GetSamplerState(int stage, SamplerState s) const {
  return stage >= 0 && stage < kMaxSamplers ? impl_->state.samplerState(stage, s) : 0;
}

void GlDevice::SetTransform(TransformType t, const math::Matrix& m) {
  impl_->state.setTransform(t, m);
  impl_->ff.wvpValid = false;
}
const math::Matrix& GlDevice::GetTransform(TransformType t) const { return impl_->state.transform(t); }
void GlDevice::SetViewport(const Viewport& vp) { impl_->state.viewport = vp; }
const Viewport& GlDevice::GetViewport() const { return impl_->state.viewport; }
void GlDevice::SetScissorRect(const Rect& r) { impl_->state.scissor = r; }
void GlDevice::LightEnable(int, bool) {}
void GlDevice::SetMaterial(const Material&) {}

// ---- textures and surfaces ----------------------------------------------------------------

Result GlDevice::CreateTexture(const TextureDesc& desc, TextureHandle* out) {
  Impl& d = *impl_;
  *out = {};
  GlFormat g = ToGl(desc.format);
  if (!g.internal || IsDepthFormat(desc.format) || desc.width == 0 || desc.height == 0 ||
      desc.width > static_cast<uint32_t>(d.maxTextureSize) || desc.height > static_cast<uint32_t>(d.maxTextureSize)) {
    os::DebugPrintf("gfx: CreateTexture: invalid %ux%u %s\n", desc.width, desc.height, FormatName(desc.format));
    return kErrInvalidCall;
  }
  uint32_t full = 1;
  for (uint32_t m = std::max(desc.width, desc.height); m > 1; m >>= 1) ++full;
  uint32_t levels = desc.levels == 0 ? full : std::min(desc.levels, full);
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint name = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &name);
  glTextureStorage2D(name, static_cast<GLsizei>(levels), g.internal, desc.width, desc.height);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    return kErrOutOfVideoMemory;
  }
  glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
  GlTexture t;
  t.name = name;
  t.desc = desc;
  t.desc.levels = levels;
  t.gl = g;
  out->id = d.NewId();
  t.surface = d.NewId();
  d.surfaces[t.surface] = {GlSurface::Texture, name, out->id, desc.width, desc.height};
  d.textures[out->id] = std::move(t);
  return kOk;
}

void GlDevice::DestroyTexture(TextureHandle tex) {
  Impl& d = *impl_;
  auto it = d.textures.find(tex.id);
  if (it == d.textures.end()) return;
  d.ForgetFramebuffersUsing(it->second.name);
  for (auto& bound : d.gl.textures)
    if (bound == it->second.name) bound = ~0u;  // the name may be reused by GL
  // A destroyed target or texture must not stay bound under a dead handle.
  for (auto& t : d.state.targets)
    if (t.id == it->second.surface) t = {};
  for (auto& t : d.state.textures)
    if (t == tex) t = {};
  glDeleteTextures(1, &it->second.name);
  d.surfaces.erase(it->second.surface);
  d.textures.erase(it);
}

TextureDesc GlDevice::GetTextureDesc(TextureHandle tex) const {
  auto it = impl_->textures.find(tex.id);
  return it == impl_->textures.end() ? TextureDesc{} : it->second.desc;
}

Result GlDevice::LockRect(TextureHandle tex, uint32_t level, LockedRect* out, uint32_t) {
  auto it = impl_->textures.find(tex.id);
  if (it == impl_->textures.end() || level >= it->second.desc.levels || (it->second.desc.usage & kUsageRenderTarget))
    return kErrInvalidCall;
  GlTexture& t = it->second;
  if (t.lockMemory.size() < t.desc.levels) t.lockMemory.resize(t.desc.levels);
  uint32_t w = std::max(1u, t.desc.width >> level), h = std::max(1u, t.desc.height >> level);
  auto& mem = t.lockMemory[level];
  size_t bytes = static_cast<size_t>(w) * h * BytesPerPixel(t.desc.format);
  if (mem.size() != bytes) mem.assign(bytes, 0);
  out->pitch = static_cast<int32_t>(w * BytesPerPixel(t.desc.format));
  out->bits = mem.data();
  return kOk;
}

Result GlDevice::UnlockRect(TextureHandle tex, uint32_t level) {
  auto it = impl_->textures.find(tex.id);
  if (it == impl_->textures.end() || level >= it->second.lockMemory.size() || it->second.lockMemory[level].empty())
    return kErrInvalidCall;
  GlTexture& t = it->second;
  uint32_t w = std::max(1u, t.desc.width >> level), h = std::max(1u, t.desc.height >> level);
  glTextureSubImage2D(t.name, static_cast<GLint>(level), 0, 0, w, h, t.gl.format, t.gl.type,
                      t.lockMemory[level].data());
  return kOk;
}

void GlDevice::GenerateMipSubLevels(TextureHandle tex) {
  auto it = impl_->textures.find(tex.id);
  if (it != impl_->textures.end() && it->second.desc.levels > 1) glGenerateTextureMipmap(it->second.name);
}

SurfaceHandle GlDevice::GetSurfaceLevel(TextureHandle tex) {
  auto it = impl_->textures.find(tex.id);
  return it == impl_->textures.end() ? SurfaceHandle{} : SurfaceHandle{it->second.surface};
}

Result GlDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, SurfaceHandle* out) {
  Impl& d = *impl_;
  *out = {};
  if (!IsDepthFormat(format) || width == 0 || height == 0) return kErrInvalidCall;
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint rb = 0;
  glCreateRenderbuffers(1, &rb);
  glNamedRenderbufferStorage(rb, GL_DEPTH24_STENCIL8, width, height);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteRenderbuffers(1, &rb);
    return kErrOutOfVideoMemory;
  }
  out->id = d.NewId();
  d.surfaces[out->id] = {GlSurface::Depth, rb, 0, width, height};
  return kOk;
}

void GlDevice::DestroySurface(SurfaceHandle s) {
  Impl& d = *impl_;
  auto it = d.surfaces.find(s.id);
  if (it == d.surfaces.end() || it->second.kind != GlSurface::Depth) return;
  d.ForgetFramebuffersUsing(it->second.name);
  if (d.state.depth == s) d.state.depth = {};
  glDeleteRenderbuffers(1, &it->second.name);
  d.surfaces.erase(it);
}

SurfaceHandle GlDevice::GetBackBuffer() { return impl_->backBuffer; }

bool GlDevice::Impl::SurfaceSize(SurfaceHandle s, uint32_t* w, uint32_t* h) const {
  auto it = surfaces.find(s.id);
  if (it == surfaces.end()) {
    *w = *h = 0;
    return false;
  }
  *w = it->second.width;
  *h = it->second.height;
  return true;
}

void GlDevice::GetSurfaceSize(SurfaceHandle s, uint32_t* width, uint32_t* height) const {
  impl_->SurfaceSize(s, width, height);
}

GLuint GlDevice::Impl::SurfaceName(SurfaceHandle s) const {
  auto it = surfaces.find(s.id);
  return it == surfaces.end() ? 0 : it->second.name;
}

Result GlDevice::ReadSurface(SurfaceHandle s, std::vector<float>* rgba) {
  auto it = impl_->surfaces.find(s.id);
  if (it == impl_->surfaces.end() || it->second.kind == GlSurface::Depth || it->second.kind == GlSurface::AutoDepth)
    return kErrInvalidCall;
  rgba->assign(static_cast<size_t>(it->second.width) * it->second.height * 4, 0.0f);
  glGetTextureImage(it->second.name, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(rgba->size() * sizeof(float)),
                    rgba->data());
  return kOk;
}

Result GlDevice::ReadSurface8(SurfaceHandle s, std::vector<uint8_t>* rgba) {
  auto it = impl_->surfaces.find(s.id);
  if (it == impl_->surfaces.end() || it->second.kind == GlSurface::Depth || it->second.kind == GlSurface::AutoDepth)
    return kErrInvalidCall;
  rgba->assign(static_cast<size_t>(it->second.width) * it->second.height * 4, 0);
  glGetTextureImage(it->second.name, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgba->size()),
                    rgba->data());
  return kOk;
}

// ---- targets ------------------------------------------------------------------------------

Result GlDevice::SetRenderTarget(int index, SurfaceHandle s) {
  Impl& d = *impl_;
  if (index < 0 || index >= kMaxRenderTargets || (index == 0 && !s)) {
    os::DebugPrintf("gfx: SetRenderTarget: index %d with %s surface refused\n", index, s ? "a" : "no");
    return kErrInvalidCall;
  }
  if (s) {
    auto it = d.surfaces.find(s.id);
    if (it == d.surfaces.end() || it->second.kind == GlSurface::Depth || it->second.kind == GlSurface::AutoDepth) {
      os::DebugPrintf("gfx: SetRenderTarget: %u is not a colour surface\n", s.id);
      return kErrInvalidCall;
    }
    if (it->second.kind == GlSurface::Texture &&
        !(d.textures[it->second.texture].desc.usage & kUsageRenderTarget)) {
      os::DebugPrintf("gfx: SetRenderTarget: texture %u was not created as a render target\n", it->second.texture);
      return kErrInvalidCall;
    }
  }
  d.state.targets[index] = s;
  if (index == 0) {
    uint32_t w, h;
    d.SurfaceSize(s, &w, &h);
    d.state.viewport = {0, 0, w, h, 0.0f, 1.0f};
  }
  return kOk;
}

SurfaceHandle GlDevice::GetRenderTarget(int index) const {
  return index >= 0 && index < kMaxRenderTargets ? impl_->state.targets[index] : SurfaceHandle{};
}

Result GlDevice::SetDepthStencilSurface(SurfaceHandle s) {
  Impl& d = *impl_;
  if (s) {
    auto it = d.surfaces.find(s.id);
    if (it == d.surfaces.end() || (it->second.kind != GlSurface::Depth && it->second.kind != GlSurface::AutoDepth)) {
      os::DebugPrintf("gfx: SetDepthStencilSurface: %u is not a depth surface\n", s.id);
      return kErrInvalidCall;
    }
  }
  d.state.depth = s;
  return kOk;
}

SurfaceHandle GlDevice::GetDepthStencilSurface() const { return impl_->state.depth; }

GLuint GlDevice::Impl::FramebufferFor(const FramebufferKey& key) {
  auto it = framebuffers.find(key);
  if (it != framebuffers.end()) return it->second;
  GLuint fb = 0;
  glCreateFramebuffers(1, &fb);
  GLenum draw[kMaxRenderTargets];
  int count = 0;
  for (int i = 0; i < kMaxRenderTargets; ++i) {
    if (key.color[i]) {
      glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0 + i, key.color[i], 0);
      draw[i] = GL_COLOR_ATTACHMENT0 + i;
      count = i + 1;
    } else {
      draw[i] = GL_NONE;
    }
  }
  glNamedFramebufferDrawBuffers(fb, count, draw);
  if (key.depth) glNamedFramebufferRenderbuffer(fb, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, key.depth);
  GLenum status = glCheckNamedFramebufferStatus(fb, GL_DRAW_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) os::DebugPrintf("gfx: framebuffer incomplete (0x%X)\n", status);
  framebuffers[key] = fb;
  return fb;
}

void GlDevice::Impl::ForgetFramebuffersUsing(GLuint name) {
  for (auto it = framebuffers.begin(); it != framebuffers.end();) {
    const FramebufferKey& k = it->first;
    bool uses = k.depth == name || std::find(k.color.begin(), k.color.end(), name) != k.color.end();
    if (uses) {
      if (gl.drawFramebuffer == it->second) gl.drawFramebuffer = ~0u;
      glDeleteFramebuffers(1, &it->second);
      it = framebuffers.erase(it);
    } else {
      ++it;
    }
  }
}

void GlDevice::Impl::BindFramebuffer() {
  FramebufferKey key;
  for (int i = 0; i < kMaxRenderTargets; ++i) key.color[i] = SurfaceName(state.targets[i]);
  // Colour and depth names come from different GL namespaces (textures, renderbuffers), so a
  // depth renderbuffer never collides with a colour texture in the key's meaning.
  key.depth = SurfaceName(state.depth);
  GLuint fb = FramebufferFor(key);
  if (gl.drawFramebuffer != fb) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
    gl.drawFramebuffer = fb;
    ++counters.framebufferBinds;
  }
}

void GlDevice::Impl::ApplyViewport() {
  const Viewport& vp = state.viewport;
  GLint v[4] = {static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLint>(vp.width),
                static_cast<GLint>(vp.height)};
  if (!std::equal(v, v + 4, gl.viewport)) {
    // With the upper-left origin, window y counts rows from the top, as the viewport does.
    glViewport(v[0], v[1], v[2], v[3]);
    std::copy(v, v + 4, gl.viewport);
    ++counters.stateChanges;
  }
  if (gl.depthRange[0] != vp.minZ || gl.depthRange[1] != vp.maxZ) {
    glDepthRangef(vp.minZ, vp.maxZ);
    gl.depthRange[0] = vp.minZ;
    gl.depthRange[1] = vp.maxZ;
    ++counters.stateChanges;
  }
}

void GlDevice::Impl::SetScissorGl(bool on, const GLint box[4]) {
  if (gl.scissor != static_cast<int>(on)) {
    on ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    gl.scissor = on;
    ++counters.stateChanges;
  }
  if (on && !std::equal(box, box + 4, gl.scissorBox)) {
    glScissor(box[0], box[1], box[2], box[3]);
    std::copy(box, box + 4, gl.scissorBox);
    ++counters.stateChanges;
  }
}

void GlDevice::Impl::ApplyRasterState() {
  const DeviceState& s = state;
  auto flag = [&](int* shadow, bool want, GLenum cap) {
    if (*shadow != static_cast<int>(want)) {
      want ? glEnable(cap) : glDisable(cap);
      *shadow = want;
      ++counters.stateChanges;
    }
  };
  // Blending.
  bool blend = s.renderState(RenderState::AlphaBlendEnable) != 0;
  flag(&gl.blend, blend, GL_BLEND);
  if (blend) {
    GLenum src = BlendFactor(s.renderState(RenderState::SrcBlend));
    GLenum dst = BlendFactor(s.renderState(RenderState::DestBlend));
    GLenum eq = BlendEquation(s.renderState(RenderState::BlendOp));
    GLenum srcA = src, dstA = dst, eqA = eq;
    if (s.renderState(RenderState::SeparateAlphaBlendEnable)) {
      srcA = BlendFactor(s.renderState(RenderState::SrcBlendAlpha));
      dstA = BlendFactor(s.renderState(RenderState::DestBlendAlpha));
      eqA = BlendEquation(s.renderState(RenderState::BlendOpAlpha));
    }
    if (src != gl.blendSrc || dst != gl.blendDst || srcA != gl.blendSrcA || dstA != gl.blendDstA) {
      glBlendFuncSeparate(src, dst, srcA, dstA);
      gl.blendSrc = src;
      gl.blendDst = dst;
      gl.blendSrcA = srcA;
      gl.blendDstA = dstA;
      ++counters.stateChanges;
    }
    if (eq != gl.eq || eqA != gl.eqA) {
      glBlendEquationSeparate(eq, eqA);
      gl.eq = eq;
      gl.eqA = eqA;
      ++counters.stateChanges;
    }
  }
  // Depth. GL skips depth writes when the test is off, exactly as Z disabled does.
  bool depthTest = s.renderState(RenderState::ZEnable) != kZFalse;
  flag(&gl.depthTest, depthTest, GL_DEPTH_TEST);
  int depthMask = s.renderState(RenderState::ZWriteEnable) != 0;
  if (gl.depthMask != depthMask) {
    glDepthMask(depthMask ? GL_TRUE : GL_FALSE);
    gl.depthMask = depthMask;
    ++counters.stateChanges;
  }
  GLenum zf = CompareFunc(s.renderState(RenderState::ZFunc));
  if (depthTest && zf != gl.depthFunc) {
    glDepthFunc(zf);
    gl.depthFunc = zf;
    ++counters.stateChanges;
  }
  // Culling: front faces are the screen-clockwise ones (see glFrontFace in Init).
  uint32_t cull = s.renderState(RenderState::CullMode);
  bool culling = cull == static_cast<uint32_t>(Cull::CW) || cull == static_cast<uint32_t>(Cull::CCW);
  flag(&gl.cull, culling, GL_CULL_FACE);
  if (culling) {
    GLenum face = cull == static_cast<uint32_t>(Cull::CCW) ? GL_BACK : GL_FRONT;
    if (face != gl.cullFace) {
      glCullFace(face);
      gl.cullFace = face;
      ++counters.stateChanges;
    }
  }
  uint32_t fill = s.renderState(RenderState::FillMode);
  GLenum mode = fill == static_cast<uint32_t>(Fill::Point)       ? GL_POINT
                : fill == static_cast<uint32_t>(Fill::Wireframe) ? GL_LINE
                                                                  : GL_FILL;
  if (mode != gl.polygonMode) {
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    gl.polygonMode = mode;
    ++counters.stateChanges;
  }
  // Scissor rectangle (in target pixels, top-left origin like the window coordinates here).
  bool scissor = s.renderState(RenderState::ScissorTestEnable) != 0;
  GLint box[4] = {s.scissor.left, s.scissor.top, std::max(0, s.scissor.right - s.scissor.left),
                  std::max(0, s.scissor.bottom - s.scissor.top)};
  SetScissorGl(scissor, box);
  uint32_t mask = s.renderState(RenderState::ColorWriteEnable) & 0xF;
  if (mask != gl.colorMask) {
    glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    gl.colorMask = mask;
    ++counters.stateChanges;
  }
  // Stencil.
  bool stencil = s.renderState(RenderState::StencilEnable) != 0;
  flag(&gl.stencil, stencil, GL_STENCIL_TEST);
  if (stencil) {
    GLenum func = CompareFunc(s.renderState(RenderState::StencilFunc));
    GLint ref = static_cast<GLint>(s.renderState(RenderState::StencilRef));
    GLuint m = s.renderState(RenderState::StencilMask);
    GLenum f = StencilOperation(s.renderState(RenderState::StencilFail));
    GLenum zf2 = StencilOperation(s.renderState(RenderState::StencilZFail));
    GLenum p = StencilOperation(s.renderState(RenderState::StencilPass));
    GLuint wm = s.renderState(RenderState::StencilWriteMask);
    if (!gl.stencilValid || func != gl.stencilFunc || ref != gl.stencilRef || m != gl.stencilMask) {
      glStencilFunc(func, ref, m);
      ++counters.stateChanges;
    }
    if (!gl.stencilValid || f != gl.sFail || zf2 != gl.sZFail || p != gl.sPass) {
      glStencilOp(f, zf2, p);
      ++counters.stateChanges;
    }
    if (!gl.stencilValid || wm != gl.stencilWriteMask) {
      glStencilMask(wm);
      ++counters.stateChanges;
    }
    gl.stencilFunc = func;
    gl.stencilRef = ref;
    gl.stencilMask = m;
    gl.sFail = f;
    gl.sZFail = zf2;
    gl.sPass = p;
    gl.stencilWriteMask = wm;
    gl.stencilValid = true;
  }
  // Depth bias: the classic bias is in depth units, GL's "units" are steps of a 24-bit buffer.
  float slope = BitsToFloat(s.renderState(RenderState::SlopeScaleDepthBias));
  float bias = BitsToFloat(s.renderState(RenderState::DepthBias));
  bool offset = slope != 0.0f || bias != 0.0f;
  flag(&gl.polygonOffset, offset, GL_POLYGON_OFFSET_FILL);
  if (offset && (slope != gl.offset[0] || bias != gl.offset[1])) {
    glPolygonOffset(slope, bias * 16777215.0f);
    gl.offset[0] = slope;
    gl.offset[1] = bias;
    ++counters.stateChanges;
  }
}

void GlDevice::Impl::ApplySamplers(int count) {
  for (int i = 0; i < count; ++i) {
    if (!samplerDirty[i]) continue;
    samplerDirty[i] = false;
    GLuint sm = samplers[i];
    const DeviceState& s = state;
    uint32_t minF = s.samplerState(i, SamplerState::MinFilter);
    uint32_t magF = s.samplerState(i, SamplerState::MagFilter);
    uint32_t mipF = s.samplerState(i, SamplerState::MipFilter);
    bool minLinear = minF >= static_cast<uint32_t>(Filter::Linear);
    GLenum minGl;
    if (mipF == static_cast<uint32_t>(Filter::None))
      minGl = minLinear ? GL_LINEAR : GL_NEAREST;
    else if (mipF == static_cast<uint32_t>(Filter::Point))
      minGl = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
      minGl = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minGl));
    glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER,
                        magF >= static_cast<uint32_t>(Filter::Linear) ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(s.samplerState(i, SamplerState::AddressU))));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(s.samplerState(i, SamplerState::AddressV))));
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(s.samplerState(i, SamplerState::AddressW))));
    float border[4];
    ColorToFloats(s.samplerState(i, SamplerState::BorderColor), border);
    glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, BitsToFloat(s.samplerState(i, SamplerState::MipMapLodBias)));
    glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, static_cast<float>(s.samplerState(i, SamplerState::MaxMipLevel)));
    float aniso = minF == static_cast<uint32_t>(Filter::Anisotropic) || magF == static_cast<uint32_t>(Filter::Anisotropic)
                      ? static_cast<float>(std::max(1u, s.samplerState(i, SamplerState::MaxAnisotropy)))
                      : 1.0f;
    glSamplerParameterf(sm, GL_TEXTURE_MAX_ANISOTROPY, aniso);
    counters.stateChanges += 9;
  }
}

void GlDevice::Impl::ApplyTextures(int count) {
  for (int i = 0; i < count; ++i) {
    GLuint name = 0;
    if (state.textures[i]) {
      auto it = textures.find(state.textures[i].id);
      if (it != textures.end()) name = it->second.name;
    }
    if (gl.textures[i] != name) {
      glBindTextureUnit(i, name);
      gl.textures[i] = name;
      ++counters.textureBinds;
    }
  }
}

bool GlDevice::Impl::ApplyProgram() {
  GlProgram* p = &fixedProgram;
  if (state.program) {
    auto it = programs.find(state.program.id);
    if (it == programs.end()) return false;
    p = &it->second;
  }
  if (gl.program != p->name) {
    glUseProgram(p->name);
    gl.program = p->name;
    ++counters.programBinds;
  }
  // Pixel centres at integer coordinates: move the geometry half a pixel right and down, in
  // units of the viewport (that is what one pixel is in clip space). The shift is 63/64 of a
  // half pixel so that an edge lying exactly on a row or column of pixel centres falls just
  // before them: left and top edges then own those pixels and right and bottom edges do not,
  // which is the classic top-left fill rule (GL breaks such ties its own way).
  const Viewport& vp = state.viewport;
  constexpr float kHalf = 2.0f * 0.5f * 63.0f / 64.0f;  // clip units per pixel are 2 / size
  float off[2] = {vp.width ? kHalf / vp.width : 0.0f, vp.height ? -kHalf / vp.height : 0.0f};
  if (p->pixelOffset >= 0 && (off[0] != p->lastOffset[0] || off[1] != p->lastOffset[1])) {
    glProgramUniform2f(p->name, p->pixelOffset, off[0], off[1]);
    p->lastOffset[0] = off[0];
    p->lastOffset[1] = off[1];
  }
  float at[2] = {0.0f, static_cast<float>(state.renderState(RenderState::AlphaRef) & 0xFF)};
  if (state.renderState(RenderState::AlphaTestEnable)) at[0] = static_cast<float>(state.renderState(RenderState::AlphaFunc));
  if (p->alphaTest >= 0 && (at[0] != p->lastAlphaTest[0] || at[1] != p->lastAlphaTest[1])) {
    glProgramUniform2f(p->name, p->alphaTest, at[0], at[1]);
    p->lastAlphaTest[0] = at[0];
    p->lastAlphaTest[1] = at[1];
  }
  if (p != &fixedProgram) return true;

  // The built-in program's uniforms.
  GLuint n = p->name;
  const std::vector<VertexElement>* els = CurrentElements();
  int pre = 0;
  if (els)
    for (const auto& e : *els)
      if (e.usage == DeclUsage::PositionT) pre = 1;
  if (pre != ff.lastPretransformed) {
    glProgramUniform1i(n, ff.pretransformed, pre);
    ff.lastPretransformed = pre;
    ++counters.uniformUploads;
  }
  if (pre) {
    float v[4] = {static_cast<float>(vp.x), static_cast<float>(vp.y), static_cast<float>(vp.width),
                  static_cast<float>(vp.height)};
    if (!std::equal(v, v + 4, ff.lastViewport)) {
      glProgramUniform4fv(n, ff.viewport, 1, v);
      std::copy(v, v + 4, ff.lastViewport);
      ++counters.uniformUploads;
    }
  } else if (!ff.wvpValid) {
    math::Matrix wvp = state.transform(TransformType::World) * state.transform(TransformType::View) *
                       state.transform(TransformType::Projection);
    glProgramUniformMatrix4fv(n, ff.worldViewProj, 1, GL_FALSE, wvp.data());
    ff.wvpValid = true;
    ++counters.uniformUploads;
  }
  std::array<int, 4> c = {static_cast<int>(state.stageState(0, StageState::ColorOp)),
                          static_cast<int>(state.stageState(0, StageState::ColorArg1)),
                          static_cast<int>(state.stageState(0, StageState::ColorArg2)),
                          static_cast<int>(state.stageState(0, StageState::ColorArg0))};
  std::array<int, 4> a = {static_cast<int>(state.stageState(0, StageState::AlphaOp)),
                          static_cast<int>(state.stageState(0, StageState::AlphaArg1)),
                          static_cast<int>(state.stageState(0, StageState::AlphaArg2)),
                          static_cast<int>(state.stageState(0, StageState::AlphaArg0))};
  if (c != ff.lastColor) {
    glProgramUniform4iv(n, ff.colorStage, 1, c.data());
    ff.lastColor = c;
    ++counters.uniformUploads;
  }
  if (a != ff.lastAlpha) {
    glProgramUniform4iv(n, ff.alphaStage, 1, a.data());
    ff.lastAlpha = a;
    ++counters.uniformUploads;
  }
  uint32_t tf = state.renderState(RenderState::TextureFactor);
  if (!ff.tfactorValid || tf != ff.lastTFactor) {
    float f[4];
    ColorToFloats(tf, f);
    glProgramUniform4fv(n, ff.tfactor, 1, f);
    ff.lastTFactor = tf;
    ff.tfactorValid = true;
    ++counters.uniformUploads;
  }
  int hasTex = state.textures[0] && textures.count(state.textures[0].id) ? 1 : 0;
  if (hasTex != ff.lastHasTexture) {
    glProgramUniform1i(n, ff.hasTexture, hasTex);
    ff.lastHasTexture = hasTex;
    ++counters.uniformUploads;
  }
  return true;
}

const std::vector<VertexElement>* GlDevice::Impl::CurrentElements() const {
  uint32_t id = state.decl.id;
  if (state.fvf) {
    auto f = fvfDecls.find(state.fvf);
    if (f == fvfDecls.end()) return nullptr;
    id = f->second;
  }
  auto it = decls.find(id);
  return it == decls.end() ? nullptr : &it->second;
}

bool GlDevice::Impl::ApplyVertexInput(uint32_t instanceStreams) {
  const std::vector<VertexElement>* els = CurrentElements();
  if (!els) {
    os::DebugPrintf("gfx: draw without a vertex declaration\n");
    return false;
  }
  const GlProgram& p = state.program ? programs[state.program.id] : fixedProgram;
  uint32_t declId = state.fvf ? fvfDecls[state.fvf] : state.decl.id;
  uint64_t key = (static_cast<uint64_t>(declId) << 32) | p.name;
  if (key != gl.inputKey) {
    gl.inputKey = key;
    std::array<bool, 16> used{};
    for (const auto& in : p.inputs) {
      if (in.location < 0 || in.location >= 16) continue;
      const VertexElement* match = nullptr;
      for (const auto& e : *els) {
        bool sameUsage = e.usage == in.usage ||
                         (in.usage == DeclUsage::Position && e.usage == DeclUsage::PositionT);
        if (sameUsage && e.usageIndex == in.usageIndex) {
          match = &e;
          break;
        }
      }
      GLuint loc = static_cast<GLuint>(in.location);
      if (match) {
        AttribFormat f = ToGl(match->type);
        glEnableVertexArrayAttrib(vao, loc);
        glVertexArrayAttribFormat(vao, loc, f.size, f.type, f.normalized, match->offset);
        glVertexArrayAttribBinding(vao, loc, match->stream);
        used[loc] = true;
      } else {
        glDisableVertexArrayAttrib(vao, loc);
        // A missing diffuse is white for the built-in program; other inputs read (0, 0, 0, 1).
        bool white = &p == &fixedProgram && in.usage == DeclUsage::Color;
        glVertexAttrib4f(loc, white ? 1.0f : 0.0f, white ? 1.0f : 0.0f, white ? 1.0f : 0.0f, 1.0f);
      }
    }
    for (GLuint loc = 0; loc < 16; ++loc)
      if (!used[loc]) glDisableVertexArrayAttrib(vao, loc);
    counters.stateChanges += static_cast<uint32_t>(p.inputs.size());
  }
  for (int s = 0; s < kMaxStreams; ++s) {
    StreamBinding b = state.streams[s];
    GLuint name = 0;
    if (b.buffer) {
      auto it = vertexBuffers.find(b.buffer.id);
      if (it != vertexBuffers.end()) name = it->second.name;
    }
    if (s == 0 && b.buffer.id == ~0u) name = streamBuffer;  // user-memory draws
    uint32_t divisor = (instanceStreams >> s) & 1;
    if (name != gl.streamNames[s] || b.offset != gl.streams[s].offset || b.stride != gl.streams[s].stride) {
      glVertexArrayVertexBuffer(vao, s, name, b.offset, static_cast<GLsizei>(b.stride));
      gl.streamNames[s] = name;
      gl.streams[s].offset = b.offset;
      gl.streams[s].stride = b.stride;
      ++counters.stateChanges;
    }
    if (divisor != gl.streams[s].frequency) {
      glVertexArrayBindingDivisor(vao, s, divisor);
      gl.streams[s].frequency = divisor;
      ++counters.stateChanges;
    }
  }
  return true;
}

Result GlDevice::Impl::PrepareDraw() {
  BindFramebuffer();
  ApplyViewport();
  ApplyRasterState();
  if (!ApplyProgram()) {
    os::DebugPrintf("gfx: draw with a destroyed program\n");
    return kErrInvalidCall;
  }
  int units = state.program ? kMaxSamplers : 1;
  ApplySamplers(units);
  ApplyTextures(units);
  return kOk;
}

Result GlDevice::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil) {
  Impl& d = *impl_;
  d.BindFramebuffer();
  const Viewport& vp = d.state.viewport;
  // Clears write every channel, whatever the write masks of drawing say.
  if (d.gl.colorMask != 0xF) {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    d.gl.colorMask = 0xF;
  }
  if (d.gl.depthMask != 1) {
    glDepthMask(GL_TRUE);
    d.gl.depthMask = 1;
  }
  if (d.gl.stencilWriteMask != 0xFFFFFFFFu || !d.gl.stencilValid) {
    glStencilMask(0xFFFFFFFFu);
    d.gl.stencilWriteMask = 0xFFFFFFFFu;
  }
  float c[4];
  ColorToFloats(color, c);
  std::vector<Rect> boxes;
  Rect whole{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
             static_cast<int32_t>(vp.y + vp.height)};
  if (rectCount == 0 || !rects) {
    boxes.push_back(whole);
  } else {
    for (uint32_t i = 0; i < rectCount; ++i) {
      Rect r{std::max(rects[i].left, whole.left), std::max(rects[i].top, whole.top),
             std::min(rects[i].right, whole.right), std::min(rects[i].bottom, whole.bottom)};
      if (r.right > r.left && r.bottom > r.top) boxes.push_back(r);
    }
  }
  bool hasDepth = d.state.depth && d.surfaces.count(d.state.depth.id);
  for (const Rect& r : boxes) {
    GLint box[4] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    d.SetScissorGl(true, box);
    if (flags & kClearTarget)
      for (int i = 0; i < kMaxRenderTargets; ++i)
        if (d.state.targets[i]) glClearBufferfv(GL_COLOR, i, c);
    if (hasDepth) {
      if ((flags & kClearZBuffer) && (flags & kClearStencil))
        glClearBufferfi(GL_DEPTH_STENCIL, 0, z, static_cast<GLint>(stencil));
      else if (flags & kClearZBuffer)
        glClearBufferfv(GL_DEPTH, 0, &z);
      else if (flags & kClearStencil) {
        GLint st = static_cast<GLint>(stencil);
        glClearBufferiv(GL_STENCIL, 0, &st);
      }
    }
  }
  return kOk;
}

Result GlDevice::ColorFill(SurfaceHandle s, const Rect* rect, Color color) {
  Impl& d = *impl_;
  auto it = d.surfaces.find(s.id);
  if (it == d.surfaces.end() || it->second.kind == GlSurface::Depth || it->second.kind == GlSurface::AutoDepth)
    return kErrInvalidCall;
  const GlSurface& sf = it->second;
  Rect r{0, 0, static_cast<int32_t>(sf.width), static_cast<int32_t>(sf.height)};
  if (rect) r = *rect;
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, static_cast<int32_t>(sf.width));
  r.bottom = std::min(r.bottom, static_cast<int32_t>(sf.height));
  if (r.right <= r.left || r.bottom <= r.top) return kOk;
  float c[4];
  ColorToFloats(color, c);
  // Float formats store the colour as 0..1 floats, like a fill of the classic API does.
  glClearTexSubImage(sf.name, 0, r.left, r.top, 0, r.right - r.left, r.bottom - r.top, 1, GL_RGBA, GL_FLOAT, c);
  return kOk;
}

// ---- geometry -----------------------------------------------------------------------------

namespace {
Result MakeBuffer(std::unordered_map<uint32_t, GlBuffer>& map, uint32_t id, uint32_t bytes) {
  GlBuffer b;
  glCreateBuffers(1, &b.name);
  glNamedBufferData(b.name, std::max(bytes, 4u), nullptr, GL_DYNAMIC_DRAW);
  b.shadow.assign(bytes, 0);
  map[id] = std::move(b);
  return kOk;
}

Result LockBuffer(std::unordered_map<uint32_t, GlBuffer>& map, uint32_t id, uint32_t offset, uint32_t bytes,
                  void** data, uint32_t flags) {
  auto it = map.find(id);
  if (it == map.end() || offset > it->second.shadow.size()) return kErrInvalidCall;
  GlBuffer& b = it->second;
  if (bytes == 0 || offset + bytes > b.shadow.size()) bytes = static_cast<uint32_t>(b.shadow.size()) - offset;
  b.lockOffset = offset;
  b.lockBytes = bytes;
  b.locked = true;
  b.discard = (flags & kLockDiscard) != 0;
  *data = b.shadow.data() + offset;
  return kOk;
}

Result UnlockBuffer(std::unordered_map<uint32_t, GlBuffer>& map, uint32_t id) {
  auto it = map.find(id);
  if (it == map.end() || !it->second.locked) return kErrInvalidCall;
  GlBuffer& b = it->second;
  // A discarding lock promises the old contents are dead: let the driver orphan them.
  if (b.discard) glInvalidateBufferData(b.name);
  if (b.lockBytes) glNamedBufferSubData(b.name, b.lockOffset, b.lockBytes, b.shadow.data() + b.lockOffset);
  b.locked = false;
  return kOk;
}
}  // namespace

Result GlDevice::CreateVertexBuffer(uint32_t bytes, uint32_t, Pool, VertexBufferHandle* out) {
  *out = {impl_->NewId()};
  return MakeBuffer(impl_->vertexBuffers, out->id, bytes);
}

void GlDevice::DestroyVertexBuffer(VertexBufferHandle vb) {
  Impl& d = *impl_;
  auto it = d.vertexBuffers.find(vb.id);
  if (it == d.vertexBuffers.end()) return;
  for (int s = 0; s < kMaxStreams; ++s) {
    if (d.gl.streamNames[s] == it->second.name) d.gl.streamNames[s] = ~0u;
    if (d.state.streams[s].buffer == vb) d.state.streams[s].buffer = {};
  }
  glDeleteBuffers(1, &it->second.name);
  d.vertexBuffers.erase(it);
}

Result GlDevice::LockVertexBuffer(VertexBufferHandle vb, uint32_t offset, uint32_t bytes, void** data,
                                  uint32_t flags) {
  return LockBuffer(impl_->vertexBuffers, vb.id, offset, bytes, data, flags);
}

Result GlDevice::UnlockVertexBuffer(VertexBufferHandle vb) { return UnlockBuffer(impl_->vertexBuffers, vb.id); }

Result GlDevice::CreateIndexBuffer(uint32_t bytes, uint32_t, IndexFormat format, Pool, IndexBufferHandle* out) {
  *out = {impl_->NewId()};
  Result r = MakeBuffer(impl_->indexBuffers, out->id, bytes);
  impl_->indexBuffers[out->id].format = format;
  return r;
}

void GlDevice::DestroyIndexBuffer(IndexBufferHandle ib) {
  Impl& d = *impl_;
  auto it = d.indexBuffers.find(ib.id);
  if (it == d.indexBuffers.end()) return;
  if (d.gl.elementBuffer == it->second.name) d.gl.elementBuffer = ~0u;
  if (d.state.indices == ib) d.state.indices = {};
  glDeleteBuffers(1, &it->second.name);
  d.indexBuffers.erase(it);
}

Result GlDevice::LockIndexBuffer(IndexBufferHandle ib, uint32_t offset, uint32_t bytes, void** data,
                                 uint32_t flags) {
  return LockBuffer(impl_->indexBuffers, ib.id, offset, bytes, data, flags);
}

Result GlDevice::UnlockIndexBuffer(IndexBufferHandle ib) { return UnlockBuffer(impl_->indexBuffers, ib.id); }

Result GlDevice::CreateVertexDeclaration(const std::vector<VertexElement>& elements, VertexDeclHandle* out) {
  *out = {};
  for (const auto& e : elements)
    if (e.stream >= kMaxStreams) return kErrInvalidCall;
  *out = {impl_->NewId()};
  impl_->decls[out->id] = elements;
  return kOk;
}

void GlDevice::DestroyVertexDeclaration(VertexDeclHandle decl) {
  impl_->decls.erase(decl.id);
  if (impl_->state.decl == decl) impl_->state.decl = {};
  impl_->gl.inputKey = ~0ull;
}

const std::vector<VertexElement>& GlDevice::GetDeclarationElements(VertexDeclHandle decl) const {
  static const std::vector<VertexElement> empty;
  auto it = impl_->decls.find(decl.id);
  return it == impl_->decls.end() ? empty : it->second;
}

void GlDevice::SetVertexDeclaration(VertexDeclHandle decl) {
  impl_->state.decl = decl;
  impl_->state.fvf = 0;
}

void GlDevice::SetFVF(uint32_t fvf) {
  Impl& d = *impl_;
  if (fvf && !d.fvfDecls.count(fvf)) {
    uint32_t id = d.NewId();
    d.decls[id] = ElementsFromFvf(fvf);
    d.fvfDecls[fvf] = id;
  }
  d.state.fvf = fvf;
  d.state.decl = {};
}

Result GlDevice::SetStreamSource(int stream, VertexBufferHandle vb, uint32_t offset, uint32_t stride) {
  if (stream < 0 || stream >= kMaxStreams) return kErrInvalidCall;
  StreamBinding& b = impl_->state.streams[stream];
  b.buffer = vb;
  b.offset = offset;
  b.stride = stride;
  return kOk;
}

Result GlDevice::SetStreamSourceFreq(int stream, uint32_t setting) {
  if (stream < 0 || stream >= kMaxStreams) return kErrInvalidCall;
  impl_->state.streams[stream].frequency = setting;
  return kOk;
}

Result GlDevice::SetIndices(IndexBufferHandle ib) {
  impl_->state.indices = ib;
  return kOk;
}

Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) {
  Impl& d = *impl_;
  if (count == 0) return kOk;
  if (Failed(d.PrepareDraw()) || !d.ApplyVertexInput(0)) return kErrInvalidCall;
  glDrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex),
               static_cast<GLsizei>(VerticesForPrimitives(type, count)));
  ++d.counters.draws;
  return kOk;
}

Result GlDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                      uint32_t count) {
  Impl& d = *impl_;
  if (count == 0) return kOk;
  auto ib = d.indexBuffers.find(d.state.indices.id);
  if (ib == d.indexBuffers.end()) {
    os::DebugPrintf("gfx: DrawIndexedPrimitive without an index buffer\n");
    return kErrInvalidCall;
  }
  // Stream-frequency instancing: stream 0 says how many instances, instance streams step once each.
  uint32_t instances = 1, instanceStreams = 0;
  if (d.state.streams[0].frequency & kStreamIndexedData) {
    instances = std::max(1u, d.state.streams[0].frequency & 0x3FFFFFFFu);
    for (int s = 1; s < kMaxStreams; ++s)
      if (d.state.streams[s].frequency & kStreamInstanceData) instanceStreams |= 1u << s;
  }
  if (Failed(d.PrepareDraw()) || !d.ApplyVertexInput(instanceStreams)) return kErrInvalidCall;
  if (d.gl.elementBuffer != ib->second.name) {
    glVertexArrayElementBuffer(d.vao, ib->second.name);
    d.gl.elementBuffer = ib->second.name;
  }
  bool i32 = ib->second.format == IndexFormat::Index32;
  uintptr_t offset = static_cast<uintptr_t>(startIndex) * (i32 ? 4 : 2);
  glDrawElementsInstancedBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(VerticesForPrimitives(type, count)),
                                    i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset),
                                    static_cast<GLsizei>(instances), baseVertex);
  ++d.counters.draws;
  return kOk;
}

uint32_t GlDevice::Impl::UploadStream(GLuint buffer, uint32_t* offset, const void* data, uint32_t bytes,
                                      uint32_t align) {
  uint32_t capacity = buffer == streamBuffer ? kStreamBufferBytes : kStreamBufferBytes / 4;
  uint32_t at = (*offset + align - 1) / align * align;
  if (at + bytes > capacity) {
    // Start over in fresh storage; draws still reading the old contents keep them.
    glInvalidateBufferData(buffer);
    at = 0;
  }
  glNamedBufferSubData(buffer, at, bytes, data);
  *offset = at + bytes;
  return at;
}

Result GlDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices, uint32_t stride) {
  Impl& d = *impl_;
  uint32_t n = VerticesForPrimitives(type, count);
  uint32_t bytes = n * stride;
  if (count == 0 || !vertices || stride == 0) return kOk;
  if (bytes > kStreamBufferBytes) return kErrInvalidCall;
  uint32_t at = d.UploadStream(d.streamBuffer, &d.streamOffset, vertices, bytes, stride);
  d.state.streams[0] = {VertexBufferHandle{~0u}, 0, stride, 1};
  Result r = kOk;
  if (Failed(d.PrepareDraw()) || !d.ApplyVertexInput(0)) {
    r = kErrInvalidCall;
  } else {
    glDrawArrays(PrimitiveMode(type), static_cast<GLint>(at / stride), static_cast<GLsizei>(n));
    ++d.counters.draws;
  }
  d.state.streams[0] = {};  // as with the classic API, stream 0 is unbound afterwards
  return r;
}

Result GlDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t count,
                                        const void* indices, IndexFormat format, const void* vertices,
                                        uint32_t stride) {
  Impl& d = *impl_;
  if (count == 0 || !vertices || !indices || stride == 0) return kOk;
  uint32_t n = VerticesForPrimitives(type, count);
  bool i32 = format == IndexFormat::Index32;
  uint32_t vbytes = (minIndex + numVertices) * stride, ibytes = n * (i32 ? 4 : 2);
  if (vbytes > kStreamBufferBytes || ibytes > kStreamBufferBytes / 4) return kErrInvalidCall;
  uint32_t vat = d.UploadStream(d.streamBuffer, &d.streamOffset, vertices, vbytes, stride);
  uint32_t iat = d.UploadStream(d.streamIndexBuffer, &d.streamIndexOffset, indices, ibytes, 4);
  d.state.streams[0] = {VertexBufferHandle{~0u}, 0, stride, 1};
  Result r = kOk;
  if (Failed(d.PrepareDraw()) || !d.ApplyVertexInput(0)) {
    r = kErrInvalidCall;
  } else {
    if (d.gl.elementBuffer != d.streamIndexBuffer) {
      glVertexArrayElementBuffer(d.vao, d.streamIndexBuffer);
      d.gl.elementBuffer = d.streamIndexBuffer;
    }
    glDrawElementsBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(n), i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<uintptr_t>(iat)),
                             static_cast<GLint>(vat / stride));
    ++d.counters.draws;
  }
  d.state.streams[0] = {};
  d.state.indices = {};
  return r;
}

// ---- textures and programs ----------------------------------------------------------------

Result GlDevice::SetTexture(int stage, TextureHandle tex) {
  if (stage < 0 || stage >= kMaxSamplers) return kErrInvalidCall;
  impl_->state.textures[stage] = tex;
  return kOk;
}

TextureHandle GlDevice::GetTexture(int stage) const {
  return stage >= 0 && stage < kMaxSamplers ? impl_->state.textures[stage] : TextureHandle{};
}

ProgramHandle GlDevice::CreateProgram(const ProgramDesc& desc, std::string* errorLog) {
  Impl& d = *impl_;
  std::string log;
  GLuint name = d.CompileProgram(desc.vertexGlsl.c_str(), desc.fragmentGlsl.c_str(), desc.debugName, &log);
  if (!name) {
    if (errorLog) *errorLog = log;
    os::DebugPrintf("gfx: CreateProgram %s failed: %s\n", desc.debugName.c_str(), log.c_str());
    return {};
  }
  GlProgram p;
  p.name = name;
  p.inputs = desc.inputs;
  p.debugName = desc.debugName;
  p.pixelOffset = glGetUniformLocation(name, "dp_PixelOffset");
  p.alphaTest = glGetUniformLocation(name, "dp_AlphaTest");
  if (p.pixelOffset < 0)
    os::DebugPrintf("gfx: program %s has no dp_PixelOffset; pixel centres will be off by half a pixel\n",
                    desc.debugName.c_str());
  ProgramHandle h{d.NewId()};
  d.programs[h.id] = std::move(p);
  return h;
}

void GlDevice::DestroyProgram(ProgramHandle program) {
  Impl& d = *impl_;
  auto it = d.programs.find(program.id);
  if (it == d.programs.end()) return;
  if (d.gl.program == it->second.name) d.gl.program = ~0u;
  if (d.state.program == program) d.state.program = {};
  d.gl.inputKey = ~0ull;
  glDeleteProgram(it->second.name);
  d.programs.erase(it);
}

void GlDevice::SetProgram(ProgramHandle program) { impl_->state.program = program; }
ProgramHandle GlDevice::GetProgram() const { return impl_->state.program; }

void GlDevice::SetUniformBlock(int binding, const void* data, size_t size) {
  Impl& d = *impl_;
  if (binding < 0 || !data || size == 0 || size > kUniformRingBytes / 4) return;
  // Each upload takes fresh space in a ring, so draws already issued keep reading their values.
  uint32_t bytes = static_cast<uint32_t>(size);
  uint32_t align = static_cast<uint32_t>(std::max(d.uniformAlign, 16));
  uint32_t rounded = (bytes + 15) / 16 * 16;
  uint32_t at = (d.uniformOffset + align - 1) / align * align;
  if (at + rounded > kUniformRingBytes) {
    glInvalidateBufferData(d.uniformRing);
    at = 0;
  }
  glNamedBufferSubData(d.uniformRing, at, bytes, data);
  d.uniformOffset = at + bytes;
  // std140 blocks round their size up to 16 bytes; bind at least that much.
  glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), d.uniformRing, at, rounded);
  ++d.counters.uniformUploads;
}

Device::FrameCounters GlDevice::GetFrameCounters() const { return impl_->counters; }

uint32_t GlDevice::GlTextureName(TextureHandle tex) const {
  auto it = impl_->textures.find(tex.id);
  return it == impl_->textures.end() ? 0 : it->second.name;
}

// ---- image textures (the GL work is in gl_texture_formats.cpp) ------------------------------

ImageTextureCaps GlDevice::GetImageTextureCaps() const { return QueryGlImageTextureCaps(); }

Result GlDevice::CreateImageTexture(const ImageTextureDesc& desc, const ImageLevel* levels, TextureHandle* out) {
  *out = {};
  // Plain uncompressed images take the ordinary texture path (lockable like any other).
  if (desc.shape == TextureShape::Plain && BytesPerPixel(desc.format) != 0)
    return Device::CreateImageTexture(desc, levels, out);
  std::string why;
  uint32_t count = 0;
  const GLuint name = CreateGlImageTexture(desc, levels, &count, &why);
  if (!name) {
    os::DebugPrintf("gfx: CreateImageTexture: %s\n", why.c_str());
    return kErrInvalidCall;
  }
  Impl& d = *impl_;
  GlTexture t;
  t.name = name;
  t.desc.width = desc.width;
  t.desc.height = desc.height;
  t.desc.levels = count;
  t.desc.format = desc.format;
  t.desc.pool = Pool::Managed;
  out->id = d.NewId();
  t.surface = d.NewId();
  d.surfaces[t.surface] = {GlSurface::Texture, name, out->id, desc.width, desc.height};
  d.textures[out->id] = std::move(t);
  return kOk;
}

}  // namespace gfx
