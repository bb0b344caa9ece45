// platform/text/outline_tessellator: GLU tessellation of outlines.
#include "platform/text/outline_tessellator.h"

#include <GL/glu.h>

#include <array>
#include <deque>
#include <map>
#include <unordered_map>

namespace text {

namespace {

using Point = std::array<double, 3>;

// What the callbacks of one tessellation pass share.
struct Pass {
  std::deque<Point> points;          // every vertex handed to or made by GLU (stable addresses)
  std::vector<const Point*> current; // vertices of the primitive being emitted
  std::vector<std::vector<const Point*>> primitives;
  GLenum error = 0;

  // The returned address is the vertex's identity: GLU hands it back to VertexCb, and the second
  // pass looks it up in a map. It stays valid as long as the Pass lives.
  const Point* Add(double x, double y) {
    points.push_back({x, y, 0.0});
    return &points.back();
  }
};

// The primitive type can be ignored: boundary-only output is line loops, and the other pass emits
// separate triangles.
void BeginCb(GLenum, void* data) { static_cast<Pass*>(data)->current.clear(); }
void VertexCb(void* vertex, void* data) { static_cast<Pass*>(data)->current.push_back(static_cast<const Point*>(vertex)); }
void EndCb(void* data) {
  auto* p = static_cast<Pass*>(data);
  // Copied, because the next BeginCb clears `current`.
  p->primitives.push_back(p->current);
}
void EdgeFlagCb(GLboolean, void*) {}  // its presence alone keeps the output to plain triangles
// GLU asks for a new vertex where edges cross or points merge. It is stored in the same Pass, so
// it outlives the tessellator like the input points.
void CombineCb(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data) {
  *out = const_cast<Point*>(static_cast<Pass*>(data)->Add(coords[0], coords[1]));
}
void ErrorCb(GLenum error, void* data) { static_cast<Pass*>(data)->error = error; }

// Runs GLU over the given loops.
bool Run(const std::vector<std::vector<const Point*>>& loops, bool boundaryOnly, GLdouble winding, Pass* pass,
         std::string* error) {
  GLUtesselator* tess = gluNewTess();
  if (!tess) {
    if (error) *error = "the tessellator could not be created";
    return false;
  }
  // The _DATA callbacks receive the pointer given to gluTessBeginPolygon, which is how they reach
  // `pass` without globals.
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&BeginCb));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&VertexCb));
  gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&EndCb));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&CombineCb));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&ErrorCb));
  if (!boundaryOnly) gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&EdgeFlagCb));
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, winding);
  gluTessProperty(tess, GLU_TESS_BOUNDARY_ONLY, boundaryOnly ? GL_TRUE : GL_FALSE);
  // A fixed +z normal stops GLU from deriving one from the points, so the winding of the output is
  // always judged from the same side.
  gluTessNormal(tess, 0.0, 0.0, 1.0);
  gluTessBeginPolygon(tess, pass);
  for (const auto& loop : loops) {
    gluTessBeginContour(tess);
    // Each point is passed twice: as the coordinates to read and as the pointer VertexCb gets
    // back.
    for (const Point* p : loop) gluTessVertex(tess, const_cast<GLdouble*>(p->data()), const_cast<Point*>(p));
    gluTessEndContour(tess);
  }
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);
  // All callbacks have run once gluTessEndPolygon returns, so `error` is final here. If several
  // were reported, it holds the last one.
  if (pass->error != 0) {
    if (error) {
      const GLubyte* s = gluErrorString(pass->error);
      *error = std::string("tessellation failed: ") + (s ? reinterpret_cast<const char*>(s) : "unknown error");
    }
    return false;
  }
  return true;
}

}  // namespace

// Shoelace sum over the edges, including the one from last vertex to first. The unit square (0,0),
// (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2. An empty loop gives 0 and never reaches the modulo.
double LoopArea2(const std::vector<math::Vector2>& v, const std::vector<uint32_t>& loop) {
  double a = 0.0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const math::Vector2& p = v[loop[i]];
    const math::Vector2& q = v[loop[(i + 1) % loop.size()]];
    a += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
  }
  return a;
}

