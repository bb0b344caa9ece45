// platform/gfx/recording_device: records calls, keeps state and memory, plays scripted faults.
#include "platform/gfx/recording_device.h"

#include <algorithm>
#include <cstring>

#include "platform/os/debug.h"

namespace gfx {

namespace {
// Keeps a text log of device calls while the inherited front end does the checking and holds the
// resources. A typical public method forwards to DeviceFrontEnd and adds one line; where the line
// shows the outcome, it is written after the front end has answered. Scripted failures wait in a
// map by call name and are used up either in the creation hooks or directly in Reset and the two
// target setters. Device loss is a small state machine: LoseDevice arms it, the next present trips
// it, TestCooperativeLevel counts the polls down and a successful Reset ends it.
std::string Hex(uint32_t v) { return os::Format("0x%08X", v); }
std::string Flt(float v) { return os::Format("%g", v); }
}  // namespace

// Static because it supplies the constructor's default argument, before any device exists. Fields
// not set here keep the defaults of PresentParameters.
PresentParameters RecordingDevice::DefaultParameters() {
  PresentParameters p;
  p.backBufferWidth = 640;
  p.backBufferHeight = 480;
  return p;
}

// The back buffer is made in this constructor because virtual calls made while the base
// constructor runs do not reach this class's overrides, such as DoMakeBackBuffer.
RecordingDevice::RecordingDevice(const PresentParameters& params) : DeviceFrontEnd(params) { MakeBackBuffer(); }

RecordingDevice::~RecordingDevice() = default;

// The surface table also holds texture surfaces, the back buffer and the automatic depth surface,
// so the count goes by kind and leaves those out.
int RecordingDevice::LiveDepthSurfaces() const {
  int n = 0;
  for (const auto& [id, s] : surfaces_)
    if (s.kind == SurfaceKind::Depth) ++n;
  return n;
}

// Plain text matching: "SetTexture" also finds the SetTextureStageState lines, while "SetTexture("
// does not. An empty prefix returns the whole log. The result is a copy and outlives ClearCalls.
std::vector<std::string> RecordingDevice::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& c : calls_)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

// Built from the id alone, with no lookup, so a destroyed texture still prints under its old name.
std::string RecordingDevice::Name(TextureHandle t) const {
  if (!t) return "null";
  return "t" + std::to_string(t.id);
}

// The prefix depends on the surface's entry in the table, so the name must be taken while the
// surface exists. Once it is gone, id 7 prints as "s?7" and no longer as "d7".
std::string RecordingDevice::Name(SurfaceHandle s) const {
  if (!s) return "null";
  auto it = surfaces_.find(s.id);
  if (it == surfaces_.end()) return "s?" + std::to_string(s.id);
  switch (it->second.kind) {
    // A texture's surface prints as the texture, whatever its own id is, so a target line can be
    // matched to the texture's creation line.
    case SurfaceKind::Texture: return Name(TextureHandle{it->second.texture});
    case SurfaceKind::Depth: return "d" + std::to_string(s.id);
    case SurfaceKind::BackBuffer: return "backbuffer";
    case SurfaceKind::AutoDepth: return "autodepth";
  }
  return "?";
}

// The shared empty vector lets a binding that was not set return a reference too. A reference to a
// stored block stays valid when other bindings are added, as map nodes do not move, but its bytes
// change with the next upload to that binding.
const std::vector<uint8_t>& RecordingDevice::UniformBlock(int binding) const {
  static const std::vector<uint8_t> empty;
  auto it = uniformBlocks_.find(binding);
  return it == uniformBlocks_.end() ? empty : it->second;
}

// Returns null for an unknown texture or a level past the last; with 3 levels, 0 to 2 are valid.
// The pointer leads into the device's own storage, so do not keep it after the texture is
// destroyed.
const std::vector<uint8_t>* RecordingDevice::TextureMemory(TextureHandle t, uint32_t level) const {
  auto it = textures_.find(t.id);
  if (it == textures_.end() || level >= it->second.memory.size()) return nullptr;
  return &it->second.memory[level];
}

// Arms the loss but does not start it: until the next Present reaches DoPresent,
// TestCooperativeLevel still answers kOk and uses up no polls.
void RecordingDevice::LoseDevice(int lostPolls) {
  presentLoses_ = true;
  lostPolls_ = lostPolls;
}

