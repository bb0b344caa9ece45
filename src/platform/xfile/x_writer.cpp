// platform/xfile/x_writer: Scene to .x bytes.
//
// One emitter serves both encodings: templates are written once with the text
// punctuation; the binary form drops the punctuation and gathers runs of numbers
// into integer and float lists.
#include "platform/xfile/x_writer.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/xfile/mszip.h"

namespace xfile {
namespace {

// Turns a Scene into .x bytes in one forward pass: the template writers walk frames, meshes and
// animation sets and push each value and separator into a shared Emitter, which holds the output
// state. In binary, numbers wait in a pending list until a number of the other kind, a name,
// string or brace, or the final Take flushes them, because a list's count precedes its values. In
// text, the same calls append to a string and track line starts for indentation. Begin and End
// must pair up and Take comes last; WriteXFile then adds the header and, if asked, compresses the
// body.
class Emitter {
 public:
  Emitter(bool binary, bool doubles) : binary_(binary), doubles_(doubles) {}

  void Begin(std::string_view type, std::string_view name) {
    if (binary_) {
      // Pending numbers belong to the enclosing template, so they must reach the output before the
      // new template's name token.
      Flush();
      Name(type);
      if (!name.empty()) Name(name);
      Word(10);
    } else {
      Indent();
      out_ += type;
      if (!name.empty()) {
        out_ += ' ';
        out_ += name;
      }
      out_ += " {\n";
      ++depth_;
      lineStart_ = true;
    }
  }
  void End() {
    if (binary_) {
      Flush();
      Word(11);
    } else {
      // Closes an unfinished line first, so the brace stands on a line of its own at the outer
      // depth.
      if (!lineStart_) out_ += '\n';
      --depth_;
      Indent();
      out_ += "}\n";
      lineStart_ = true;
    }
  }
  // A reference is a brace pair around a bare name; having no type name in front is what sets it
  // apart from a nested template.
  void Ref(std::string_view name) {
    if (binary_) {
      Flush();
      Word(10);
      Name(name);
      Word(11);
    } else {
      Indent();
      out_ += "{ ";
      out_ += name;
      out_ += " }\n";
      lineStart_ = true;
    }
  }
  void Int(std::uint32_t v) {
    if (binary_) {
      // The flush must come before the flag changes, since Flush picks the list token from
      // listFloats_. Integers from neighbouring members share one list: a face count and the faces
      // after it become a single run.
      if (listFloats_) Flush();
      listFloats_ = false;
      Dword(v, pending_);
      ++pendingCount_;
    } else {
      Indent();
      char buf[16];
      std::snprintf(buf, sizeof buf, "%u", v);
      out_ += buf;
    }
  }
  void Float(float v) {
    if (binary_) {
      if (!listFloats_ && pendingCount_ > 0) Flush();
      listFloats_ = true;
      // Widening to double happens only here; the header written by WriteXFile must then say 0064
      // so that the value width matches.
      if (doubles_) {
        const double d = v;
        Raw(&d, 8, pending_);
      } else {
        Raw(&v, 4, pending_);
      }
      ++pendingCount_;
    } else {
      Indent();
      // The shortest text that reads back as the same float.
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf - 1, v);
      *r.ptr = '\0';
      out_ += buf;
      // A whole number such as 1 prints as "1" and gets ".0" to stay recognisable as a float. Text
      // with a point or exponent is left alone, and the 'n' catches "inf" and "nan".
      if (!std::strpbrk(buf, ".eEn")) out_ += ".0";
    }
  }
  void String(std::string_view s) {
    if (binary_) {
      Flush();
      Word(2);
      Dword(static_cast<std::uint32_t>(s.size()), bytes_);
      bytes_.insert(bytes_.end(), s.begin(), s.end());
      // The terminating separator as a WORD token, the form readers commonly expect.
      Word(20);
    } else {
      Indent();
      out_ += '"';
      out_ += s;
      out_ += "\";";
    }
  }
  // Text punctuation (';' ',' or a line end); nothing in binary.
  void P(std::string_view text) {
    if (binary_) return;
    out_ += text;
    // Only a trailing newline arms the indent, so values after ";" or "," continue on the same
    // line.
    lineStart_ = !text.empty() && text.back() == '\n';
  }