bool TessellateOutline(const Outline& outline, Tessellation* out, std::string* error) {
  *out = {};
  // Pass 1: the boundary of the filled area.
  Pass first;
  std::vector<std::vector<const Point*>> input;
  for (const auto& contour : outline.contours) {
    // Fewer than three points enclose no area.
    if (contour.size() < 3) continue;
    auto& loop = input.emplace_back();
    for (const math::Vector2& p : contour) loop.push_back(first.Add(p.x, p.y));
  }
  if (input.empty()) return true;
  // Under the non-zero rule, overlapping contours of the same direction fuse, while an opposite
  // one inside cancels to zero and leaves a hole.
  if (!Run(input, true, GLU_TESS_WINDING_NONZERO, &first, error)) return false;

  // Number the boundary vertices; equal positions are one vertex.
  std::map<std::pair<double, double>, uint32_t> index;
  std::vector<std::vector<const Point*>> loops;
  Pass second;
  std::vector<const Point*> secondOf;                     // vertex index -> point of pass 2
  std::unordered_map<const Point*, uint32_t> secondIndex;  // and back
  for (const auto& prim : first.primitives) {
    std::vector<uint32_t> loop;
    for (const Point* p : prim) {
      // Positions match only when both doubles are exactly equal. The size is read before the
      // vertex is appended, so a fresh position gets the next free index and a repeated one keeps
      // its first.
      auto [it, fresh] = index.try_emplace({(*p)[0], (*p)[1]}, static_cast<uint32_t>(out->vertices.size()));
      if (fresh) {
        out->vertices.push_back({static_cast<float>((*p)[0]), static_cast<float>((*p)[1])});
        // Pass 2 gets one point per distinct position, so a pointer maps to exactly one vertex
        // index.
        const Point* q = second.Add((*p)[0], (*p)[1]);
        secondOf.push_back(q);
        secondIndex[q] = it->second;
      }
      // Repeated neighbours would be edges of no length. Indices 4, 4, 7, 9, 4 become 4, 7, 9, the
      // closing 4 being dropped after the loop.
      if (loop.empty() || loop.back() != it->second) loop.push_back(it->second);
    }
    while (loop.size() > 1 && loop.front() == loop.back()) loop.pop_back();
    if (loop.size() < 3) continue;
    auto& again = loops.emplace_back();
    // Must come before the move below, which empties `loop`. Both lists keep the same order, so
    // the boundaries match the edges given to pass 2.
    for (uint32_t i : loop) again.push_back(secondOf[i]);
    out->boundaries.push_back(std::move(loop));
  }
  if (loops.empty()) return true;

  // Pass 2: triangles of the loops (already free of overlaps, so the odd rule is exact).
  if (!Run(loops, false, GLU_TESS_WINDING_ODD, &second, error)) return false;
  for (const auto& prim : second.primitives) {
    // Each three vertices are one triangle, and an incomplete group at the end is ignored: 7
    // vertices give two triangles.
    for (size_t t = 0; t + 2 < prim.size(); t += 3) {
      uint32_t tri[3];
      for (int k = 0; k < 3; ++k) {
        auto it = secondIndex.find(prim[t + k]);
        if (it == secondIndex.end()) {  // a vertex GLU made while merging
          // The index is taken from the size before the push below, so these two statements must
          // keep their order.
          it = secondIndex.emplace(prim[t + k], static_cast<uint32_t>(out->vertices.size())).first;
          out->vertices.push_back({static_cast<float>((*prim[t + k])[0]), static_cast<float>((*prim[t + k])[1])});
        }
        tri[k] = it->second;
      }
      // Two equal indices mean a triangle collapsed to a line.
      if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) continue;
      // These references are taken after the last push_back for this triangle, since growing the
      // vector could move its elements.
      const math::Vector2 &a = out->vertices[tri[0]], &b = out->vertices[tri[1]], &c = out->vertices[tri[2]];
      // Twice the signed area, from the stored float positions. For (0,0), (0,1), (1,0) it is 0 *
      // 0 - 1 * 1 = -1, clockwise, so the swap below reverses it.
      double cross = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                     (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
      // A sliver of no area still joins its edges to their neighbours: it stays, as GLU made it.
      if (cross < 0.0) std::swap(tri[1], tri[2]);
      out->triangles.insert(out->triangles.end(), tri, tri + 3);
    }
  }
  return true;
}

}  // namespace text