// A second call for the same name replaces the pending count instead of adding to it: 2 and then 1
// leaves one failure. The name must match exactly what the code passes to Fails, which is the
// public call's name, not the hook's.
void RecordingDevice::FailNext(const std::string& op, int count, Result result) { failures_[op] = {count, result}; }

// Writes *r just when it returns true, so callers start their result at kOk.
bool RecordingDevice::Fails(const std::string& op, Result* r) {
  auto it = failures_.find(op);
  if (it == failures_.end() || it->second.count <= 0) return false;
  // A count of 2 fails two calls; the third finds 0 and goes through. The spent entry stays in the
  // map and does no harm.
  --it->second.count;
  *r = it->second.result;
  return true;
}

// Takes the line by value and moves it into the log, so a temporary built by the caller is not
// copied.
void RecordingDevice::Record(std::string line) { calls_.push_back(std::move(line)); }

// ---- device life -------------------------------------------------------------------------

Result RecordingDevice::TestCooperativeLevel() {
  // Answered from the loss state here, without asking the front end. After LoseDevice(2) and a
  // Present, two polls give kErrDeviceLost and later ones kErrDeviceNotReset, until a Reset
  // succeeds.
  Result r = kOk;
  if (lost_) {
    if (lostPolls_ > 0) {
      --lostPolls_;
      r = kErrDeviceLost;
    } else {
      r = kErrDeviceNotReset;
    }
  }
  Record("TestCooperativeLevel -> " + std::to_string(r));
  return r;
}

Result RecordingDevice::Reset(const PresentParameters& params) {
  Result r = kOk;
  // A scripted failure returns before the front end sees the call, so its state is unchanged and a
  // lost device stays lost.
  if (Fails("Reset", &r)) {
    Record("Reset -> " + std::to_string(r));
    return r;
  }
  r = DeviceFrontEnd::Reset(params);
  if (Failed(r)) {
    Record("Reset -> " + std::to_string(r));
    return r;
  }
  // Reached after the front end has accepted the reset, so a refused one does not end the loss. A
  // loss that is armed but not yet tripped survives, and the next present still trips it.
  lost_ = false;
  Record(os::Format("Reset(%ux%u, interval %u)", params.backBufferWidth, params.backBufferHeight,
                    params.presentationInterval));
  return kOk;
}

Result RecordingDevice::BeginScene() {
  // Written before the front end answers, so the line looks the same for a refused call; the
  // result is in the return value. EndScene works the same way.
  Record("BeginScene");
  return DeviceFrontEnd::BeginScene();
}

Result RecordingDevice::EndScene() {
  Record("EndScene");
  return DeviceFrontEnd::EndScene();
}

Result RecordingDevice::DoPresent() {
  // The one-time flag becomes the lasting lost_ state, so later presents fail too until Reset
  // clears it.
  if (presentLoses_) {
    presentLoses_ = false;
    lost_ = true;
  }
  return lost_ ? kErrDeviceLost : kOk;
}

Result RecordingDevice::Present() {
  Result r = DeviceFrontEnd::Present();
  // The result is written on success as well, unlike lines that use Outcome, so an exact match on
  // a Present line must include it.
  Record("Present -> " + std::to_string(r));
  return r;
}

// Logs and stops here; the front end is not called.
void RecordingDevice::WaitForGpu() { Record("WaitForGpu"); }

// ---- states ------------------------------------------------------------------------------

void RecordingDevice::SetRenderState(RenderState s, uint32_t v) {
  // Logged before forwarding, so setting a value that is already in force still leaves a line. The
  // state is printed by name and its value in decimal.
  Record(os::Format("SetRenderState(%s, %u)", RenderStateName(s), v));
  DeviceFrontEnd::SetRenderState(s, v);
}

void RecordingDevice::SetTextureStageState(int stage, StageState s, uint32_t v) {
  Record(os::Format("SetTextureStageState(%d, %s, %u)", stage, StageStateName(s), v));
  DeviceFrontEnd::SetTextureStageState(stage, s, v);
}

void RecordingDevice::SetSamplerState(int stage, SamplerState s, uint32_t v) {
  Record(os::Format("SetSamplerState(%d, %s, %u)", stage, SamplerStateName(s), v));
  DeviceFrontEnd::SetSamplerState(stage, s, v);
}

void RecordingDevice::SetTransform(TransformType t, const math::Matrix& m) {
  // The matrix values are left out, so two different matrices for the same transform give
  // identical lines.
  Record(os::Format("SetTransform(%s)", TransformName(t)));
  DeviceFrontEnd::SetTransform(t, m);
}

