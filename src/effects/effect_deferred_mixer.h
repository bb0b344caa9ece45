// effects/effect_deferred_mixer: "dfmix", the G-buffer turned into a lit picture.
//
// Per `dfmix` child of its element, in order: screen-space ambient occlusion into a reduced
// single-channel target with an optional ping-pong blur, the ambient mix into the entry's own
// targets (alpha blended), then one additive screen-space quad per light of the scene light
// list, sized to the light's reach. The occlusion shader rotates its kernel with "gNoise", a
// random-vector texture filled once from the program-wide generator seeded 1234.
#pragma once

#include <cstdint>
#include <string>

#include "effects/effect_with_shader.h"
#include "platform/math/math.h"
#include "render/render_targets.h"

struct SceneLight;

// Fills width x height pixels of 4 bytes (pitch bytes per row) with the noise texture's
// bytes, drawing from the program-wide generator (which the caller seeds).
void FillNoisePixels(uint8_t* bytes, int width, int height, int pitch);

// The blur step of pass `pass` (texture units across): wider for the first passes, then
// back to one reduced-size pixel from the fifth pass on. The screen width sets the scale.
float BlurAmount(int width, int blurResDiv, int pass);

// Where and how large the quad of one light is drawn (the light in view space p):
// inside the view it covers the light's reach, otherwise the whole screen.
struct LightQuad {
  math::Vector3 scale{2.0f, 2.0f, 1.0f};
  math::Vector3 translation{0.0f, 0.0f, 0.0f};
  bool fullScreen = true;
};
LightQuad LightBallQuad(const math::Vector4& viewPosition, float distance, float ssSize, float width, float height);
// Widens a quad to the screen box of the light's ball, whose glow reaches four ball sizes
// from the light (`projection` is the one the light shader rebuilds its rays with). A ball
// larger than the light's reach would otherwise be cut off at the quad's edges; a quad that
// already holds the whole ball is answered unchanged.
LightQuad CoverLightBall(const LightQuad& quad, const math::Vector4& viewPosition, float ballSize,
                         const math::Matrix& projection);

// F6 compiles shaders/deferred_mixer.h again; the noise stays as the first Load made it.
class EffectDeferredMixer : public EffectWithShader {
 public:
  EffectDeferredMixer();

  // Makes and fills "gNoise" at the renderer's size (once per mixer, when a renderer
  // exists), then compiles shaders/deferred_mixer.h.
  void Load() override;
  void Update() override {}
  void Render() override;

  TextureEntry* Noise() const { return noise_; }

 private:
  // The "gNoise" step of Load: creates the texture, seeds the generator, fills the texture.
  void MakeNoise();
  // One `dfmix` child: occlusion, blur, mix and lights.
  void RenderChild(const LayoutElement& child);

  TextureEntry* noise_ = nullptr;
  bool noiseMade_ = false;
};
