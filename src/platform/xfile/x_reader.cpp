// platform/xfile/x_reader: .x files into the mesh model.
//
// Two stages: the token stream becomes a tree of generic data objects (numbers,
// strings, children), then each known template is interpreted from its object.
// Every count is checked against the numbers actually present before anything
// is allocated by it, so a damaged count fails cleanly instead of reading on.
#include "platform/xfile/x_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/os/debug.h"
#include "platform/os/read_file.h"
#include "platform/xfile/mszip.h"
#include "platform/xfile/x_lexer.h"
#include "platform/os/path_resolver.h"

namespace xfile {
namespace {

// Turns the bytes of a .x file into a Scene. The entry point checks the header, inflates a
// compressed body and hands it to the lexer; Parser then gathers the tokens into a flat array of
// objects linked by index, and Builder walks the top-level ones and follows references by name.
// Parsing must be finished before building starts, because a reference may name an object that
// comes later in the file. Names and strings stay views into the body until Builder copies them,
// so the body must outlive both stages. The first failure stops the work, and its message travels
// up through the bool results.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Limits the recursion of both ParseObject and BuildFrame, so deep nesting ends in an error and
// not in an exhausted stack. Level 128 is still accepted, 129 is not.
constexpr int kMaxDepth = 128;

// ---- generic data objects -----------------------------------------------------------------

struct DataObject {
  std::string_view type;       // template name; empty for a reference
  std::string_view name;       // object name, or the referenced name
  bool reference = false;
  // Numbers and strings are kept in two separate lists, each in file order. How they were
  // interleaved in the file is lost, so the templates are read from the order within each list
  // alone.
  std::vector<double> numbers;
  std::vector<std::string_view> strings;
  std::vector<std::uint32_t> children;  // indices into Parser::objects
};

// Builds the object list in one pass with a single token of lookahead. Objects refer to each other
// by index because `objects` grows during parsing, which would leave pointers into it dangling.
class Parser {
 public:
  explicit Parser(Lexer& lexer) : lexer_(lexer) {}

  std::vector<DataObject> objects;
  // Holds real objects only; stray top-level references are parsed but not listed here.
  std::vector<std::uint32_t> topLevel;
  // The keys are views into the lexer's input. References are not entered, so a name found here
  // leads to an object with a body.
  std::unordered_map<std::string_view, std::uint32_t> named;
  std::string error;
  // Sum over the finished objects; Builder derives its work budget from it.
  std::size_t totalNumbers = 0;

  // Returns true only when the input ends between objects. On false, `error` holds the reason and
  // the object list may be half filled.
  bool ParseFile() {
    for (;;) {
      Token t = lexer_.Next();
      switch (t.kind) {
        case TokenKind::End: return true;
        case TokenKind::Error: return Fail(lexer_.Error());
        case TokenKind::Name:
          // The word is special only at this level. Inside an object the same name would be parsed
          // as the type of a child.
          if (t.text == "template") {
            if (!SkipTemplate()) return false;
          } else {
            std::uint32_t index;
            if (!ParseObject(t.text, 0, index)) return false;
            topLevel.push_back(index);
          }
          break;
        case TokenKind::OpenBrace: {  // a stray top-level reference: nothing to do with it
          std::uint32_t index;
          if (!ParseReference(index)) return false;
          break;
        }
        // Numbers, strings, a closing brace or template syntax at this level mean that the braces
        // do not match or the data is damaged.
        default: return Fail("data outside any object");
      }
    }
  }

 private:
  bool Fail(const std::string& why) {
    if (error.empty()) error = lexer_.Line() > 1 ? why + os::Format(" (line %d)", lexer_.Line()) : why;
    return false;
  }

  bool SkipTemplate() {
    int depth = 0;
    for (;;) {
      Token t = lexer_.Next();
      if (t.kind == TokenKind::Error) return Fail(lexer_.Error());
      if (t.kind == TokenKind::End) return Fail("end of file inside a template");
      if (t.kind == TokenKind::OpenBrace) ++depth;
      // The depth rises at each opening brace, so inner braces do not end the template early. For
      // `{ { } }` it goes 1, 2, 1, 0 and the last brace returns.
      if (t.kind == TokenKind::CloseBrace && --depth <= 0) return true;
    }
  }

  // Expects the opening brace to be consumed already. The first name inside becomes the target and
  // further tokens up to the closing brace are ignored, such as a second name. Whether the target
  // exists is settled later by Builder::Resolve.
  bool ParseReference(std::uint32_t& index) {
    DataObject ref;
    ref.reference = true;
    for (;;) {
      Token t = lexer_.Next();
      if (t.kind == TokenKind::Error) return Fail(lexer_.Error());
      if (t.kind == TokenKind::End) return Fail("end of file inside a reference");
      if (t.kind == TokenKind::CloseBrace) break;
      if (t.kind == TokenKind::Name && ref.name.empty()) ref.name = t.text;
    }
    index = static_cast<std::uint32_t>(objects.size());
    objects.push_back(std::move(ref));
    return true;
  }

