// effects/effect_pix_particles: "pixpart", camera-facing particle quads whose positions,
// velocities and colours live in float textures, one texel per particle.
//
// The CPU never touches particle data. One program-wide vertex buffer holds 4096 quads
// (six XYZ vertices each: x, y the corner in -1..1, z the quad's index in its batch); every
// `pixpart` child draws it in batches of 4096 over `input_lines` rows of the position
// texture, and shaders/pix_particle.h fetches each particle's texels in the vertex shader by
// g_particleIndexOffset + z. With `deferred` above 0.5 the quads go into the G-buffer as
// geometry the mixer lights ("RenderDeferred"); otherwise they blend over the bound targets
// ("Render").
//
// A particle count below 1 draws nothing. An `input` that names neither a render target nor
// an image file is not drawn; one debug line says so.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "demo/effect.h"
#include "platform/gfx/types.h"
#include "render/shader.h"

struct TextureEntry;

class EffectPixParticles : public Effect {
 public:
  // Particles per draw call, and quads in the shared vertex buffer.
  static constexpr int kBatchSize = 4096;
  // Bytes of one quad vertex (three floats).
  static constexpr uint32_t kVertexStride = 12;
  // Bytes of the whole quad buffer: 4096 quads x 6 vertices x 12 bytes.
  static constexpr uint32_t kQuadBufferBytes = kBatchSize * 6 * kVertexStride;

  // Category 2; forgets the program-wide quad buffer (the next Load makes a new one).
  EffectPixParticles();
  ~EffectPixParticles() override;

  // Compiles shaders/pix_particle.h, then creates and fills the program-wide quad buffer.
  void Load() override;
  void Update() override {}
  void Render() override;
  // Compiles the shader again; the quad buffer stays.
  void ReloadShaders() override;

  // The compiled shader (tests read its parameters back).
  Shader* GetShader() const { return shader_.get(); }
  // The quad buffer every particle effect draws (null until a Load made one).
  static gfx::VertexBufferHandle QuadBuffer();

 private:
  // The position texture named by `input`: a render target or a loaded image, else an image
  // file loaded once; null (with one debug line per name) when there is none.
  TextureEntry* FindPositions(const std::string& name);

  std::unique_ptr<Shader> shader_;
  std::set<std::string> missingInputs_;  // inputs reported as naming nothing
};