void RecordingDevice::SetViewport(const Viewport& vp) {
  // The depth range goes through %g, which drops trailing zeros: 0 to 1 prints as "0, 1" and a
  // half as "0.5".
  Record(os::Format("SetViewport(%u, %u, %u, %u, %s, %s)", vp.x, vp.y, vp.width, vp.height, Flt(vp.minZ).c_str(),
                    Flt(vp.maxZ).c_str()));
  DeviceFrontEnd::SetViewport(vp);
}

void RecordingDevice::SetScissorRect(const Rect& r) {
  // Prints edges where SetViewport prints sizes: a 100x50 area at (10, 20) reads "10, 20, 110,
  // 70".
  Record(os::Format("SetScissorRect(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom));
  DeviceFrontEnd::SetScissorRect(r);
}

// Log only, nothing is forwarded or stored; enable prints as 1 or 0.
void RecordingDevice::LightEnable(int index, bool enable) { Record(os::Format("LightEnable(%d, %d)", index, enable)); }

// Also log only. The line holds the four diffuse components, so materials that differ elsewhere
// look alike in it.
void RecordingDevice::SetMaterial(const Material& m) {
  Record(os::Format("SetMaterial(%s, %s, %s, %s)", Flt(m.diffuse[0]).c_str(), Flt(m.diffuse[1]).c_str(),
                    Flt(m.diffuse[2]).c_str(), Flt(m.diffuse[3]).c_str()));
}

// ---- textures and surfaces ---------------------------------------------------------------

Result RecordingDevice::DoCreateTexture(uint32_t, const TextureDesc&) {
  Result r = kOk;
  // The return value can be ignored, because r stays kOk unless a failure was pending. The result
  // travels back through the front end to CreateTexture, which writes the line.
  Fails("CreateTexture", &r);
  return r;
}

Result RecordingDevice::DoCreateDepthSurface(uint32_t, uint32_t, uint32_t) {
  Result r = kOk;
  // The key is the name of the public call, CreateDepthStencilSurface, and not that of this hook.
  Fails("CreateDepthStencilSurface", &r);
  return r;
}

Result RecordingDevice::CreateTexture(const TextureDesc& d, TextureHandle* out) {
  std::string what = os::Format("CreateTexture(%ux%u, levels %u, usage %u, %s, pool %u)", d.width, d.height,
                                d.levels, d.usage, FormatName(d.format), static_cast<uint32_t>(d.pool));
  Result r = DeviceFrontEnd::CreateTexture(d, out);
  // *out is read on success alone, so a failed creation prints the result code and does not depend
  // on what the handle holds.
  Record(what + " -> " + (Failed(r) ? std::to_string(r) : Name(*out)));
  return r;
}

void RecordingDevice::DestroyTexture(TextureHandle tex) {
  // A null handle leaves no line, so harmless destroy calls do not clutter the log.
  if (!tex) return;
  Record("DestroyTexture(" + Name(tex) + ")");
  DeviceFrontEnd::DestroyTexture(tex);
}

Result RecordingDevice::LockRect(TextureHandle tex, uint32_t level, LockedRect* out, uint32_t flags) {
  Result r = DeviceFrontEnd::LockRect(tex, level, out, flags);
  // A failed lock prints "invalid" in place of a result code, and leaves out the level and flags.
  Record(Failed(r) ? "LockRect(" + Name(tex) + ") -> invalid"
                   : os::Format("LockRect(%s, %u, %u)", Name(tex).c_str(), level, flags));
  return r;
}

Result RecordingDevice::UnlockRect(TextureHandle tex, uint32_t level) {
  Result r = DeviceFrontEnd::UnlockRect(tex, level);
  Record(os::Format("UnlockRect(%s, %u)", Name(tex).c_str(), level) + Outcome(r));
  return r;
}

void RecordingDevice::GenerateMipSubLevels(TextureHandle tex) {
  Record("GenerateMipSubLevels(" + Name(tex) + ")");
  DeviceFrontEnd::GenerateMipSubLevels(tex);
}

Result RecordingDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                                  SurfaceHandle* out) {
  Result r = DeviceFrontEnd::CreateDepthStencilSurface(width, height, format, out);
  // Must follow the front end call: Name looks the new surface up, and before it is registered the
  // line could not show its "d" name.
  Record(os::Format("CreateDepthStencilSurface(%ux%u, %s) -> ", width, height, FormatName(format)) +
         (Failed(r) ? std::to_string(r) : Name(*out)));
  return r;
}

void RecordingDevice::DestroySurface(SurfaceHandle s) {
  const SurfaceRec* rec = FindSurface(s);
  // Only depth surfaces made by the caller are destroyed here. A texture's surface, the back
  // buffer, the automatic depth surface or an unknown handle is ignored, with no line and no
  // forwarding.
  if (!rec || rec->kind != SurfaceKind::Depth) return;
  // Recorded before the destruction, while the table entry that gives the "d" name is still there.
  Record("DestroySurface(" + Name(s) + ")");
  DeviceFrontEnd::DestroySurface(s);
}

// ---- targets -----------------------------------------------------------------------------

Result RecordingDevice::SetRenderTarget(int index, SurfaceHandle s) {
  std::string line = os::Format("SetRenderTarget(%d, %s)", index, Name(s).c_str());
  Result r = kOk;
  // A scripted failure takes the place of the front end call, so the target bound before stays
  // bound, and the line still shows the attempt with its result.
  if (!Fails("SetRenderTarget", &r)) r = DeviceFrontEnd::SetRenderTarget(index, s);
  Record(line + Outcome(r));
  return r;
}

Result RecordingDevice::SetDepthStencilSurface(SurfaceHandle s) {
  std::string line = "SetDepthStencilSurface(" + Name(s) + ")";
  Result r = kOk;
  // Same pattern as SetRenderTarget: on a scripted failure the front end keeps the depth surface
  // it had.
  if (!Fails("SetDepthStencilSurface", &r)) r = DeviceFrontEnd::SetDepthStencilSurface(s);
  Record(line + Outcome(r));
  return r;
}

Result RecordingDevice::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z,
                              uint32_t stencil) {
  Result r = DeviceFrontEnd::Clear(rectCount, rects, flags, color, z, stencil);
  // The rectangles are given by number, not by position. The colour is padded to eight hex digits,
  // so 0xFF prints as 0x000000FF.
  Record(os::Format("Clear(%u, %u, %s, %s, %u)", rectCount, flags, Hex(color).c_str(), Flt(z).c_str(), stencil) +
         Outcome(r));
  return r;
}

