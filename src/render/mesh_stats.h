// render/mesh_stats: the six mesh counters of a frame and the running frame counter.
//
// The hierarchy-mesh drawing adds to them, the timeline clears them at the start of every
// update pass, and the overlay prints them. One instance for the program.
#pragma once

#include <cstdint>

struct MeshStatistics {
  int32_t meshesTotal = 0;    // mesh containers that reached the visibility test
  int32_t facesTotal = 0;
  int32_t verticesTotal = 0;
  int32_t meshesDrawn = 0;    // those that passed it and were drawn
  int32_t facesDrawn = 0;
  int32_t verticesDrawn = 0;
};

// The frame's counters.
extern MeshStatistics meshStats;
// Counts moves to a sibling frame while a hierarchy is drawn; the mesh effects set it to 0
// before each mesh (the replacement rules read it).
extern int32_t runningFrameCounter;

// Sets the six counters to 0.
void ClearMeshStatistics();
