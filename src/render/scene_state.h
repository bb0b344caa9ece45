// render/scene_state: the per-frame scene camera, scene offset and scene light list.
//
// The camera, offset and light effects write them while they render; the mesh effects, the
// deferred lighting and the games read them later in the same frame. The timeline's update
// pass empties all three before any effect of the frame runs (ResetSceneState), so a state
// effect acts only while its entry is active and only on effects placed after it.
#pragma once

#include <vector>

#include "platform/math/math.h"

// The eye, the point looked at, the up vector and the vertical field of view.
struct SceneCamera {
  math::Vector3 eye;
  math::Vector3 lookAt;
  math::Vector3 up;
  float fov = 0.0f;  // in units of pi radians (0.25 = 45 degrees)

  // LookAtLH(eye, lookAt, up); degenerate while the state is all zeros (no camera ran).
  math::Matrix ViewMatrix() const;
  // fov x 3.1415927.
  float FovRadians() const;
  // PerspectiveFovLH(FovRadians(), aspect, near 1, far 10000): the projection every scene
  // pass draws with (the G-buffer depth is view z / 10000 against this far plane).
  math::Matrix ProjectionMatrix(float aspect) const;
};

// The near and far planes of the scene projection.
constexpr float kSceneNear = 1.0f;
constexpr float kSceneFar = 10000.0f;

// One point light of the frame (13 floats, in this order).
struct SceneLight {
  math::Vector4 position;  // world space, w = 1
  math::Vector4 color;     // r, g, b, a
  float intensity = 0.0f;
  float distance = 0.0f;   // reach of the light
  float ss_size = 0.0f;
  float lightball_size = 0.0f;
  float lightball_sharpness = 0.0f;
};

// The frame's camera (all zeros after the reset).
extern SceneCamera sceneCamera;
// Translation added to meshes and lights placed after the offset effects (x, y, z used).
extern math::Vector4 sceneOffset;
// The frame's lights in the order the light effects appended them.
extern std::vector<SceneLight> sceneLights;

// Camera and offset to zeros, light list emptied (its storage kept, so a steady frame does
// not allocate).
void ResetSceneState();