  // Flushes the last number run, which no later token would push out. The binary buffer is moved
  // away, so the emitter is finished after this call.
  std::vector<std::uint8_t> Take() {
    Flush();
    if (binary_) return std::move(bytes_);
    return std::vector<std::uint8_t>(out_.begin(), out_.end());
  }

 private:
  void Indent() {
    if (!lineStart_) return;
    out_.append(std::size_t(depth_), ' ');
    lineStart_ = false;
  }
  static void Raw(const void* p, std::size_t n, std::vector<std::uint8_t>& to) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    to.insert(to.end(), b, b + n);
  }
  // Shifts the low byte out first whatever the host order, so 16 becomes 10 00 00 00. The target
  // is a parameter because list values go to pending_ while counts and lengths go straight to
  // bytes_.
  static void Dword(std::uint32_t v, std::vector<std::uint8_t>& to) {
    for (int i = 0; i < 4; ++i) to.push_back(std::uint8_t(v >> (8 * i)));
  }
  void Word(std::uint16_t v) {
    bytes_.push_back(std::uint8_t(v));
    bytes_.push_back(std::uint8_t(v >> 8));
  }
  void Name(std::string_view s) {
    Word(1);
    Dword(static_cast<std::uint32_t>(s.size()), bytes_);
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  // Writes the list token, the number of values (not bytes), then the values. An empty run writes
  // nothing, which lets callers flush freely.
  void Flush() {
    if (pendingCount_ == 0) return;
    Word(listFloats_ ? 7 : 6);
    Dword(pendingCount_, bytes_);
    bytes_.insert(bytes_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    pendingCount_ = 0;
  }

  bool binary_, doubles_;
  std::string out_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> pending_;
  std::uint32_t pendingCount_ = 0;
  bool listFloats_ = false;
  int depth_ = 0;
  bool lineStart_ = true;
};

// Writes a row of floats as one text array ("a,b,c").
void FloatArray(Emitter& e, const float* f, std::size_t n) {
  // Has no terminator of its own; the caller closes the array with the punctuation its template
  // needs.
  for (std::size_t i = 0; i < n; ++i) {
    if (i) e.P(",");
    e.Float(f[i]);
  }
}

// Separator after element i of n array elements: "," between, ";" after the last.
void ElementEnd(Emitter& e, std::size_t i, std::size_t n) { e.P(i + 1 < n ? ",\n" : ";\n"); }

void WriteMatrix(Emitter& e, const math::Matrix& m) {
  // Reads the matrix as 16 consecutive floats from its first element, row by row. One ";" ends the
  // array and the other ends the matrix member.
  FloatArray(e, &m.m[0][0], 16);
  e.P(";;\n");
}

void WriteMaterial(Emitter& e, const Material& m) {
  e.Begin("Material", "");
  const float face[4] = {m.diffuse.x, m.diffuse.y, m.diffuse.z, m.diffuse.w};
  // Each component ends with ";" and the extra ";" after the loop closes the colour as a whole,
  // giving "1.0;1.0;1.0;1.0;;" for opaque white.
  for (float f : face) e.Float(f), e.P(";");
  e.P(";\n");
  e.Float(m.power);
  e.P(";\n");
  const float spec[3] = {m.specular.x, m.specular.y, m.specular.z};
  for (float f : spec) e.Float(f), e.P(";");
  e.P(";\n");
  const float emis[3] = {m.emissive.x, m.emissive.y, m.emissive.z};
  for (float f : emis) e.Float(f), e.P(";");
  e.P(";\n");
  if (!m.textureFilename.empty()) {
    e.Begin("TextureFilename", "");
    e.String(m.textureFilename);
    e.P("\n");
    e.End();
  }
  e.End();
}

void WriteMesh(Emitter& e, const Mesh& mesh) {
  // File vertices are the ones that represent themselves; the reader puts them first.
  std::uint32_t fileVertices = 0;
  if (mesh.pointReps.size() == mesh.vertexCount) {
    // The highest representative plus one is the file's vertex count. With pointReps {0, 1, 2, 0}
    // the result is 3, and vertex 3 is a copy of vertex 0 that gets no position of its own.
    for (std::uint32_t r : mesh.pointReps) fileVertices = std::max(fileVertices, r + 1);
  } else {
    fileVertices = mesh.vertexCount;
  }
  // Without a full pointReps table each vertex represents itself.
  auto rep = [&](std::uint32_t v) { return mesh.pointReps.size() == mesh.vertexCount ? mesh.pointReps[v] : v; };
  const std::uint32_t nFaces = mesh.FaceCount();

  e.Begin("Mesh", mesh.name);
  e.Int(fileVertices);
  e.P(";\n");
  for (std::uint32_t v = 0; v < fileVertices; ++v) {
    const math::Vector3 p = mesh.Position(v);
    e.Float(p.x), e.P(";"), e.Float(p.y), e.P(";"), e.Float(p.z), e.P(";");
    ElementEnd(e, v, fileVertices);
  }
  // The loop's last element normally ends the array; with no elements the terminator has to be
  // written here.
  if (fileVertices == 0) e.P(";\n");
  // Shared by the position faces and the normal faces. Mapped indices point at file vertices;
  // unmapped ones keep the in-memory numbering.
  auto faces = [&](bool mapped) {
    e.Int(nFaces);
    e.P(";\n");
    for (std::uint32_t f = 0; f < nFaces; ++f) {
      e.Int(3), e.P(";");
      for (int k = 0; k < 3; ++k) {
        if (k) e.P(",");
        const std::uint32_t i = mesh.Index(std::size_t(f) * 3 + k);
        e.Int(mapped ? rep(i) : i);
      }
      e.P(";");
      ElementEnd(e, f, nFaces);
    }
    if (nFaces == 0) e.P(";\n");
  };
  faces(true);

  if (const VertexElement* n = mesh.FindElement(DeclUsage::Normal); n && n->type == DeclType::Float3) {
    e.Begin("MeshNormals", "");
    // Normals are written for all in-memory vertices, copies included, so a position shared by
    // several vertices can keep a different normal for each. That is why the faces below are
    // unmapped.
    e.Int(mesh.vertexCount);
    e.P(";\n");
    for (std::uint32_t v = 0; v < mesh.vertexCount; ++v) {
      const math::Vector4 f = mesh.ReadFloats(*n, v);
      e.Float(f.x), e.P(";"), e.Float(f.y), e.P(";"), e.Float(f.z), e.P(";");
      ElementEnd(e, v, mesh.vertexCount);
    }
    if (mesh.vertexCount == 0) e.P(";\n");
    faces(false);
    e.End();
  }
  if (const VertexElement* t = mesh.FindElement(DeclUsage::TexCoord); t && t->type == DeclType::Float2) {
    e.Begin("MeshTextureCoords", "");
    e.Int(fileVertices);
    e.P(";\n");
    for (std::uint32_t v = 0; v < fileVertices; ++v) {
      const math::Vector4 f = mesh.ReadFloats(*t, v);
      e.Float(f.x), e.P(";"), e.Float(f.y), e.P(";");
      ElementEnd(e, v, fileVertices);
    }
    if (fileVertices == 0) e.P(";\n");
    e.End();
  }
  if (const VertexElement* c = mesh.FindElement(DeclUsage::Color); c && c->type == DeclType::Color) {
    e.Begin("MeshVertexColors", "");
    e.Int(fileVertices);
    e.P(";\n");
    for (std::uint32_t v = 0; v < fileVertices; ++v) {
      // The colour is copied out bytewise because its place in the raw vertex data need not be
      // aligned for a 32-bit read.
      std::uint32_t argb;
      std::memcpy(&argb, mesh.vertexData.data() + std::size_t(v) * mesh.vertexStride + c->offset, 4);
      e.Int(v), e.P(";");
      // Unpacks alpha from the top byte and writes it last: 0x80FF0000 becomes 1, 0, 0 and about
      // 0.502.
      const float rgba[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                             float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
      for (float f : rgba) e.Float(f), e.P(";");
      e.P(";");
      ElementEnd(e, v, fileVertices);
    }
    if (fileVertices == 0) e.P(";\n");
    e.End();
  }
  if (!mesh.materials.empty()) {
    e.Begin("MeshMaterialList", "");
    e.Int(static_cast<std::uint32_t>(mesh.materials.size()));
    e.P(";\n");
    e.Int(nFaces);
    e.P(";\n");
    for (std::uint32_t f = 0; f < nFaces; ++f) {
      // Needs one attribute per face. The value goes out unchanged and the materials follow in
      // vector order, so the numbering stays the same.
      e.Int(mesh.attributes[f]);
      ElementEnd(e, f, nFaces);
    }
    if (nFaces == 0) e.P(";\n");
    for (const Material& m : mesh.materials) WriteMaterial(e, m);
    e.End();
  }
  if (!mesh.bones.empty()) {
    e.Begin("XSkinMeshHeader", "");
    e.Int(mesh.maxSkinWeightsPerVertex), e.P(";\n");
    e.Int(mesh.maxSkinWeightsPerFace), e.P(";\n");
    e.Int(static_cast<std::uint32_t>(mesh.bones.size())), e.P(";\n");
    e.End();
    for (const SkinBone& b : mesh.bones) {
      // Copies of a file vertex come back from the reader by themselves.
      std::vector<std::uint32_t> idx;
      std::vector<float> w;
      // Indices and weights are filtered together to stay parallel. With 3 file vertices, a bone
      // on vertices {0, 2, 3} keeps the entries for 0 and 2.
      for (std::size_t i = 0; i < b.vertices.size(); ++i)
        if (b.vertices[i] < fileVertices) idx.push_back(b.vertices[i]), w.push_back(b.weights[i]);
      e.Begin("SkinWeights", "");
      e.String(b.frameName);
      e.P("\n");
      e.Int(static_cast<std::uint32_t>(idx.size())), e.P(";\n");
      for (std::size_t i = 0; i < idx.size(); ++i) e.Int(idx[i]), ElementEnd(e, i, idx.size());
      for (std::size_t i = 0; i < w.size(); ++i) e.Float(w[i]), ElementEnd(e, i, w.size());
      // Both arrays are empty here, so each needs its own terminator before the matrix.
      if (idx.empty()) e.P(";\n;\n");
      WriteMatrix(e, b.offset);
      e.End();
    }
  }
  e.End();
}

void WriteFrame(Emitter& e, const Scene& scene, int index, int depth) {
  const Frame& f = scene.frames[std::size_t(index)];
  // Bounds the recursion: roots start at depth 0, so levels 0 to 256 are written and deeper frames
  // are left out.
  if (depth > 256) return;
  // The unnamed frame the reader makes for a mesh outside any frame goes back out
  // as that bare mesh.
  if (f.parent < 0 && f.name.empty() && f.children.empty() && f.transform == math::Matrix()) {
    for (int m : f.meshes) WriteMesh(e, scene.meshes[std::size_t(m)]);
    return;
  }
  e.Begin("Frame", f.name);
  e.Begin("FrameTransformMatrix", "");
  WriteMatrix(e, f.transform);
  e.End();
  for (int m : f.meshes) WriteMesh(e, scene.meshes[std::size_t(m)]);
  for (int c : f.children) WriteFrame(e, scene, c, depth + 1);
  e.End();
}

// Used for scale (type 1) and translation (type 2); an empty track produces no template. A last
// key at time 10 with value (1, 2, 3) reads "10;3;1.0,2.0,3.0;;;".
void WriteVectorKeys(Emitter& e, std::uint32_t type, const std::vector<VectorKey>& keys) {
  if (keys.empty()) return;
  e.Begin("AnimationKey", "");
  e.Int(type), e.P(";\n");
  e.Int(static_cast<std::uint32_t>(keys.size())), e.P(";\n");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    e.Int(keys[i].time), e.P(";"), e.Int(3), e.P(";");
    const float f[3] = {keys[i].value.x, keys[i].value.y, keys[i].value.z};
    FloatArray(e, f, 3);
    e.P(";;");
    ElementEnd(e, i, keys.size());
  }
  e.End();
}

void WriteAnimationSet(Emitter& e, const AnimationSet& set) {
  e.Begin("AnimationSet", set.name);
  for (const Animation& a : set.animations) {
    e.Begin("Animation", a.name);
    if (!a.frameName.empty()) e.Ref(a.frameName);
    if (!a.rotationKeys.empty()) {
      e.Begin("AnimationKey", "");
      e.Int(0), e.P(";\n");
      e.Int(static_cast<std::uint32_t>(a.rotationKeys.size())), e.P(";\n");
      for (std::size_t i = 0; i < a.rotationKeys.size(); ++i) {
        const QuaternionKey& k = a.rotationKeys[i];
        e.Int(k.time), e.P(";"), e.Int(4), e.P(";");
        // The file order puts w first, so an identity rotation is written as 1, 0, 0, 0.
        const float f[4] = {k.value.w, k.value.x, k.value.y, k.value.z};
        FloatArray(e, f, 4);
        e.P(";;");
        ElementEnd(e, i, a.rotationKeys.size());
      }
      e.End();
    }
    WriteVectorKeys(e, 1, a.scaleKeys);
    WriteVectorKeys(e, 2, a.translationKeys);
    e.End();
  }
  e.End();
}

}  // namespace

std::vector<std::uint8_t> WriteXFile(const Scene& scene, const WriteOptions& options) {
  const bool binary = options.format == XFormat::Binary || options.format == XFormat::BinaryCompressed;
  const bool compressed = options.format == XFormat::TextCompressed || options.format == XFormat::BinaryCompressed;
  // The doubles option counts only for binary; text output ignores it and keeps the 0032 mark in
  // the header.
  Emitter e(binary, options.doubles && binary);
  // A scene without animation and with the default rate gets no tick template; any other rate is
  // kept even when there are no animation sets.
  if (!scene.animationSets.empty() || scene.ticksPerSecond != kDefaultTicksPerSecond) {
    e.Begin("AnimTicksPerSecond", "");
    e.Int(scene.ticksPerSecond);
    e.P(";\n");
    e.End();
  }
  // Frames go out before the animation sets, so the frames stand ahead of the animations that
  // refer to them by name.
  for (int r : scene.rootFrames) WriteFrame(e, scene, r, 0);
  for (const AnimationSet& s : scene.animationSets) WriteAnimationSet(e, s);
  std::vector<std::uint8_t> body = e.Take();

  const char* format = binary ? (compressed ? "bzip" : "bin ") : (compressed ? "tzip" : "txt ");
  // Three parts of 8, 4 and 4 characters make a 16-byte header, which stays uncompressed in all
  // four formats.
  std::string header = std::string("xof 0303") + format + ((options.doubles && binary) ? "0064" : "0032");
  std::vector<std::uint8_t> file(header.begin(), header.end());
  // Separates the header line from the first template. It is added to the body before compression,
  // so it is packed and counted with the rest.
  if (!binary) body.insert(body.begin(), '\n');
  if (!compressed) {
    file.insert(file.end(), body.begin(), body.end());
    return file;
  }
  // The stored size is the unpacked body plus the 16 header bytes, without these four size bytes:
  // a 1000-byte body gives 1016, stored as F8 03 00 00.
  const std::uint32_t total = static_cast<std::uint32_t>(body.size() + 16);
  for (int i = 0; i < 4; ++i) file.push_back(std::uint8_t(total >> (8 * i)));
  std::vector<std::uint8_t> packed = MsZipCompress(body);
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

bool SaveXFile(const Scene& scene, const std::string& path, const WriteOptions& options) {
  // The whole file is built in memory before the path is opened, because opening truncates what is
  // already there. Binary mode keeps newline bytes from being translated.
  const std::vector<std::uint8_t> bytes = WriteXFile(scene, options);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace xfile
