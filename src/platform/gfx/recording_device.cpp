// platform/gfx/recording_device: records calls, keeps state and memory, plays scripted faults.
#include "platform/gfx/recording_device.h"

#include <algorithm>
#include <cstring>

#include "platform/os/debug.h"

namespace gfx {

namespace {
std::string Hex(uint32_t v) { return os::Format("0x%08X", v); }
std::string Flt(float v) { return os::Format("%g", v); }
}  // namespace

PresentParameters RecordingDevice::DefaultParameters() {
  PresentParameters p;
  p.backBufferWidth = 640;
  p.backBufferHeight = 480;
  return p;
}

RecordingDevice::RecordingDevice(const PresentParameters& params) : params_(params) { MakeBackBuffer(); }

RecordingDevice::~RecordingDevice() = default;

void RecordingDevice::MakeBackBuffer() {
  if (!backBuffer_) {
    backBuffer_ = {nextId_++};
    autoDepth_ = {nextId_++};
  }
  surfaces_[backBuffer_.id] = {SurfaceRec::BackBuffer, {}, params_.backBufferWidth, params_.backBufferHeight};
  surfaces_[autoDepth_.id] = {SurfaceRec::AutoDepth, {}, params_.backBufferWidth, params_.backBufferHeight};
  state_.ResetToDefaults();
  state_.targets[0] = backBuffer_;
  state_.depth = params_.enableAutoDepthStencil ? autoDepth_ : SurfaceHandle{};
  state_.viewport = {0, 0, params_.backBufferWidth, params_.backBufferHeight, 0.0f, 1.0f};
}

std::vector<std::string> RecordingDevice::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& c : calls_)
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

std::string RecordingDevice::Name(TextureHandle t) const {
  if (!t) return "null";
  return "t" + std::to_string(t.id);
}

std::string RecordingDevice::Name(SurfaceHandle s) const {
  if (!s) return "null";
  auto it = surfaces_.find(s.id);
  if (it == surfaces_.end()) return "s?" + std::to_string(s.id);
  switch (it->second.kind) {
    case SurfaceRec::Texture: return Name(it->second.texture);
    case SurfaceRec::Depth: return "d" + std::to_string(s.id);
    case SurfaceRec::BackBuffer: return "backbuffer";
    case SurfaceRec::AutoDepth: return "autodepth";
  }
  return "?";
}

const std::vector<uint8_t>& RecordingDevice::UniformBlock(int binding) const {
  static const std::vector<uint8_t> empty;
  auto it = uniformBlocks_.find(binding);
  return it == uniformBlocks_.end() ? empty : it->second;
}

const std::vector<uint8_t>* RecordingDevice::TextureMemory(TextureHandle t, uint32_t level) const {
  auto it = textures_.find(t.id);
  if (it == textures_.end() || level >= it->second.levels.size()) return nullptr;
  return &it->second.levels[level];
}

void RecordingDevice::LoseDevice(int lostPolls) {
  presentLoses_ = true;
  lostPolls_ = lostPolls;
}

void RecordingDevice::FailNext(const std::string& op, int count, Result result) { failures_[op] = {count, result}; }

bool RecordingDevice::Fails(const std::string& op, Result* r) {
  auto it = failures_.find(op);
  if (it == failures_.end() || it->second.count <= 0) return false;
  --it->second.count;
  *r = it->second.result;
  return true;
}

void RecordingDevice::Record(std::string line) { calls_.push_back(std::move(line)); }

// ---- device life -------------------------------------------------------------------------

