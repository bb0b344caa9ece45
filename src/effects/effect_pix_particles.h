// effects/effect_pix_particles: "pixpart", camera-facing particle quads whose positions,
// velocities and colours live in float textures, one texel per particle.
//
// The CPU never touches particle data. The effect's vertex buffer holds 4096 quads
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

#include <set>
#include <string>

#include "effects/effect_with_shader.h"
#include "platform/gfx/types.h"

namespace gfx {
class Device;
}
struct TextureEntry;

// F6 compiles shaders/pix_particle.h again; the quad buffer stays.
class EffectPixParticles : public EffectWithShader {
 public:
  // Particles per draw call, and quads in the vertex buffer.
  static constexpr int kBatchSize = 4096;
  // Bytes of one quad vertex (three floats).
  static constexpr uint32_t kVertexStride = 12;
  // Bytes of the whole quad buffer: 4096 quads x 6 vertices x 12 bytes.
  static constexpr uint32_t kQuadBufferBytes = kBatchSize * 6 * kVertexStride;

  EffectPixParticles();
  // Destroys the quad buffer while the device it was made on is still the renderer's.
  ~EffectPixParticles() override;

  // Compiles shaders/pix_particle.h, then creates and fills the quad buffer (once).
  void Load() override;
  void Update() override {}
  void Render() override;

  // The quad buffer this effect draws (null until Load made one, and once the renderer
  // draws on another device than the one it was made on).
  gfx::VertexBufferHandle QuadBuffer() const;

 private:
  // The quad-buffer step of Load.
  void MakeQuadBuffer();
  // The position texture named by `input`: a render target or a loaded image, else an image
  // file loaded once; null (with one debug line per name) when there is none.
  TextureEntry* FindPositions(const std::string& name);

  std::set<std::string> missingInputs_;  // inputs reported as naming nothing
  gfx::Device* quadDevice_ = nullptr;    // the device quadBuffer_ was made on
  gfx::VertexBufferHandle quadBuffer_;
};
