// A generated grid mesh as .x text, for tests and benchmarks that need a large file.
#pragma once

#include <cstdio>
#include <string>

namespace xfile_test {

// An n × n grid of quads (2·n² faces when `triangles`, else n² quads) with
// normals, texture coordinates and one material, as a complete text .x file.
inline std::string GridXText(int n, bool triangles) {
  // n must be at least 1, because the coordinates below are divided by it. The frame's matrix is
  // the identity, so mesh and frame space coincide.
  std::string s = "xof 0303txt 0032\nFrame Grid {\n FrameTransformMatrix {\n  1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,"
                  "0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;;\n }\n Mesh GridMesh {\n";
  char buf[128];
  // n quads in a row need n + 1 points: n = 60 gives 61 * 61 = 3721 vertices.
  const int side = n + 1;
  const int vertices = side * side;
  // A rough estimate that saves reallocations; a longer text still grows the string. The casts
  // keep the products out of int range limits.
  s.reserve(std::size_t(vertices) * 120 + std::size_t(n) * n * 60);
  std::snprintf(buf, sizeof buf, "  %d;\n", vertices);
  s += buf;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // A fixed pattern of heights from 0 to 0.25 * 10 / 11, so equal arguments give equal text.
      // At x = 1, y = 0 it is 0.25 * 7 / 11 = 0.159.
      const float h = 0.25f * float((x * 7 + y * 13) % 11) / 11.0f;
      std::snprintf(buf, sizeof buf, "  %.6f;%.6f;%.6f;%s\n", x / float(n) * 2.0f - 1.0f, h,
                    y / float(n) * 2.0f - 1.0f, (y * side + x + 1 < vertices) ? "," : ";");
      s += buf;
    }
  const int faces = triangles ? 2 * n * n : n * n;
  std::snprintf(buf, sizeof buf, "  %d;\n", faces);
  s += buf;
  // Written once for the mesh and once for its normals, which works because there is one normal
  // per vertex under the same index. `written` restarts on each call and decides where the closing
  // semicolon goes.
  auto faceList = [&]() {
    int written = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // For n = 2 the first cell has a = 0, b = 1, c = 4, d = 3, giving the triangles 0,3,4 and
        // 0,4,1.
        const int a = y * side + x, b = a + 1, c = a + side + 1, d = a + side;
        if (triangles) {
          ++written;
          // A second triangle follows in the same cell, so this line can end with a comma
          // unconditionally.
          std::snprintf(buf, sizeof buf, "  3;%d,%d,%d;,\n", a, d, c);
          s += buf;
          ++written;
          std::snprintf(buf, sizeof buf, "  3;%d,%d,%d;%s\n", a, c, b, written < faces ? "," : ";");
        } else {
          ++written;
          std::snprintf(buf, sizeof buf, "  4;%d,%d,%d,%d;%s\n", a, d, c, b, written < faces ? "," : ";");
        }
        s += buf;
      }
  };
  faceList();
  s += "  MeshNormals {\n";
  std::snprintf(buf, sizeof buf, "   %d;\n", vertices);
  s += buf;
  for (int i = 0; i < vertices; ++i) s += (i + 1 < vertices) ? "   0.0;1.0;0.0;,\n" : "   0.0;1.0;0.0;;\n";
  std::snprintf(buf, sizeof buf, "   %d;\n", faces);
  s += buf;
  faceList();
  s += "  }\n  MeshTextureCoords {\n";
  std::snprintf(buf, sizeof buf, "   %d;\n", vertices);
  s += buf;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      std::snprintf(buf, sizeof buf, "   %.6f;%.6f;%s\n", x / float(n), y / float(n),
                    (y * side + x + 1 < vertices) ? "," : ";");
      s += buf;
    }
  // One index is listed for all the faces; the reader applies the last one listed to the faces
  // after it.
  s += "  }\n  MeshMaterialList {\n   1;\n   1;\n   0;\n   Material {\n    1.0;1.0;1.0;1.0;;\n    0.0;\n"
       "    0.0;0.0;0.0;;\n    0.0;0.0;0.0;;\n   }\n  }\n }\n}\n";
  return s;
}

}  // namespace xfile_test