Result RecordingDevice::ColorFill(SurfaceHandle s, const Rect* rect, Color color) {
  Result r = DeviceFrontEnd::ColorFill(s, rect, color);
  // The rectangle is not in the line, so filling a part and filling the whole surface look the
  // same.
  Record("ColorFill(" + Name(s) + ", " + Hex(color) + ")" + Outcome(r));
  return r;
}

// ---- geometry ----------------------------------------------------------------------------

Result RecordingDevice::CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBufferHandle* out) {
  Result r = DeviceFrontEnd::CreateVertexBuffer(bytes, usage, pool, out);
  // The id is read on success alone; the number after "v" is the one that later lock, bind and
  // destroy lines print.
  Record(os::Format("CreateVertexBuffer(%u, %u, pool %u) -> ", bytes, usage, static_cast<uint32_t>(pool)) +
         (Failed(r) ? std::to_string(r) : os::Format("v%u", out->id)));
  return r;
}

void RecordingDevice::DestroyVertexBuffer(VertexBufferHandle vb) {
  // The table is checked before forwarding, as the entry is expected to be gone afterwards. An
  // unknown handle is still forwarded but leaves no line; index buffers, declarations and programs
  // follow the same rule.
  if (vertexBuffers_.count(vb.id)) Record(os::Format("DestroyVertexBuffer(v%u)", vb.id));
  DeviceFrontEnd::DestroyVertexBuffer(vb);
}

Result RecordingDevice::LockVertexBuffer(VertexBufferHandle vb, uint32_t offset, uint32_t bytes, void** data,
                                         uint32_t flags) {
  Result r = DeviceFrontEnd::LockVertexBuffer(vb, offset, bytes, data, flags);
  // The returned pointer is left out of the line, since an address can differ between runs and
  // would break exact comparisons.
  Record(os::Format("LockVertexBuffer(v%u, %u, %u, %u)", vb.id, offset, bytes, flags) + Outcome(r));
  return r;
}