  // Expects the type name to be consumed already and reads an optional name, the braces and all
  // that lies between them. `index` is set only on success.
  bool ParseObject(std::string_view type, int depth, std::uint32_t& index) {
    if (depth > kMaxDepth) return Fail("objects nested too deeply");
    // Built as a local and moved into `objects` at the closing brace, so children parsed by the
    // recursion can grow that vector without disturbing this object.
    DataObject obj;
    obj.type = type;
    Token t = lexer_.Next();
    if (t.kind == TokenKind::Name) {
      obj.name = t.text;
      t = lexer_.Next();
    }
    if (t.kind == TokenKind::Error) return Fail(lexer_.Error());
    if (t.kind != TokenKind::OpenBrace) return Fail("expected '{' after " + std::string(type));
    for (;;) {
      t = lexer_.Next();
      switch (t.kind) {
        case TokenKind::Integer:
        case TokenKind::Float: obj.numbers.push_back(t.number); break;
        case TokenKind::String: obj.strings.push_back(t.text); break;
        // A name inside a body starts a nested object, since references come in braces of their
        // own.
        case TokenKind::Name: {
          std::uint32_t child;
          if (!ParseObject(t.text, depth + 1, child)) return false;
          obj.children.push_back(child);
          break;
        }
        case TokenKind::OpenBrace: {
          std::uint32_t child;
          if (!ParseReference(child)) return false;
          obj.children.push_back(child);
          break;
        }
        case TokenKind::CloseBrace: {
          totalNumbers += obj.numbers.size();
          // Children were stored at their own closing braces, so they have lower indices than
          // their parent.
          index = static_cast<std::uint32_t>(objects.size());
          // emplace leaves an existing entry alone: of several objects with one name, the first to
          // close is the one references find. A nested object thus wins over an enclosing object
          // of the same name.
          if (!obj.name.empty()) named.emplace(obj.name, index);
          objects.push_back(std::move(obj));
          return true;
        }
        case TokenKind::Other: break;
        case TokenKind::End: return Fail("end of file inside " + std::string(type));
        case TokenKind::Error: return Fail(lexer_.Error());
      }
    }
  }

  Lexer& lexer_;
};

// ---- reading numbers of one object ---------------------------------------------------------

class Values {
 public:
  // Keeps a reference to the object's number list and not a copy, so the object must outlive the
  // reader. Each reader starts at the first number.
  explicit Values(const DataObject& o) : v_(o.numbers) {}
  std::size_t Left() const { return v_.size() - pos_; }
  // Accepts a number only if it is whole and fits 32 bits, whichever token kind it came from: 3.0
  // passes, while 3.5, -1 and NaN fail. The position moves on even when the value is refused, so
  // callers treat false as final.
  bool Dword(std::uint32_t& out) {
    if (pos_ >= v_.size()) return false;
    const double d = v_[pos_++];
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused before the cast.
    if (!(d >= 0.0 && d <= 4294967295.0) || d != std::floor(d)) return false;
    out = static_cast<std::uint32_t>(d);
    return true;
  }
  bool Float(float& out) {
    if (pos_ >= v_.size()) return false;
    out = static_cast<float>(v_[pos_++]);
    return true;
  }
  // All or nothing: with fewer than n numbers left, neither `out` nor the position changes.
  // Callers that have already compared their count with Left() can therefore ignore the result.
  bool Floats(float* out, std::size_t n) {
    if (Left() < n) return false;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(v_[pos_ + i]);
    pos_ += n;
    return true;
  }

 private:
  const std::vector<double>& v_;
  std::size_t pos_ = 0;
};

// Packs to 0xAARRGGBB although the input order is r, g, b, a. Components are clamped to 0..1 and
// rounded: (1, 0.5, 0, 1) gives 255, 128, 0 and 255, packed as 0xFFFF8000.
std::uint32_t PackColor(const float rgba[4]) {
  auto c = [](float f) {
    f = std::clamp(f, 0.0f, 1.0f);
    return std::uint32_t(std::lround(f * 255.0f));
  };
  return (c(rgba[3]) << 24) | (c(rgba[0]) << 16) | (c(rgba[1]) << 8) | c(rgba[2]);
}

// The rotation of a row-vector matrix (rows already unit length) as a quaternion q
// with RotationQuaternion(q) equal to it.
math::Quaternion QuaternionOfRotation(const float m[3][3]) {
  math::Quaternion q;
  // The trace equals 4w² - 1, so a positive one means w is large enough to divide by. The other
  // branches start from the largest of x, y and z instead, which keeps s away from zero.
  const float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 0.0f) {
    // s is four times w here. For the identity the trace is 3, so s = 4, w = 1 and the differences
    // give x = y = z = 0.
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m[1][2] - m[2][1]) / s, (m[2][0] - m[0][2]) / s, (m[0][1] - m[1][0]) / s, 0.25f * s};
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    // s is four times x here. A half turn about x has the diagonal (1, -1, -1), so s = 2 * sqrt(4)
    // = 4 and x = 1.
    const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
    q = {0.25f * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] - m[2][1]) / s};
  } else if (m[1][1] > m[2][2]) {
    const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
    q = {(m[0][1] + m[1][0]) / s, 0.25f * s, (m[1][2] + m[2][1]) / s, (m[2][0] - m[0][2]) / s};
  } else {
    const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
    q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25f * s, (m[0][1] - m[1][0]) / s};
  }
  return q;
}

// ---- interpreting the templates --------------------------------------------------------------

class Builder {
 public:
  Builder(const Parser& parser, Scene& scene) : p_(parser), scene_(scene) {
    // Every object may be built a few times through references; more than that
    // means references that feed on themselves.
    budget_ = 64 * (parser.totalNumbers + parser.objects.size()) + 65536;
  }

  std::string error;

  bool BuildFile() {
    AnimationSet loose;  // Animation objects outside any set
    // Top-level objects of other types are passed over here. They can still take effect, as a
    // top-level Material does when a mesh's material list refers to it by name.
    for (std::uint32_t i : p_.topLevel) {
      const DataObject& o = p_.objects[i];
      if (o.type == "Frame") {
        if (!BuildFrame(o, -1, 0)) return false;
      } else if (o.type == "Mesh") {
        // A mesh outside any frame gets an unnamed frame of its own, so every mesh
        // hangs in the hierarchy.
        const int f = NewFrame("", -1);
        if (!BuildMeshInto(o, f)) return false;
      } else if (o.type == "AnimTicksPerSecond") {
        Values v(o);
        std::uint32_t ticks;
        if (!v.Dword(ticks)) return Fail(o, "missing tick count");
        // The scene's rate converts seconds to ticks, so a rate of zero would hold every animation
        // at tick 0.
        if (ticks == 0) return Fail(o, "zero ticks per second");
        scene_.ticksPerSecond = ticks;
      } else if (o.type == "AnimationSet") {
        AnimationSet set;
        set.name = o.name;
        if (!BuildAnimationSet(o, set, 0)) return false;
        scene_.animationSets.push_back(std::move(set));
      } else if (o.type == "Animation") {
        Animation a;
        if (!BuildAnimation(o, a, 0)) return false;
        loose.animations.push_back(std::move(a));
      }
    }
    // The loose animations share one unnamed set, placed after the file's own sets. Without any,
    // no empty set is added.
    if (!loose.animations.empty()) scene_.animationSets.push_back(std::move(loose));
    return true;
  }

