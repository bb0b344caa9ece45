// render/fullscreen_pass: the parameter names shared by effect files, and the rule for
// drawing a full-screen pass through a Shader.
//
// A full-screen pass draws the plane mesh, whose vertices are already in clip space:
// the fixed-function world, view and projection transforms and g_mWorldViewProjection
// are identity, the technique is begun, inputs are bound and committed, the plane is
// drawn, and the technique is ended.
#pragma once

#include <functional>
#include <string>

#include "platform/gfx/device.h"
#include "render/shader.h"

// Parameter names that several effect files declare and several callers set.
namespace shader_params {
constexpr const char* kWorldViewProjection = "g_mWorldViewProjection";  // float4x4, row vectors
constexpr const char* kWorld = "g_mWorld";                              // float4x4
constexpr const char* kView = "g_mView";                                // float4x4
constexpr const char* kProj = "g_mProj";                                // float4x4
constexpr const char* kWindowWidth = "g_windowWidth";                   // float, back-buffer pixels
constexpr const char* kWindowHeight = "g_windowHeight";                 // float
constexpr const char* kTime = "g_time";                                 // float, seconds
constexpr const char* kTexCoordScale = "g_texCoordScale";               // float4
constexpr const char* kTexCoordOfs = "g_texCoordOfs";                   // float4
constexpr const char* kDepth = "g_tDepth";                              // texture, G-buffer depth
constexpr const char* kNormal = "g_tNormal";                            // texture, G-buffer normals
constexpr const char* kDiffuse = "g_tDiffuse";                          // texture, G-buffer diffuse
constexpr const char* kAmbSpec = "g_tAmbSpec";                          // texture, G-buffer ambient/specular
constexpr const char* kMaterialDiffuse = "g_materialDiffuse";           // float4
}  // namespace shader_params

// The fixed-function world, view and projection transforms to identity (the plane is in clip
// space already).
void SetIdentityTransforms(gfx::Device& device);

// Sets the three fixed-function transforms and g_mWorldViewProjection to identity and
// begins `technique`. The caller then binds its inputs and sets its parameters.
void BeginFullScreenPass(gfx::Device& device, Shader& shader, const std::string& technique);

// Commits the parameters, draws the plane with `drawPlane` and ends the technique.
void FinishFullScreenPass(Shader& shader, const std::function<void()>& drawPlane);