Result RecordingDevice::TestCooperativeLevel() {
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
  if (Fails("Reset", &r)) {
    Record("Reset -> " + std::to_string(r));
    return r;
  }
  // A real device refuses to reset while default-pool objects are alive; the check catches a
  // renderer that forgot to release something.
  int live = 0;
  for (const auto& [id, t] : textures_)
    if (t.desc.pool == Pool::Default) ++live;
  live += static_cast<int>(depthSurfaces_.size());
  if (live > 0) {
    Record(os::Format("Reset -> invalid (%d default-pool objects alive)", live));
    return kErrInvalidCall;
  }
  params_ = params;
  MakeBackBuffer();
  lost_ = false;
  Record(os::Format("Reset(%ux%u, interval %u)", params.backBufferWidth, params.backBufferHeight,
                    params.presentationInterval));
  return kOk;
}

Result RecordingDevice::BeginScene() {
  Record("BeginScene");
  return kOk;
}

Result RecordingDevice::EndScene() {
  Record("EndScene");
  return kOk;
}

Result RecordingDevice::Present() {
  counters_ = {};
  if (presentLoses_) {
    presentLoses_ = false;
    lost_ = true;
  }
  Result r = lost_ ? kErrDeviceLost : kOk;
  Record("Present -> " + std::to_string(r));
  return r;
}

void RecordingDevice::WaitForGpu() { Record("WaitForGpu"); }

// ---- states ------------------------------------------------------------------------------

void RecordingDevice::SetRenderState(RenderState s, uint32_t v) {
  state_.setRenderState(s, v);
  ++counters_.stateChanges;
  Record(os::Format("SetRenderState(%s, %u)", RenderStateName(s), v));
}

void RecordingDevice::SetTextureStageState(int stage, StageState s, uint32_t v) {
  if (stage < 0 || stage >= kMaxTextureStages) return;
  state_.setStageState(stage, s, v);
  Record(os::Format("SetTextureStageState(%d, %s, %u)", stage, StageStateName(s), v));
}

uint32_t RecordingDevice::GetTextureStageState(int stage, StageState s) const {
  return stage >= 0 && stage < kMaxTextureStages ? state_.stageState(stage, s) : 0;
}

void RecordingDevice::SetSamplerState(int stage, SamplerState s, uint32_t v) {
  if (stage < 0 || stage >= kMaxSamplers) return;
  state_.setSamplerState(stage, s, v);
  Record(os::Format("SetSamplerState(%d, %s, %u)", stage, SamplerStateName(s), v));
}

uint32_t RecordingDevice::GetSamplerState(int stage, SamplerState s) const {
  return stage >= 0 && stage < kMaxSamplers ? state_.samplerState(stage, s) : 0;
}

void RecordingDevice::SetTransform(TransformType t, const math::Matrix& m) {
  state_.setTransform(t, m);
  Record(os::Format("SetTransform(%s)", TransformName(t)));
}

void RecordingDevice::SetViewport(const Viewport& vp) {
  state_.viewport = vp;
  Record(os::Format("SetViewport(%u, %u, %u, %u, %s, %s)", vp.x, vp.y, vp.width, vp.height, Flt(vp.minZ).c_str(),
                    Flt(vp.maxZ).c_str()));
}