 private:
  bool Fail(const DataObject& o, const std::string& why) {
    // The first message wins, so it names the innermost object that failed.
    if (error.empty()) {
      error = std::string(o.type);
      if (!o.name.empty()) error += " \"" + std::string(o.name) + "\"";
      error += ": " + why;
    }
    return false;
  }

  bool Spend(const DataObject& o) {
    // The extra 1 makes objects without numbers cost something too; otherwise empty frames
    // referring to each other would never use up the budget.
    const std::size_t cost = o.numbers.size() + 1;
    if (cost > budget_) return Fail(o, "references that repeat without end");
    budget_ -= cost;
    return true;
  }

  // The object a child stands for: itself, or the named object it refers to.
  const DataObject* Resolve(std::uint32_t index) const {
    const DataObject& o = p_.objects[index];
    if (!o.reference) return &o;
    auto it = p_.named.find(o.name);
    // A reference to a missing name gives null, and so does one without a name, because unnamed
    // objects are not in the map. Callers skip null rather than fail.
    if (it == p_.named.end()) return nullptr;
    const DataObject* target = &p_.objects[it->second];
    return target->reference ? nullptr : target;
  }

  // Appends a frame and links it both ways: the parent index in the frame, and the new index in
  // the parent's children or in the root list. A parent must exist before its children are made,
  // which is what keeps parents ahead of children in the scene.
  int NewFrame(std::string_view name, int parent) {
    const int index = static_cast<int>(scene_.frames.size());
    Frame f;
    f.name = name;
    f.parent = parent;
    scene_.frames.push_back(std::move(f));
    if (parent < 0)
      scene_.rootFrames.push_back(index);
    else
      scene_.frames[parent].children.push_back(index);
    return index;
  }

  bool BuildFrame(const DataObject& o, int parent, int depth) {
    if (depth > kMaxDepth) return Fail(o, "frames nested too deeply");
    if (!Spend(o)) return false;
    // Kept as an index because child frames append to `scene_.frames`, which can move the whole
    // vector.
    const int f = NewFrame(o.name, parent);
    for (std::uint32_t c : o.children) {
      // A child given by reference is built again as a full copy under this frame. A frame that
      // refers to itself would go on without end, but the depth limit or the budget stops it.
      const DataObject* child = Resolve(c);
      if (!child) continue;  // a reference to something absent adds nothing
      if (child->type == "FrameTransformMatrix") {
        Values v(*child);
        // Frame::transform keeps its default when no such child exists. With several, the last one
        // read stands.
        if (!v.Floats(&scene_.frames[f].transform.m[0][0], 16)) return Fail(*child, "fewer than 16 numbers");
      } else if (child->type == "Frame") {
        if (!BuildFrame(*child, f, depth + 1)) return false;
      } else if (child->type == "Mesh") {
        if (!BuildMeshInto(*child, f)) return false;
      }
    }
    return true;
  }

  bool BuildMeshInto(const DataObject& o, int frame) {
    if (!Spend(o)) return false;
    Mesh mesh;
    if (!BuildMesh(o, mesh)) return false;
    // The index is taken just before the mesh is appended, so it names the slot the next line
    // fills. Both happen after BuildMesh succeeds, and no frame points at a missing mesh.
    scene_.frames[frame].meshes.push_back(static_cast<int>(scene_.meshes.size()));
    scene_.meshes.push_back(std::move(mesh));
    return true;
  }