Result RecordingDevice::UnlockVertexBuffer(VertexBufferHandle vb) {
  Result r = DeviceFrontEnd::UnlockVertexBuffer(vb);
  Record(os::Format("UnlockVertexBuffer(v%u)", vb.id) + Outcome(r));
  return r;
}

Result RecordingDevice::CreateIndexBuffer(uint32_t bytes, uint32_t usage, IndexFormat format, Pool pool,
                                          IndexBufferHandle* out) {
  Result r = DeviceFrontEnd::CreateIndexBuffer(bytes, usage, format, pool, out);
  Record(os::Format("CreateIndexBuffer(%u, %u, %u, pool %u) -> ", bytes, usage, static_cast<uint32_t>(format),
                    static_cast<uint32_t>(pool)) +
         (Failed(r) ? std::to_string(r) : os::Format("i%u", out->id)));
  return r;
}

void RecordingDevice::DestroyIndexBuffer(IndexBufferHandle ib) {
  if (indexBuffers_.count(ib.id)) Record(os::Format("DestroyIndexBuffer(i%u)", ib.id));
  DeviceFrontEnd::DestroyIndexBuffer(ib);
}

Result RecordingDevice::LockIndexBuffer(IndexBufferHandle ib, uint32_t offset, uint32_t bytes, void** data,
                                        uint32_t flags) {
  Result r = DeviceFrontEnd::LockIndexBuffer(ib, offset, bytes, data, flags);
  Record(os::Format("LockIndexBuffer(i%u, %u, %u, %u)", ib.id, offset, bytes, flags) + Outcome(r));
  return r;
}

Result RecordingDevice::UnlockIndexBuffer(IndexBufferHandle ib) {
  Result r = DeviceFrontEnd::UnlockIndexBuffer(ib);
  Record(os::Format("UnlockIndexBuffer(i%u)", ib.id) + Outcome(r));
  return r;
}

Result RecordingDevice::CreateVertexDeclaration(const std::vector<VertexElement>& elements, VertexDeclHandle* out) {
  Result r = DeviceFrontEnd::CreateVertexDeclaration(elements, out);
  std::string line = "CreateVertexDeclaration(";
  for (size_t i = 0; i < elements.size(); ++i) {
    const auto& e = elements[i];
    // An element prints as stream:offset, then usage name and usage index, so stream 0, offset 12,
    // index 1 starts with "0:12 " and ends with "1". The separator comes before all but the first,
    // and an empty list gives "()".
    line += os::Format("%s%u:%u %s%u", i ? ", " : "", e.stream, e.offset, DeclUsageName(e.usage), e.usageIndex);
  }
  Record(line + ") -> " + (Failed(r) ? std::to_string(r) : os::Format("decl%u", out->id)));
  return r;
}

void RecordingDevice::DestroyVertexDeclaration(VertexDeclHandle decl) {
  if (decls_.count(decl.id)) Record(os::Format("DestroyVertexDeclaration(decl%u)", decl.id));
  DeviceFrontEnd::DestroyVertexDeclaration(decl);
}

void RecordingDevice::SetVertexDeclaration(VertexDeclHandle decl) {
  Record(os::Format("SetVertexDeclaration(decl%u)", decl.id));
  DeviceFrontEnd::SetVertexDeclaration(decl);
}

void RecordingDevice::SetFVF(uint32_t fvf) {
  Record(os::Format("SetFVF(%s)", Hex(fvf).c_str()));
  DeviceFrontEnd::SetFVF(fvf);
}

Result RecordingDevice::SetStreamSource(int stream, VertexBufferHandle vb, uint32_t offset, uint32_t stride) {
  Result r = DeviceFrontEnd::SetStreamSource(stream, vb, offset, stride);
  // Buffers print by raw id with no null case, unlike SetTexture, where Name writes "null" for an
  // empty handle.
  Record(os::Format("SetStreamSource(%d, v%u, %u, %u)", stream, vb.id, offset, stride) + Outcome(r));
  return r;
}

Result RecordingDevice::SetStreamSourceFreq(int stream, uint32_t setting) {
  Result r = DeviceFrontEnd::SetStreamSourceFreq(stream, setting);
  Record(os::Format("SetStreamSourceFreq(%d, %s)", stream, Hex(setting).c_str()) + Outcome(r));
  return r;
}

Result RecordingDevice::SetIndices(IndexBufferHandle ib) {
  Result r = DeviceFrontEnd::SetIndices(ib);
  Record(os::Format("SetIndices(i%u)", ib.id) + Outcome(r));
  return r;
}