void RecordingDevice::SetScissorRect(const Rect& r) {
  state_.scissor = r;
  Record(os::Format("SetScissorRect(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom));
}

void RecordingDevice::LightEnable(int index, bool enable) { Record(os::Format("LightEnable(%d, %d)", index, enable)); }

void RecordingDevice::SetMaterial(const Material& m) {
  Record(os::Format("SetMaterial(%s, %s, %s, %s)", Flt(m.diffuse[0]).c_str(), Flt(m.diffuse[1]).c_str(),
                    Flt(m.diffuse[2]).c_str(), Flt(m.diffuse[3]).c_str()));
}

// ---- textures and surfaces ---------------------------------------------------------------

Result RecordingDevice::CreateTexture(const TextureDesc& d, TextureHandle* out) {
  *out = {};
  Result r = kOk;
  std::string what = os::Format("CreateTexture(%ux%u, levels %u, usage %u, %s, pool %u)", d.width, d.height,
                                d.levels, d.usage, FormatName(d.format), static_cast<uint32_t>(d.pool));
  if (d.width == 0 || d.height == 0 || BytesPerPixel(d.format) == 0) r = kErrInvalidCall;
  if (r == kOk && Fails("CreateTexture", &r)) {
  }
  if (Failed(r)) {
    Record(what + " -> " + std::to_string(r));
    return r;
  }
  TextureRec rec;
  rec.desc = d;
  uint32_t w = d.width, h = d.height, n = 0;
  uint32_t want = d.levels == 0 ? 1000 : d.levels;
  while (n < want) {
    rec.levels.emplace_back(static_cast<size_t>(w) * h * BytesPerPixel(d.format), 0);
    ++n;
    if (w == 1 && h == 1) break;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  rec.desc.levels = n;
  out->id = nextId_++;
  textures_[out->id] = std::move(rec);
  SurfaceHandle s{nextId_++};
  surfaces_[s.id] = {SurfaceRec::Texture, *out, d.width, d.height};
  textureSurface_[out->id] = s.id;
  Record(what + " -> " + Name(*out));
  return kOk;
}

void RecordingDevice::DestroyTexture(TextureHandle tex) {
  if (!tex) return;
  Record("DestroyTexture(" + Name(tex) + ")");
  textures_.erase(tex.id);
  auto it = textureSurface_.find(tex.id);
  if (it != textureSurface_.end()) {
    surfaces_.erase(it->second);
    textureSurface_.erase(it);
  }
}

TextureDesc RecordingDevice::GetTextureDesc(TextureHandle tex) const {
  auto it = textures_.find(tex.id);
  return it == textures_.end() ? TextureDesc{} : it->second.desc;
}

Result RecordingDevice::LockRect(TextureHandle tex, uint32_t level, LockedRect* out, uint32_t flags) {
  auto it = textures_.find(tex.id);
  if (it == textures_.end() || level >= it->second.levels.size() ||
      (it->second.desc.usage & kUsageRenderTarget)) {
    Record("LockRect(" + Name(tex) + ") -> invalid");
    return kErrInvalidCall;
  }
  uint32_t w = std::max(1u, it->second.desc.width >> level);
  out->pitch = static_cast<int32_t>(w * BytesPerPixel(it->second.desc.format));
  out->bits = it->second.levels[level].data();
  Record(os::Format("LockRect(%s, %u, %u)", Name(tex).c_str(), level, flags));
  return kOk;
}

Result RecordingDevice::UnlockRect(TextureHandle tex, uint32_t level) {
  Record(os::Format("UnlockRect(%s, %u)", Name(tex).c_str(), level));
  return textures_.count(tex.id) ? kOk : kErrInvalidCall;
}

void RecordingDevice::GenerateMipSubLevels(TextureHandle tex) { Record("GenerateMipSubLevels(" + Name(tex) + ")"); }

SurfaceHandle RecordingDevice::GetSurfaceLevel(TextureHandle tex) {
  auto it = textureSurface_.find(tex.id);
  return it == textureSurface_.end() ? SurfaceHandle{} : SurfaceHandle{it->second};
}

Result RecordingDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                                  SurfaceHandle* out) {
  *out = {};
  Result r = kOk;
  if (!IsDepthFormat(format) || width == 0 || height == 0) r = kErrInvalidCall;
  if (r == kOk && Fails("CreateDepthStencilSurface", &r)) {
  }
  if (Failed(r)) {
    Record(os::Format("CreateDepthStencilSurface(%ux%u, %s) -> %d", width, height, FormatName(format), r));
    return r;
  }
  out->id = nextId_++;
  surfaces_[out->id] = {SurfaceRec::Depth, {}, width, height};
  depthSurfaces_[out->id] = true;
  Record(os::Format("CreateDepthStencilSurface(%ux%u, %s) -> %s", width, height, FormatName(format),
                    Name(*out).c_str()));
  return kOk;
}

void RecordingDevice::DestroySurface(SurfaceHandle s) {
  if (!depthSurfaces_.count(s.id)) return;
  Record("DestroySurface(" + Name(s) + ")");
  depthSurfaces_.erase(s.id);
  surfaces_.erase(s.id);
}

SurfaceHandle RecordingDevice::GetBackBuffer() { return backBuffer_; }

void RecordingDevice::GetSurfaceSize(SurfaceHandle s, uint32_t* width, uint32_t* height) const {
  auto it = surfaces_.find(s.id);
  *width = it == surfaces_.end() ? 0 : it->second.width;
  *height = it == surfaces_.end() ? 0 : it->second.height;
}

Result RecordingDevice::ReadSurface(SurfaceHandle s, std::vector<float>* rgba) {
  uint32_t w, h;
  GetSurfaceSize(s, &w, &h);
  rgba->assign(static_cast<size_t>(w) * h * 4, 0.0f);
  return w ? kOk : kErrInvalidCall;
}

Result RecordingDevice::ReadSurface8(SurfaceHandle s, std::vector<uint8_t>* rgba) {
  uint32_t w, h;
  GetSurfaceSize(s, &w, &h);
  rgba->assign(static_cast<size_t>(w) * h * 4, 0);
  return w ? kOk : kErrInvalidCall;
}

// ---- targets -----------------------------------------------------------------------------

Result RecordingDevice::SetRenderTarget(int index, SurfaceHandle s) {
  Result r = kOk;
  if (index < 0 || index >= kMaxRenderTargets || (index == 0 && !s) || (s && !surfaces_.count(s.id)))
    r = kErrInvalidCall;
  else
    Fails("SetRenderTarget", &r);
  std::string line = os::Format("SetRenderTarget(%d, %s)", index, Name(s).c_str());
  if (Failed(r)) {
    Record(line + " -> " + std::to_string(r));
    return r;
  }
  state_.targets[index] = s;
  if (index == 0) {
    uint32_t w, h;
    GetSurfaceSize(s, &w, &h);
    state_.viewport = {0, 0, w, h, 0.0f, 1.0f};
  }
  Record(line);
  return kOk;
}

SurfaceHandle RecordingDevice::GetRenderTarget(int index) const {
  return index >= 0 && index < kMaxRenderTargets ? state_.targets[index] : SurfaceHandle{};
}

Result RecordingDevice::SetDepthStencilSurface(SurfaceHandle s) {
  Result r = kOk;
  Fails("SetDepthStencilSurface", &r);
  std::string line = "SetDepthStencilSurface(" + Name(s) + ")";
  if (Failed(r)) {
    Record(line + " -> " + std::to_string(r));
    return r;
  }
  state_.depth = s;
  Record(line);
  return kOk;
}

Result RecordingDevice::Clear(uint32_t rectCount, const Rect*, uint32_t flags, Color color, float z,
                              uint32_t stencil) {
  Record(os::Format("Clear(%u, %u, %s, %s, %u)", rectCount, flags, Hex(color).c_str(), Flt(z).c_str(), stencil));
  return kOk;
}

Result RecordingDevice::ColorFill(SurfaceHandle s, const Rect*, Color color) {
  Record("ColorFill(" + Name(s) + ", " + Hex(color) + ")");
  return surfaces_.count(s.id) ? kOk : kErrInvalidCall;
}

// ---- geometry ----------------------------------------------------------------------------

Result RecordingDevice::CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBufferHandle* out) {
  *out = {nextId_++};
  vertexBuffers_[out->id].bytes.assign(bytes, 0);
  Record(os::Format("CreateVertexBuffer(%u, %u, pool %u) -> v%u", bytes, usage, static_cast<uint32_t>(pool),
                    out->id));
  return kOk;
}

void RecordingDevice::DestroyVertexBuffer(VertexBufferHandle vb) {
  if (vertexBuffers_.erase(vb.id)) Record(os::Format("DestroyVertexBuffer(v%u)", vb.id));
}

Result RecordingDevice::LockVertexBuffer(VertexBufferHandle vb, uint32_t offset, uint32_t bytes, void** data,
                                         uint32_t flags) {
  auto it = vertexBuffers_.find(vb.id);
  if (it == vertexBuffers_.end() || offset > it->second.bytes.size()) return kErrInvalidCall;
  *data = it->second.bytes.data() + offset;
  Record(os::Format("LockVertexBuffer(v%u, %u, %u, %u)", vb.id, offset, bytes, flags));
  return kOk;
}

Result RecordingDevice::UnlockVertexBuffer(VertexBufferHandle vb) {
  Record(os::Format("UnlockVertexBuffer(v%u)", vb.id));
  return kOk;
}

Result RecordingDevice::CreateIndexBuffer(uint32_t bytes, uint32_t usage, IndexFormat format, Pool pool,
                                          IndexBufferHandle* out) {
  *out = {nextId_++};
  indexBuffers_[out->id] = {std::vector<uint8_t>(bytes, 0), format};
  Record(os::Format("CreateIndexBuffer(%u, %u, %u, pool %u) -> i%u", bytes, usage, static_cast<uint32_t>(format),
                    static_cast<uint32_t>(pool), out->id));
  return kOk;
}

void RecordingDevice::DestroyIndexBuffer(IndexBufferHandle ib) {
  if (indexBuffers_.erase(ib.id)) Record(os::Format("DestroyIndexBuffer(i%u)", ib.id));
}

Result RecordingDevice::LockIndexBuffer(IndexBufferHandle ib, uint32_t offset, uint32_t bytes, void** data,
                                        uint32_t flags) {
  auto it = indexBuffers_.find(ib.id);
  if (it == indexBuffers_.end() || offset > it->second.bytes.size()) return kErrInvalidCall;
  *data = it->second.bytes.data() + offset;
  Record(os::Format("LockIndexBuffer(i%u, %u, %u, %u)", ib.id, offset, bytes, flags));
  return kOk;
}

Result RecordingDevice::UnlockIndexBuffer(IndexBufferHandle ib) {
  Record(os::Format("UnlockIndexBuffer(i%u)", ib.id));
  return kOk;
}

Result RecordingDevice::CreateVertexDeclaration(const std::vector<VertexElement>& elements, VertexDeclHandle* out) {
  *out = {nextId_++};
  decls_[out->id] = elements;
  std::string line = "CreateVertexDeclaration(";
  for (size_t i = 0; i < elements.size(); ++i) {
    const auto& e = elements[i];
    line += os::Format("%s%u:%u %s%u", i ? ", " : "", e.stream, e.offset, DeclUsageName(e.usage), e.usageIndex);
  }
  Record(line + os::Format(") -> decl%u", out->id));
  return kOk;
}

void RecordingDevice::DestroyVertexDeclaration(VertexDeclHandle decl) {
  if (decls_.erase(decl.id)) Record(os::Format("DestroyVertexDeclaration(decl%u)", decl.id));
}

const std::vector<VertexElement>& RecordingDevice::GetDeclarationElements(VertexDeclHandle decl) const {
  static const std::vector<VertexElement> empty;
  auto it = decls_.find(decl.id);
  return it == decls_.end() ? empty : it->second;
}

void RecordingDevice::SetVertexDeclaration(VertexDeclHandle decl) {
  state_.decl = decl;
  state_.fvf = 0;
  Record(os::Format("SetVertexDeclaration(decl%u)", decl.id));
}

void RecordingDevice::SetFVF(uint32_t fvf) {
  state_.fvf = fvf;
  state_.decl = {};
  Record(os::Format("SetFVF(%s)", Hex(fvf).c_str()));
}

Result RecordingDevice::SetStreamSource(int stream, VertexBufferHandle vb, uint32_t offset, uint32_t stride) {
  if (stream < 0 || stream >= kMaxStreams) return kErrInvalidCall;
  state_.streams[stream].buffer = vb;
  state_.streams[stream].offset = offset;
  state_.streams[stream].stride = stride;
  Record(os::Format("SetStreamSource(%d, v%u, %u, %u)", stream, vb.id, offset, stride));
  return kOk;
}

Result RecordingDevice::SetStreamSourceFreq(int stream, uint32_t setting) {
  if (stream < 0 || stream >= kMaxStreams) return kErrInvalidCall;
  state_.streams[stream].frequency = setting;
  Record(os::Format("SetStreamSourceFreq(%d, %s)", stream, Hex(setting).c_str()));
  return kOk;
}

Result RecordingDevice::SetIndices(IndexBufferHandle ib) {
  state_.indices = ib;
  Record(os::Format("SetIndices(i%u)", ib.id));
  return kOk;
}

Result RecordingDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) {
  ++counters_.draws;
  Record(os::Format("DrawPrimitive(%u, %u, %u)", static_cast<uint32_t>(type), startVertex, count));
  return kOk;
}

