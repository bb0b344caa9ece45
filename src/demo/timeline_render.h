// demo/timeline_render: the timeline's render-pass steps on the renderer's
// target pool (binding, clears, double-buffer swaps, back-buffer restore).
#pragma once

class Renderer;

// Fills the render-pass hooks of the timeline with the given renderer's pool.
void InstallTimelineRenderHooks(Renderer& renderer);
// Empties them again (the renderer is going away).
void RemoveTimelineRenderHooks();