  // Reads nFaces polygons of a Mesh or MeshNormals: start offsets and the indices.
  bool ReadFaces(const DataObject& o, Values& v, std::uint32_t limit, std::vector<std::uint32_t>& starts,
                 std::vector<std::uint32_t>& indices, const std::vector<std::uint32_t>* shape) {
    // Callers pass `limit` as the number of vertices or normals an index may address. `shape`
    // holds the face offsets of the mesh when normals are read, and null when the mesh's own faces
    // are.
    std::uint32_t nFaces;
    if (!v.Dword(nFaces)) return Fail(o, "missing face count");
    // Each face takes at least one number, so a count above the numbers left cannot be true. The
    // test comes before the offsets are allocated by that count.
    if (nFaces > v.Left()) return Fail(o, os::Format("face count %u beyond the data", nFaces));
    if (shape && nFaces + 1 != shape->size())
      return Fail(o, os::Format("%u faces where the mesh has %zu", nFaces, shape->size() - 1));
    // One entry more than there are faces, so face f covers starts[f] up to but not including
    // starts[f + 1]. A triangle followed by a quad gives 0, 3, 7.
    starts.resize(std::size_t(nFaces) + 1);
    starts[0] = 0;
    // Only an estimate of four indices per face, capped by the numbers left; larger polygons
    // simply let the vector grow.
    indices.reserve(std::min<std::size_t>(v.Left(), std::size_t(nFaces) * 4));
    for (std::uint32_t f = 0; f < nFaces; ++f) {
      std::uint32_t n;
      if (!v.Dword(n)) return Fail(o, os::Format("face %u: missing index count", f));
      if (n > v.Left()) return Fail(o, os::Format("face %u: index count %u beyond the data", f, n));
      // Normals are given per corner, so every face must have as many of them as it has vertices.
      // BuildMesh relies on this when it walks both index lists with one counter.
      if (shape && n != (*shape)[f + 1] - (*shape)[f])
        return Fail(o, os::Format("face %u has %u indices where the mesh face has %u", f, n,
                                  (*shape)[f + 1] - (*shape)[f]));
      // The fan built later needs three corners to make a triangle.
      if (n < 3) return Fail(o, os::Format("face %u has %u indices", f, n));
      for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t idx;
        if (!v.Dword(idx)) return Fail(o, os::Format("face %u: bad index", f));
        if (idx >= limit) return Fail(o, os::Format("face %u: index %u out of range (%u)", f, idx, limit));
        indices.push_back(idx);
      }
      starts[f + 1] = static_cast<std::uint32_t>(indices.size());
    }
    return true;
  }

  bool ReadMaterial(const DataObject& o, Material& m) {
    Values v(o);
    float face[4], power, spec[3], emis[3];
    // Takes 4 + 1 + 3 + 3 = 11 numbers in file order. The specular and emissive colours come
    // without alpha, which is set to 1 below.
    if (!v.Floats(face, 4) || !v.Float(power) || !v.Floats(spec, 3) || !v.Floats(emis, 3))
      return Fail(o, "fewer than 11 numbers");
    m.diffuse = {face[0], face[1], face[2], face[3]};
    m.power = power;
    m.specular = {spec[0], spec[1], spec[2], 1.0f};
    m.emissive = {emis[0], emis[1], emis[2], 1.0f};
    for (std::uint32_t c : o.children) {
      const DataObject* child = Resolve(c);
      // Both spellings of the template name are accepted, and the first child that carries a
      // string supplies the texture.
      if (child && (child->type == "TextureFilename" || child->type == "TextureFileName") &&
          !child->strings.empty()) {
        m.textureFilename = child->strings[0];
        break;
      }
    }
    return true;
  }

  // Works in a fixed order: positions and faces, the optional children, splitting of vertices,
  // vertex data, triangles, adjacency and last the skin. Later steps use the final vertex count
  // and the chains of copies, so splitting must be complete before them. On failure `mesh` is left
  // half filled and the caller discards it.
  bool BuildMesh(const DataObject& o, Mesh& mesh) {
    mesh.name = o.name;
    Values v(o);
    std::uint32_t nVertices;
    if (!v.Dword(nVertices)) return Fail(o, "missing vertex count");
    // Dividing what is left, and not multiplying the count, keeps a huge count from overflowing.
    // It also guarantees that the read of the positions below succeeds.
    if (nVertices > v.Left() / 3) return Fail(o, os::Format("vertex count %u beyond the data", nVertices));
    std::vector<float> positions(std::size_t(nVertices) * 3);
    v.Floats(positions.data(), positions.size());
    std::vector<std::uint32_t> faceStart, faceIndex;
    if (!ReadFaces(o, v, nVertices, faceStart, faceIndex, nullptr)) return false;
    const std::uint32_t nFaces = static_cast<std::uint32_t>(faceStart.size() - 1);

    // Optional parts.
    std::vector<float> normals;
    std::vector<std::uint32_t> normalIndex;
    std::vector<float> texcoords;
    std::vector<std::uint32_t> colors;
    std::vector<std::uint32_t> faceMaterial;
    const DataObject* header = nullptr;
    // Skin objects are only collected in this loop. Their weights must reach split vertices as
    // well, and those do not exist until all children have been seen.
    std::vector<const DataObject*> skins;
    for (std::uint32_t c : o.children) {
      const DataObject* child = Resolve(c);
      if (!child) continue;
      Values cv(*child);
      if (child->type == "MeshNormals") {
        std::uint32_t n;
        if (!cv.Dword(n)) return Fail(*child, "missing normal count");
        if (n > cv.Left() / 3) return Fail(*child, os::Format("normal count %u beyond the data", n));
        normals.resize(std::size_t(n) * 3);
        cv.Floats(normals.data(), normals.size());
        // A repeated MeshNormals replaces the earlier one: its indices must not be
        // checked against one list and then used with another.
        normalIndex.clear();
        std::vector<std::uint32_t> starts;
        // The normal count is the limit for the indices, and the mesh's own face offsets are the
        // shape they must match. `starts` is dropped afterwards because it equals faceStart.
        if (!ReadFaces(*child, cv, n, starts, normalIndex, &faceStart)) return false;
      } else if (child->type == "MeshTextureCoords") {
        std::uint32_t n;
        if (!cv.Dword(n)) return Fail(*child, "missing coordinate count");
        if (n > cv.Left() / 2) return Fail(*child, os::Format("coordinate count %u beyond the data", n));
        if (n != nVertices)
          return Fail(*child, os::Format("%u coordinates for %u vertices", n, nVertices));
        texcoords.resize(std::size_t(n) * 2);
        cv.Floats(texcoords.data(), texcoords.size());
      } else if (child->type == "MeshVertexColors") {
        std::uint32_t n;
        if (!cv.Dword(n)) return Fail(*child, "missing colour count");
        // Each entry is a vertex index and four colour components, five numbers in all.
        if (n > cv.Left() / 5) return Fail(*child, os::Format("colour count %u beyond the data", n));
        // Vertices the list leaves out stay opaque white, which changes nothing they modulate.
        colors.assign(nVertices, 0xFFFFFFFFu);
        for (std::uint32_t i = 0; i < n; ++i) {
          std::uint32_t index;
          float rgba[4];
          if (!cv.Dword(index) || !cv.Floats(rgba, 4)) return Fail(*child, "bad colour entry");
          if (index >= nVertices)
            return Fail(*child, os::Format("colour for vertex %u out of range (%u)", index, nVertices));
          // Entries may come in any order; a repeated index overwrites the earlier colour.
          colors[index] = PackColor(rgba);
        }
      } else if (child->type == "MeshMaterialList") {
        std::uint32_t nMaterials, nIndexes;
        if (!cv.Dword(nMaterials) || !cv.Dword(nIndexes)) return Fail(*child, "missing counts");
        if (nIndexes > cv.Left()) return Fail(*child, os::Format("face index count %u beyond the data", nIndexes));
        // Faces default to subset 0, which remains when the list has no entries at all.
        faceMaterial.assign(nFaces, 0);
        for (std::uint32_t i = 0; i < nIndexes; ++i) {
          std::uint32_t m;
          if (!cv.Dword(m)) return Fail(*child, "bad face index");
          if (m >= nMaterials)
            return Fail(*child, os::Format("material %u of face %u out of range (%u)", m, i, nMaterials));
          // Entries beyond the last face are still checked against the material count, then
          // ignored.
          if (i < nFaces) faceMaterial[i] = m;
        }
        // A short list applies its last entry to the remaining faces.
        for (std::uint32_t i = nIndexes; i < nFaces && nIndexes > 0; ++i) faceMaterial[i] = faceMaterial[nIndexes - 1];
        // A repeated list replaces the earlier materials along with the face assignments, so the
        // two stay matched.
        mesh.materials.clear();
        for (std::uint32_t mc : child->children) {
          const DataObject* mo = Resolve(mc);
          if (!mo || mo->type != "Material") continue;
          // Materials beyond the declared count are ignored; too few of them is an error below,
          // because a face could then name a material that is not there.
          if (mesh.materials.size() == nMaterials) break;
          Material m;
          if (!ReadMaterial(*mo, m)) return false;
          mesh.materials.push_back(std::move(m));
        }
        if (mesh.materials.size() < nMaterials)
          return Fail(*child, os::Format("%zu materials where %u are declared", mesh.materials.size(), nMaterials));
      } else if (child->type == "XSkinMeshHeader") {
        header = child;
      } else if (child->type == "SkinWeights") {
        skins.push_back(child);
      }
    }

    // Vertices: a file vertex met with a second normal becomes a new vertex,
    // appended after the file's vertices.
    const std::size_t corners = faceIndex.size();
    // For each polygon corner, the vertex it uses after splitting. It runs parallel to faceIndex.
    std::vector<std::uint32_t> cornerVertex(corners);
    std::vector<std::uint32_t> vertexNormal;  // normal index of each vertex (with normals)
    // Holds entries for copies only, so the entry of vertex d is at d - nVertices. dupHead and
    // dupTail hold the ends of each chain by file vertex; keeping the tail makes appending cheap.
    std::vector<std::uint32_t> dupNext;       // chain of copies per file vertex
    std::vector<std::uint32_t> dupHead(normals.empty() ? 0 : nVertices, kNone);
    std::vector<std::uint32_t> dupTail(normals.empty() ? 0 : nVertices, kNone);
    mesh.pointReps.resize(nVertices);
    for (std::uint32_t i = 0; i < nVertices; ++i) mesh.pointReps[i] = i;
    if (normals.empty()) {
      cornerVertex = faceIndex;
    } else {
      vertexNormal.assign(nVertices, kNone);
      for (std::size_t c = 0; c < corners; ++c) {
        const std::uint32_t p = faceIndex[c], n = normalIndex[c];
        // The first normal met claims the original vertex. With 4 file vertices, if vertex 1 is
        // used with normals 0, 5 and 7 in turn, it keeps 0, while new vertices 4 and 5 take
        // normals 5 and 7, both with pointReps 1.
        if (vertexNormal[p] == kNone) vertexNormal[p] = n;
        std::uint32_t vtx = p;
        if (vertexNormal[p] != n) {
          vtx = kNone;
          // Looks for a copy that already has this normal, so corners with the same pair of
          // indices share a vertex. Normals are compared by index: equal vectors stored under two
          // indices still split the vertex.
          for (std::uint32_t d = dupHead[p]; d != kNone; d = dupNext[d - nVertices])
            if (vertexNormal[d] == n) {
              vtx = d;
              break;
            }
          if (vtx == kNone) {
            vtx = static_cast<std::uint32_t>(mesh.pointReps.size());
            // pointReps, vertexNormal and dupNext must grow together, as the new vertex number is
            // the position in the first two and, less nVertices, in the third.
            mesh.pointReps.push_back(p);
            vertexNormal.push_back(n);
            dupNext.push_back(kNone);
            if (dupTail[p] == kNone)
              dupHead[p] = vtx;
            else
              dupNext[dupTail[p] - nVertices] = vtx;
            dupTail[p] = vtx;
          }
        }
        cornerVertex[c] = vtx;
      }
    }
    mesh.vertexCount = static_cast<std::uint32_t>(mesh.pointReps.size());

    // Declaration in the fixed-function order: position, normal, colour, texture coordinates.
    std::uint16_t offset = 0;
    auto add = [&](DeclType type, DeclUsage usage) {
      mesh.declaration.push_back({0, offset, type, 0, usage, 0});
      // Each element starts where the last one ended. With all parts present the offsets are 0,
      // 12, 24 and 28, and the stride is 36 bytes; without colours the texture coordinates move to
      // 24.
      offset = static_cast<std::uint16_t>(offset + DeclTypeSize(type));
    };
    add(DeclType::Float3, DeclUsage::Position);
    std::uint16_t normalOffset = 0, colorOffset = 0, texOffset = 0;
    if (!normals.empty()) {
      normalOffset = offset;
      add(DeclType::Float3, DeclUsage::Normal);
    }
    if (!colors.empty()) {
      colorOffset = offset;
      add(DeclType::Color, DeclUsage::Color);
    }
    if (!texcoords.empty()) {
      texOffset = offset;
      add(DeclType::Float2, DeclUsage::TexCoord);
    }
    mesh.vertexStride = offset;
    // Zero filling gives a defined normal to vertices that no face uses, as these are skipped in
    // the copy below.
    mesh.vertexData.assign(std::size_t(mesh.vertexCount) * offset, 0);
    for (std::uint32_t vtx = 0; vtx < mesh.vertexCount; ++vtx) {
      std::uint8_t* dst = mesh.vertexData.data() + std::size_t(vtx) * offset;
      // Position, colour and texture coordinates come from the file vertex, so copies share them.
      // Only the normal is looked up by the new vertex number.
      const std::uint32_t p = mesh.pointReps[vtx];
      std::memcpy(dst, &positions[std::size_t(p) * 3], 12);
      if (!normals.empty() && vertexNormal[vtx] != kNone)
        std::memcpy(dst + normalOffset, &normals[std::size_t(vertexNormal[vtx]) * 3], 12);
      if (!colors.empty()) std::memcpy(dst + colorOffset, &colors[p], 4);
      if (!texcoords.empty()) std::memcpy(dst + texOffset, &texcoords[std::size_t(p) * 2], 8);
    }

    // Triangles: each polygon as a fan around its first corner.
    std::vector<std::uint32_t> tris;
    tris.reserve(corners * 3);
    mesh.attributes.reserve(corners);
    for (std::uint32_t f = 0; f < nFaces; ++f) {
      const std::uint32_t s = faceStart[f], e = faceStart[f + 1];
      // A polygon with n corners gives n - 2 triangles: a quad with corners 0, 1, 2, 3 becomes (0,
      // 1, 2) and (0, 2, 3). The winding of the file is kept.
      for (std::uint32_t k = s + 1; k + 1 < e; ++k) {
        tris.push_back(cornerVertex[s]);
        tris.push_back(cornerVertex[k]);
        tris.push_back(cornerVertex[k + 1]);
        // One entry per triangle, so every triangle of a polygon inherits its material.
        // Mesh::FaceCount takes its result from the length of this list.
        mesh.attributes.push_back(faceMaterial.empty() ? 0 : faceMaterial[f]);
      }
    }
    // Tests the count after splitting, since the copies are indexed too. At the limit of 65535
    // vertices the highest index is 65534, so 0xFFFF itself does not occur in a 16-bit buffer.
    if (mesh.vertexCount <= 0xFFFF) {
      mesh.indexFormat = IndexFormat::Index16;
      mesh.indexData.resize(tris.size() * 2);
      for (std::size_t i = 0; i < tris.size(); ++i) {
        const std::uint16_t x = static_cast<std::uint16_t>(tris[i]);
        std::memcpy(mesh.indexData.data() + i * 2, &x, 2);
      }
    } else {
      mesh.indexFormat = IndexFormat::Index32;
      mesh.indexData.resize(tris.size() * 4);
      std::memcpy(mesh.indexData.data(), tris.data(), tris.size() * 4);
    }
    // Takes the 32-bit list so that it need not care which index width was chosen.
    ComputeAdjacency(mesh, tris);

    // Skin.
    if (header) {
      Values hv(*header);
      std::uint32_t perVertex, perFace;
      // The range test precedes the narrowing to 16 bits, which would otherwise cut a large value
      // down to a plausible one.
      if (!hv.Dword(perVertex) || !hv.Dword(perFace) || perVertex > 0xFFFF || perFace > 0xFFFF)
        return Fail(*header, "bad header values");
      mesh.maxSkinWeightsPerVertex = static_cast<std::uint16_t>(perVertex);
      mesh.maxSkinWeightsPerFace = static_cast<std::uint16_t>(perFace);
    }
    for (const DataObject* s : skins) {
      if (s->strings.empty()) return Fail(*s, "missing frame name");
      Values sv(*s);
      std::uint32_t n;
      if (!sv.Dword(n)) return Fail(*s, "missing weight count");
      // The numbers are n indices, then n weights, then the 16 of the offset matrix. Two per
      // vertex must be left before the lists are allocated.
      if (n > sv.Left() / 2) return Fail(*s, os::Format("weight count %u beyond the data", n));
      std::vector<std::uint32_t> idx(n);
      std::vector<float> w(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        if (!sv.Dword(idx[i])) return Fail(*s, "bad vertex index");
        if (idx[i] >= nVertices)
          return Fail(*s, os::Format("vertex %u out of range (%u)", idx[i], nVertices));
      }
      // All the weights follow all the indices, so this has to wait for the loop above. The count
      // check has already ensured that n numbers are left.
      sv.Floats(w.data(), n);
      SkinBone bone;
      bone.frameName = s->strings[0];
      if (!sv.Floats(&bone.offset.m[0][0], 16)) return Fail(*s, "offset matrix has fewer than 16 numbers");
      bone.vertices.reserve(n);
      bone.weights.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        bone.vertices.push_back(idx[i]);
        bone.weights.push_back(w[i]);
        if (!dupHead.empty())
          for (std::uint32_t d = dupHead[idx[i]]; d != kNone; d = dupNext[d - nVertices]) {
            bone.vertices.push_back(d);
            bone.weights.push_back(w[i]);
          }
      }
      mesh.bones.push_back(std::move(bone));
    }
    return true;
  }

  // Neighbour of every triangle edge (v0v1, v1v2, v2v0) by shared file vertices,
  // so vertices split for their normals do not cut the surface apart. Edges are
  // bucketed by their lower file vertex (a counting sort), then matched inside
  // each small bucket; edges shared by more than two triangles pair up in
  // triangle order.
  static void ComputeAdjacency(Mesh& mesh, const std::vector<std::uint32_t>& tris) {
    const std::size_t nTris = tris.size() / 3;
    mesh.adjacency.assign(nTris * 3, kNoNeighbour);
    std::uint32_t nPoints = 0;
    // The highest file vertex plus one gives the number of buckets; copies add none because they
    // map back to their file vertex.
    for (std::uint32_t r : mesh.pointReps) nPoints = std::max(nPoints, r + 1);
    struct Edge {
      std::uint32_t high;  // the higher file vertex
      std::uint32_t slot;  // triangle * 3 + edge
    };
    std::vector<std::uint32_t> start(std::size_t(nPoints) + 1, 0);
    auto ends = [&](std::size_t t, int e, std::uint32_t& lo, std::uint32_t& hi) {
      const std::uint32_t a = mesh.pointReps[tris[t * 3 + e]];
      // The modulo closes the triangle: edge 2 runs from corner 2 back to corner 0.
      const std::uint32_t b = mesh.pointReps[tris[t * 3 + (e + 1) % 3]];
      lo = std::min(a, b);
      hi = std::max(a, b);
      return a != b;  // a collapsed edge has no neighbour
    };
    for (std::size_t t = 0; t < nTris; ++t)
      for (int e = 0; e < 3; ++e) {
        std::uint32_t lo, hi;
        // Counts one place higher than the bucket, so that the running sum below turns counts into
        // start offsets. For three buckets holding 2, 0 and 1 edges, the array goes from 0, 2, 0,
        // 1 to 0, 2, 2, 3.
        if (ends(t, e, lo, hi)) ++start[lo + 1];
      }
    for (std::size_t i = 0; i < nPoints; ++i) start[i + 1] += start[i];
    std::vector<Edge> edges(start[nPoints]);
    // A copy that moves forward as edges are placed, while `start` keeps the bucket bounds needed
    // for matching.
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t t = 0; t < nTris; ++t)
      for (int e = 0; e < 3; ++e) {
        std::uint32_t lo, hi;
        if (ends(t, e, lo, hi)) edges[fill[lo]++] = {hi, static_cast<std::uint32_t>(t * 3 + e)};
      }
    for (std::size_t p = 0; p < nPoints; ++p) {
      Edge* first = edges.data() + start[p];
      Edge* last = edges.data() + start[p + 1];
      // Slots are already ascending; a stable sort by the other end groups equal edges.
      if (last - first > 16)
        std::stable_sort(first, last, [](const Edge& x, const Edge& y) { return x.high < y.high; });
      // Each edge still open takes the first later open edge with the same ends. If triangles 0, 1
      // and 2 share one edge, 0 and 1 become neighbours and 2 stays open there.
      for (Edge* x = first; x < last; ++x) {
        if (mesh.adjacency[x->slot] != kNoNeighbour) continue;
        for (Edge* y = x + 1; y < last; ++y) {
          // Only large buckets are sorted, so only in them does a different end mean that no match
          // can follow. Small ones are scanned to the end.
          if (last - first > 16 && y->high != x->high) break;
          // The last test stops a triangle from becoming its own neighbour when two of its edges
          // join the same two file vertices.
          if (y->high != x->high || mesh.adjacency[y->slot] != kNoNeighbour || y->slot / 3 == x->slot / 3) continue;
          mesh.adjacency[x->slot] = y->slot / 3;
          mesh.adjacency[y->slot] = x->slot / 3;
          break;
        }
      }
    }
  }

  bool BuildAnimationSet(const DataObject& o, AnimationSet& set, int depth) {
    if (!Spend(o)) return false;
    for (std::uint32_t c : o.children) {
      const DataObject* child = Resolve(c);
      // Animations may be given by reference as well as inline; other children and unresolved
      // references are passed over.
      if (!child || child->type != "Animation") continue;
      Animation a;
      if (!BuildAnimation(*child, a, depth + 1)) return false;
      set.animations.push_back(std::move(a));
    }
    return true;
  }

  bool BuildAnimation(const DataObject& o, Animation& a, int /*depth*/) {
    if (!Spend(o)) return false;
    a.name = o.name;
    for (std::uint32_t c : o.children) {
      // Looks at the child itself and not at what it resolves to, because here a reference states
      // which frame is animated. The name is kept even if no such frame exists in the file, and
      // the first one given wins.
      const DataObject& raw = p_.objects[c];
      if (raw.reference) {
        if (a.frameName.empty()) a.frameName = raw.name;
        continue;
      }
      if (raw.type == "Frame") {  // an inline frame names the target as well
        if (a.frameName.empty()) a.frameName = raw.name;
      } else if (raw.type == "AnimationKey") {
        // Several key objects append to the same animation, typically one for each track.
        if (!ReadKeys(raw, a)) return false;
      }
    }
    return true;
  }

  bool ReadKeys(const DataObject& o, Animation& a) {
    Values v(o);
    std::uint32_t type, n;
    if (!v.Dword(type) || !v.Dword(n)) return Fail(o, "missing key type or count");
    // Values per key, indexed by key type: rotation, scale, translation, the rejected type 3, and
    // matrix.
    static const std::uint32_t kValues[5] = {4, 3, 3, 0, 16};
    if (type > 4 || type == 3) return Fail(o, os::Format("unknown key type %u", type));
    const std::uint32_t want = kValues[type];
    // Each key also stores its time and its own value count, hence the + 2. Ten matrix keys need
    // 10 * 18 = 180 numbers.
    if (n > v.Left() / (want + 2)) return Fail(o, os::Format("key count %u beyond the data", n));
    for (std::uint32_t k = 0; k < n; ++k) {
      std::uint32_t time, count;
      float f[16];
      if (!v.Dword(time) || !v.Dword(count)) return Fail(o, os::Format("key %u: bad time or size", k));
      // The stated size must match the type, or the following keys would be read from the wrong
      // position.
      if (count != want) return Fail(o, os::Format("key %u has %u values where %u belong", k, count, want));
      if (!v.Floats(f, want)) return Fail(o, os::Format("key %u: missing values", k));
      switch (type) {
        // Moves w from the front to the back; the values themselves are unchanged.
        case 0: a.rotationKeys.push_back({time, {f[1], f[2], f[3], f[0]}}); break;
        case 1: a.scaleKeys.push_back({time, {f[0], f[1], f[2]}}); break;
        case 2: a.translationKeys.push_back({time, {f[0], f[1], f[2]}}); break;
        case 4: {
          // Matrix = Scaling × Rotation × Translation. Rotation keys of files are the
          // conjugate of the quaternion their matrix uses, so store it that way too.
          float r[3][3];
          float s[3];
          for (int i = 0; i < 3; ++i) {
            // The scale of an axis is the length of its row, since scaling comes first with row
            // vectors. The fourth column is not used.
            s[i] = std::sqrt(f[i * 4] * f[i * 4] + f[i * 4 + 1] * f[i * 4 + 1] + f[i * 4 + 2] * f[i * 4 + 2]);
            // A row of zero length has no direction, so the identity row stands in for it and the
            // division by zero is avoided.
            for (int j = 0; j < 3; ++j) r[i][j] = s[i] > 0.0f ? f[i * 4 + j] / s[i] : (i == j ? 1.0f : 0.0f);
          }
          const float det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                            r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                            r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
          if (det < 0.0f) {  // a mirror: fold it into the x scale
            s[0] = -s[0];
            // A quaternion cannot express a mirror, so one row is turned around to make the
            // determinant positive. For the diagonal (-2, 3, 4) the lengths are 2, 3, 4; the scale
            // becomes (-2, 3, 4) and the rotation the identity.
            for (int j = 0; j < 3; ++j) r[0][j] = -r[0][j];
          }
          const math::Quaternion q = QuaternionOfRotation(r);
          // All three tracks get a key at the same time, so they stay equally long when a file has
          // matrix keys only.
          a.scaleKeys.push_back({time, {s[0], s[1], s[2]}});
          a.rotationKeys.push_back({time, {-q.x, -q.y, -q.z, q.w}});
          a.translationKeys.push_back({time, {f[12], f[13], f[14]}});
          break;
        }
      }
    }
    return true;
  }

  const Parser& p_;
  Scene& scene_;
  std::size_t budget_;
};

}  // namespace

