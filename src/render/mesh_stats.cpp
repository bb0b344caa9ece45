// render/mesh_stats: the program's mesh counters.
#include "render/mesh_stats.h"

MeshStatistics meshStats;
int32_t runningFrameCounter = 0;

void ClearMeshStatistics() { meshStats = MeshStatistics{}; }
