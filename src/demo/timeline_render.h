// demo/timeline_render: the steps of the timeline's render pass on the
// renderer's target pool (shared scene target, binding, clears, double-buffer
// swaps). Timeline::RenderPass calls them when there is a renderer with a device.
#pragma once

#include "demo/effect.h"

class Renderer;

// Start of the render pass: clears the current target and depth and makes
// sure the shared scene target "rt16b_buffer0" exists.
void BeginRenderPass(Renderer& r);
// Binds the named target at render-target index `index`, made at the
// renderer's size (with its "_prev" twin when double buffered; a target made
// just now starts black, so a double-buffered effect never reads undefined
// pixels).
void BindEntryTarget(Renderer& r, const TargetSpec& target, int index, bool doubleBuffered);
// Clears the bound targets (flag 1: colour to 0, flag 2: depth to 1.0).
void ClearEntryTargets(Renderer& r, int clearFlags);
// After a double-buffered effect drew: swaps the target with its "_prev" twin,
// so what was drawn is found under name + "_prev".
void SwapEntryTargets(Renderer& r, const TargetSpec& target);