Result RecordingDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                             uint32_t numVertices, uint32_t startIndex, uint32_t count) {
  ++counters_.draws;
  Record(os::Format("DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", static_cast<uint32_t>(type), baseVertex,
                    minIndex, numVertices, startIndex, count));
  return kOk;
}

Result RecordingDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void*, uint32_t stride) {
  ++counters_.draws;
  state_.streams[0] = {};
  Record(os::Format("DrawPrimitiveUP(%u, %u, %u)", static_cast<uint32_t>(type), count, stride));
  return kOk;
}

Result RecordingDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                               uint32_t count, const void*, IndexFormat, const void*,
                                               uint32_t stride) {
  ++counters_.draws;
  state_.streams[0] = {};
  state_.indices = {};
  Record(os::Format("DrawIndexedPrimitiveUP(%u, %u, %u, %u, %u)", static_cast<uint32_t>(type), minIndex,
                    numVertices, count, stride));
  return kOk;
}

// ---- textures and programs ---------------------------------------------------------------

Result RecordingDevice::SetTexture(int stage, TextureHandle tex) {
  if (stage < 0 || stage >= kMaxSamplers) return kErrInvalidCall;
  state_.textures[stage] = tex;
  ++counters_.textureBinds;
  Record(os::Format("SetTexture(%d, %s)", stage, Name(tex).c_str()));
  return kOk;
}