// Reports failure through `error` in the result and the debug output. `sourceName` serves only
// that message.
ReadResult ReadXFile(std::span<const std::uint8_t> bytes, std::string_view sourceName) {
  ReadResult result;
  auto fail = [&](const std::string& why) {
    // Builder writes straight into the result's scene, so a failure midway would otherwise return
    // half a scene beside the error.
    result.scene = Scene();
    result.error = why;
    os::DebugPrintf("x file \"%.*s\": %s\n", int(sourceName.size()), sourceName.data(), why.c_str());
    return result;
  };
  // The header is 16 bytes in four fields of four. The second one, bytes 4 to 7, is not examined;
  // format and float size follow at 8 and 12.
  if (bytes.size() < 16 || std::memcmp(bytes.data(), "xof ", 4) != 0) return fail("not a .x file");
  const std::string_view format(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
  const std::string_view floats(reinterpret_cast<const char*>(bytes.data()) + 12, 4);
  bool binary, compressed;
  if (format == "txt ") {
    binary = false, compressed = false;
  } else if (format == "bin ") {
    binary = true, compressed = false;
  } else if (format == "tzip") {
    binary = false, compressed = true;
  } else if (format == "bzip") {
    binary = true, compressed = true;
  } else {
    return fail("unknown .x format \"" + std::string(format) + "\"");
  }
  if (floats != "0032" && floats != "0064") return fail("unknown float size \"" + std::string(floats) + "\"");
  const bool doubles = floats == "0064";

  std::span<const std::uint8_t> body = bytes.subspan(16);
  std::vector<std::uint8_t> inflated;
  if (compressed) {
    // A compressed body begins with its unpacked size, four bytes with the lowest first, ahead of
    // the packed data.
    if (body.size() < 4) return fail("compressed file without its size");
    const std::uint32_t total = std::uint32_t(body[0]) | (std::uint32_t(body[1]) << 8) |
                                (std::uint32_t(body[2]) << 16) | (std::uint32_t(body[3]) << 24);
    std::string why;
    if (!MsZipDecompress(body.subspan(4), total, inflated, why)) return fail(why);
    // The stated size counts the 16-byte header; writers that leave it out are read too.
    if (inflated.size() + 16 != total && inflated.size() != total)
      return fail(os::Format("compressed data ends after %zu of %u bytes", inflated.size() + 16, total));
    // Only a view: `inflated` is declared outside the block because lexer, parser and builder go
    // on reading from it until the end.
    body = inflated;
  }

  Lexer lexer(body, binary, doubles);
  Parser parser(lexer);
  if (!parser.ParseFile()) return fail(parser.error);
  // Builder keeps references to the parser and to the scene, so both must live until BuildFile
  // returns. The scene owns copies of its strings and does not depend on the body afterwards.
  Builder builder(parser, result.scene);
  if (!builder.BuildFile()) return fail(builder.error);
  return result;
}

ReadResult ReadXFileFromPath(const std::string& path) {
  // Read whole in large blocks; a directory, a device or an unreadable file
  // is reported, never thrown.
  std::vector<std::uint8_t> bytes;
  std::string why;
  // The resolved path is used for opening only; the messages, including those of ReadXFile, show
  // the path as the caller gave it.
  if (!os::ReadWholeFile(os::ResolveDataPath(path), bytes, &why)) {
    ReadResult result;
    result.error = "cannot read the file: " + why;
    os::DebugPrintf("x file \"%s\": %s\n", path.c_str(), result.error.c_str());
    return result;
  }
  return ReadXFile(bytes, path);
}

}  // namespace xfile
