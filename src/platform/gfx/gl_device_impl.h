// platform/gfx/gl_device_impl: what GlDevice keeps of GL (shared by its source files only).
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/gfx/gl_context.h"
#include "platform/gfx/gl_device.h"
#include "platform/gfx/gl_tables.h"

namespace gfx {

constexpr uint32_t kStreamBufferBytes = kMaxUserVertexBytes;  // ring for DrawPrimitiveUP and friends
constexpr uint32_t kUniformRingBytes = 4u << 20;   // ring for SetUniformBlock
constexpr int kFixedStages = 4;                    // stages the built-in program combines
static_assert(std::tuple_size_v<FixedStageKey> == 8 * kFixedStages + 3, "FixedStageKey layout");

struct GlTexture {
  GLuint name = 0;
  GLuint srgbView = 0;  // made on first use (sRGB writes or sampling)
  GlFormat gl;
  Format format = Format::Unknown;
  uint32_t levels = 1;
};

// Colour surfaces are textures (GlTexture by id, or the back buffer); depth surfaces renderbuffers.
struct GlBuffer {
  GLuint name = 0;
};

struct GlProgram {
  GLuint name = 0;
  std::vector<ProgramDesc::Input> inputs;
  GLint pixelOffset = -1;
  GLint alphaTest = -1;
  GLint fog = -1, fogColor = -1;  // dp_Fog, dp_FogColor
  float lastFog[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  GLint interpolationOffset = -1;
  float lastInterpolation = 0.0f;  // y offset last sent
  float lastOffset[2] = {1e9f, 1e9f};
  float lastAlphaTest[2] = {-1.0f, -1.0f};
  std::string debugName;
};

// The uniforms of the built-in program, cached so unchanged values are not sent again.
struct FixedFunctionUniforms {
  GLint worldViewProj = -1, pretransformed = -1, viewport = -1, colorOps = -1, alphaOps = -1, tfactor = -1,
        textureMask = -1, texCoordSets = -1, tempResults = -1;
  uint32_t wvpGeneration = ~0u;  // the transform generation of the matrix last sent
  int lastPretransformed = -1, lastTextureMask = -1, lastTexCoordSets = -1, lastTempResults = -1;
  std::array<int, 4 * kFixedStages> lastColor{}, lastAlpha{};
  bool stagesValid = false;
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
  uint32_t blendColor = 0;
  bool blendColorValid = false;
  int depthTest = -1, depthMask = -1;
  GLenum depthFunc = 0;
  int cull = -1;
  GLenum cullFace = 0;
  GLenum polygonMode = 0;
  int scissor = -1;
  GLint scissorBox[4] = {-1, -1, -1, -1};
  std::array<uint32_t, 4> colorMask{~0u, ~0u, ~0u, ~0u};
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
  bool operator<(const FramebufferKey& o) const { return std::tie(color, depth) < std::tie(o.color, o.depth); }
};

struct GlDevice::Impl {
  std::unique_ptr<GlContext> context;
  DeviceOptions options;
  GlShadow gl;
  uint32_t glCalls = 0;  // state calls since the last present

  std::unordered_map<uint32_t, GlTexture> textures;   // by texture id; the back buffer by its surface id
  std::unordered_map<uint32_t, GLuint> depthBuffers;  // renderbuffers by surface id
  std::unordered_map<uint32_t, GlBuffer> vertexBuffers, indexBuffers;
  std::unordered_map<uint32_t, GlProgram> programs;
  std::map<FramebufferKey, GLuint> framebuffers;

  GLuint vao = 0;
  std::array<GLuint, kMaxSamplers> samplers{};
  // The built-in program in two forms: one that reads its stage set-up from uniforms, and
  // copies specialised to one set-up (operations, arguments, coordinate sets, TEMP results,
  // bound stages as constants). A software rasteriser runs every branch of the generic form
  // for every pixel, so a specialised copy draws several times cheaper; the generic one
  // serves once kMaxFixedVariants set-ups have been seen.
  struct FixedVariant {
    GlProgram program;
    FixedFunctionUniforms ff;
  };
  static constexpr size_t kMaxFixedVariants = 64;
  GlProgram fixedProgram;
  FixedFunctionUniforms ff;
  std::map<FixedStageKey, std::unique_ptr<FixedVariant>> fixedVariants;  // null: did not build
  GlProgram* fixedCurrent = &fixedProgram;  // the form chosen for the state in force
  FixedFunctionUniforms* ffCurrent = &ff;
  uint32_t transformGeneration = 0;  // counts transform changes, for every form's matrix
  GLuint streamBuffer = 0;
  uint32_t streamOffset = 0;
  GLuint streamIndexBuffer = 0;
  uint32_t streamIndexOffset = 0;
  GLuint uniformRing = 0;
  uint32_t uniformOffset = 0;
  GLint uniformAlign = 256;
  // Read-back (gl_read_back.cpp): a pixel buffer per copy in flight, reused once its ticket is
  // finished, and the target a copy of another size is stretched into first.
  struct ReadBackCopy {
    GLuint buffer = 0;
    GLsizeiptr capacity = 0;
    GLsync fence = nullptr;
    uint32_t ticket = 0;  // 0: free
    GLsizeiptr bytes = 0;
  };
  std::vector<ReadBackCopy> readBackCopies;
  GLuint readBackStretch = 0;
  uint32_t readBackStretchW = 0, readBackStretchH = 0;

  GLuint CompileProgram(const std::string& vs, const std::string& fs, const std::string& name, std::string* log);
  // Compiles a form of the built-in program from its pixel-stage text and finds its uniforms.
  bool MakeFixedProgram(const std::string& fragment, const std::string& name, GlProgram* program,
                        FixedFunctionUniforms* ff, std::string* log);
  GLuint FramebufferFor(const FramebufferKey& key);
  void ForgetFramebuffersUsing(GLuint name);
  void SetScissorGl(bool on, const GLint box[4]);
  uint32_t UploadStream(GLuint buffer, uint32_t* offset, const void* data, uint32_t bytes, uint32_t align);
  // Frees the read-back buffers, their fences and the stretch target (Shutdown calls it).
  void ReleaseReadBacks();
  void Shutdown();
};

// Pixel centres: the shift of geometry (in pixels, right and down) and the offset, from the
// pixel centre, at which fragment inputs are interpolated. See docs/ARCHITECTURE.md.
constexpr float kShiftX = 0.5f;
constexpr float kShiftY = 0.5f - 1.0f / 256.0f;
constexpr float kInterpolationOffsetY = -1.0f / 256.0f;

// Rewrites a fragment stage so its smooth inputs are read at the interpolation offset.
std::string InterpolateInputsAtOffset(const std::string& fragmentGlsl);

}  // namespace gfx