TextureHandle RecordingDevice::GetTexture(int stage) const {
  return stage >= 0 && stage < kMaxSamplers ? state_.textures[stage] : TextureHandle{};
}

ProgramHandle RecordingDevice::CreateProgram(const ProgramDesc& desc, std::string* errorLog) {
  Result r = kOk;
  if (Fails("CreateProgram", &r) || desc.vertexGlsl.empty() || desc.fragmentGlsl.empty()) {
    if (errorLog) *errorLog = "recording device: program '" + desc.debugName + "' refused";
    Record("CreateProgram(" + desc.debugName + ") -> null");
    return {};
  }
  ProgramHandle p{nextId_++};
  programs_[p.id] = desc.debugName;
  Record(os::Format("CreateProgram(%s) -> p%u", desc.debugName.c_str(), p.id));
  return p;
}

void RecordingDevice::DestroyProgram(ProgramHandle program) {
  if (programs_.erase(program.id)) Record(os::Format("DestroyProgram(p%u)", program.id));
}

void RecordingDevice::SetProgram(ProgramHandle program) {
  state_.program = program;
  ++counters_.programBinds;
  Record(program ? os::Format("SetProgram(p%u)", program.id) : std::string("SetProgram(null)"));
}

void RecordingDevice::SetUniformBlock(int binding, const void* data, size_t size) {
  auto& block = uniformBlocks_[binding];
  block.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  ++counters_.uniformUploads;
  Record(os::Format("SetUniformBlock(%d, %zu)", binding, size));
}

}  // namespace gfx
