// render/scene_state: the program's scene camera, offset and lights.
#include "render/scene_state.h"

SceneCamera sceneCamera;
math::Vector4 sceneOffset;
std::vector<SceneLight> sceneLights;

math::Matrix SceneCamera::ViewMatrix() const { return math::MatrixLookAtLH(eye, lookAt, up); }

// A fov of 0.25 gives 0.25 x 3.1415927 = about 0.785 radians.
float SceneCamera::FovRadians() const { return fov * 3.1415927f; }

// While fov is still 0 after a reset this projection is unusable too, since its scale is the
// cotangent of half the angle.
math::Matrix SceneCamera::ProjectionMatrix(float aspect) const {
  return math::MatrixPerspectiveFovLH(FovRadians(), aspect, kSceneNear, kSceneFar);
}

void ResetSceneState() {
  sceneCamera = SceneCamera{};
  sceneOffset = math::Vector4{};
  sceneLights.clear();
}