Result RecordingDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) {
  Result r = DeviceFrontEnd::DrawPrimitive(type, startVertex, count);
  // The last number counts primitives, not vertices: a quad drawn as two triangles in a list logs
  // 2.
  Record(os::Format("DrawPrimitive(%u, %u, %u)", static_cast<uint32_t>(type), startVertex, count) + Outcome(r));
  return r;
}

Result RecordingDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                             uint32_t numVertices, uint32_t startIndex, uint32_t count) {
  Result r = DeviceFrontEnd::DrawIndexedPrimitive(type, baseVertex, minIndex, numVertices, startIndex, count);
  // The order is type, base vertex, lowest index, vertex count, start index, primitive count. The
  // base vertex is signed and may print as negative.
  Record(os::Format("DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", static_cast<uint32_t>(type), baseVertex,
                    minIndex, numVertices, startIndex, count) +
         Outcome(r));
  return r;
}

Result RecordingDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices, uint32_t stride) {
  Result r = DeviceFrontEnd::DrawPrimitiveUP(type, count, vertices, stride);
  Record(os::Format("DrawPrimitiveUP(%u, %u, %u)", static_cast<uint32_t>(type), count, stride) + Outcome(r));
  return r;
}

Result RecordingDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                               uint32_t count, const void* indices, IndexFormat format,
                                               const void* vertices, uint32_t stride) {
  Result r =
      DeviceFrontEnd::DrawIndexedPrimitiveUP(type, minIndex, numVertices, count, indices, format, vertices, stride);
  // Neither the vertex and index data nor the index format is logged, so draws that differ just in
  // those give equal lines.
  Record(os::Format("DrawIndexedPrimitiveUP(%u, %u, %u, %u, %u)", static_cast<uint32_t>(type), minIndex,
                    numVertices, count, stride) +
         Outcome(r));
  return r;
}

// ---- textures and programs ---------------------------------------------------------------

Result RecordingDevice::SetTexture(int stage, TextureHandle tex) {
  Result r = DeviceFrontEnd::SetTexture(stage, tex);
  Record(os::Format("SetTexture(%d, %s)", stage, Name(tex).c_str()) + Outcome(r));
  return r;
}

bool RecordingDevice::DoCreateProgram(uint32_t id, const ProgramDesc& desc, std::string* log) {
  Result r = kOk;
  // No program source is compiled here; this hook refuses a program when a failure is scripted and
  // otherwise accepts it. The message names the program, so a test can tell which one was refused.
  if (Fails("CreateProgram", &r)) {
    *log = "recording device: program '" + desc.debugName + "' refused";
    return false;
  }
  programNames_[id] = desc.debugName;
  return true;
}

ProgramHandle RecordingDevice::CreateProgram(const ProgramDesc& desc, std::string* errorLog) {
  ProgramHandle p = DeviceFrontEnd::CreateProgram(desc, errorLog);
  Record(p ? os::Format("CreateProgram(%s) -> p%u", desc.debugName.c_str(), p.id)
           : "CreateProgram(" + desc.debugName + ") -> null");
  return p;
}

void RecordingDevice::DestroyProgram(ProgramHandle program) {
  if (programs_.count(program.id)) Record(os::Format("DestroyProgram(p%u)", program.id));
  // Erasing an id that is not in the map does nothing, so unknown programs need no check here.
  programNames_.erase(program.id);
  DeviceFrontEnd::DestroyProgram(program);
}

void RecordingDevice::SetProgram(ProgramHandle program) {
  Record(program ? os::Format("SetProgram(p%u)", program.id) : std::string("SetProgram(null)"));
  DeviceFrontEnd::SetProgram(program);
}

void RecordingDevice::DoUniformBlock(int binding, const void* data, size_t size) {
  auto& block = uniformBlocks_[binding];
  // Replaces the whole block, so its size is that of the last upload: 64 bytes followed by 16
  // leaves 16. The bytes are copied, and the caller may reuse its buffer at once.
  block.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

void RecordingDevice::SetUniformBlock(int binding, const void* data, size_t size) {
  // The line gives the size alone; the contents are read through UniformBlock, which holds the
  // latest upload for the binding and not the earlier ones.
  Record(os::Format("SetUniformBlock(%d, %zu)", binding, size));
  DeviceFrontEnd::SetUniformBlock(binding, data, size);
}

}  // namespace gfx
