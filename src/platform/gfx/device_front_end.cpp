// platform/gfx/device_front_end: argument checks, records, state shadow and counters.
#include "platform/gfx/device_front_end.h"

#include <algorithm>

#include "platform/os/debug.h"

namespace gfx {

namespace {
// Spells a handle for refusal messages. A null handle gives "null" instead of a number, so the log
// tells an unset surface from a stale one.
std::string SurfaceText(SurfaceHandle s) { return s ? os::Format("surface %u", s.id) : std::string("null"); }


// Disjoint rectangles give an inverted result rather than a zero one: spans 0..10 and 20..30 give
// left 20, right 10. Callers must test the result with Empty before using it.
Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
// Uses <= so that inverted rectangles from Intersect count as empty along with zero-sized ones.
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
}  // namespace

// Stores the parameters without creating anything. MakeBackBuffer has to run before the
// back-buffer and automatic depth handles mean anything.
DeviceFrontEnd::DeviceFrontEnd(const PresentParameters& params) : params_(params) {}

DeviceFrontEnd::~DeviceFrontEnd() = default;

// Common exit for bad arguments: logs the operation and the detail, then hands back
// kErrInvalidCall so that a caller can return it directly. Void setters call it for the log line
// alone and then return.
Result DeviceFrontEnd::Refuse(const char* op, const std::string& detail) const {
  os::DebugPrintf("D3D ERROR %d msg:%s id:%s\n", kErrInvalidCall, op, detail.c_str());
  return kErrInvalidCall;
}

// Builds the back buffer and its depth surface from params_, then puts the whole device into a
// known state. Reset and ResizeBackBuffer both end here, so either one discards the states and
// bindings the caller had set before.
Result DeviceFrontEnd::MakeBackBuffer() {
  // The two ids are taken once and reused by later calls, so back-buffer handles held by callers
  // still name the right surface after a reset or resize.
  if (!backBuffer_) {
    backBuffer_ = {NewId()};
    autoDepth_ = {NewId()};
  }
  // A failure leaves before the surface records and the state are touched, so these still describe
  // the previous back buffer.
  Result r = DoMakeBackBuffer(backBuffer_.id, autoDepth_.id);
  if (Failed(r)) return r;
  uint32_t w = params_.backBufferWidth, h = params_.backBufferHeight;
  surfaces_[backBuffer_.id] = {SurfaceKind::BackBuffer, 0, w, h, params_.backBufferFormat};
  surfaces_[autoDepth_.id] = {SurfaceKind::AutoDepth, 0, w, h, params_.autoDepthStencilFormat};
  // Defaults come first because the lines below override some of them: target 0, depth, viewport
  // and scissor must match the new back buffer. In the other order the reset would wipe them out.
  state_.ResetToDefaults();
  state_.targets[0] = backBuffer_;
  // The automatic depth surface exists and has a record either way; the parameter just decides
  // whether it starts out bound.
  state_.depth = params_.enableAutoDepthStencil ? autoDepth_ : SurfaceHandle{};
  state_.viewport = {0, 0, w, h, 0.0f, 1.0f};
  state_.scissor = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  // The back end's own state is unknown now: the next flush sends every group.
  flushed_ = state_;
  // Flush would find no difference now that both copies are equal, so the full set of groups is
  // marked by hand and sent straight to DoApply.
  DirtyState all;
  all.targets = all.viewport = all.renderStates = all.scissor = all.stages = all.program = all.transforms =
      all.vertexInput = true;
  // One bit per sampler, from bit 0 up to kMaxSamplers - 1. With 4 samplers this would be (1 << 4)
  // - 1 = 15, binary 1111.
  all.samplers = all.textures = (1u << kMaxSamplers) - 1;
  DoApply(all);
  // Everything was just sent, so marks left from before the reset would make the next Flush
  // compare groups for nothing.
  dirty_ = {};
  return kOk;
}

// Returns null for an unknown id, a null handle included. The pointer leads into surfaces_, so it
// must not be used after that record is erased.
const DeviceFrontEnd::SurfaceRec* DeviceFrontEnd::FindSurface(SurfaceHandle s) const {
  auto it = surfaces_.find(s.id);
  return it == surfaces_.end() ? nullptr : &it->second;
}

const DeviceFrontEnd::TextureRec* DeviceFrontEnd::FindTexture(uint32_t id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? nullptr : &it->second;
}

// A vertex format code takes precedence over a declaration handle; SetFVF and SetVertexDeclaration
// each clear the other's value, so at most one is set. The code is turned into the id of the
// declaration SetFVF built for it. 0 means that nothing is selected.
uint32_t DeviceFrontEnd::CurrentDeclId() const {
  if (state_.fvf) {
    auto f = fvfDecls_.find(state_.fvf);
    return f == fvfDecls_.end() ? 0 : f->second;
  }
  return state_.decl.id;
}

// Gives PrepareDraw one element list whichever way the layout was chosen, or null when none is
// selected or the declaration is gone.
const std::vector<VertexElement>* DeviceFrontEnd::CurrentElements() const {
  auto it = decls_.find(CurrentDeclId());
  return it == decls_.end() ? nullptr : &it->second;
}

// ---- device life --------------------------------------------------------------------------

Result DeviceFrontEnd::TestCooperativeLevel() { return kOk; }

// Checks everything before releasing anything, so a refused reset leaves the device as it was. An
// accepted one replaces the parameters and rebuilds the back buffer and state through
// MakeBackBuffer.
Result DeviceFrontEnd::Reset(const PresentParameters& params) {
  // As with the classic API, a reset needs every default-pool object released first.
  int live = 0;
  for (const auto& [id, t] : textures_)
    if (t.desc.pool == Pool::Default) ++live;
  // Counts depth surfaces made by CreateDepthStencilSurface. The automatic one has its own kind,
  // AutoDepth, and so does not block the reset that is about to replace it.
  for (const auto& [id, s] : surfaces_)
    if (s.kind == SurfaceKind::Depth) ++live;
  if (live > 0) return Refuse("Reset", os::Format("%d default-pool objects alive", live));
  if (params.backBufferWidth == 0 || params.backBufferHeight == 0 || params.backBufferWidth > maxTextureSize_ ||
      params.backBufferHeight > maxTextureSize_)
    return Refuse("Reset", os::Format("back buffer %ux%u", params.backBufferWidth, params.backBufferHeight));
  // The old storage goes before params_ changes, because the new size takes effect in
  // MakeBackBuffer.
  DoReleaseBackBuffer(backBuffer_.id, autoDepth_.id);
  params_ = params;
  return MakeBackBuffer();
}

// Changes the size and keeps the other parameters. Unlike Reset it does not ask for default-pool
// objects to be released first.
Result DeviceFrontEnd::ResizeBackBuffer(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > maxTextureSize_ || height > maxTextureSize_)
    return Refuse("ResizeBackBuffer", os::Format("back buffer %ux%u", width, height));
  // With an unchanged size nothing is rebuilt, and the caller's states and bindings stay. Any real
  // change resets them, so callers must set them again afterwards.
  if (width == params_.backBufferWidth && height == params_.backBufferHeight) return kOk;
  DoReleaseBackBuffer(backBuffer_.id, autoDepth_.id);
  params_.backBufferWidth = width;
  params_.backBufferHeight = height;
  return MakeBackBuffer();
}

Result DeviceFrontEnd::BeginScene() { return kOk; }
Result DeviceFrontEnd::EndScene() { return kOk; }

// The counters cover one frame: they are cleared after DoPresent, whether or not it succeeded, so
// they must be read before this call.
Result DeviceFrontEnd::Present() {
  Result r = DoPresent();
  counters_ = {};
  return r;
}

void DeviceFrontEnd::WaitForGpu() { DoWaitForGpu(); }

// ---- states (recorded; applied at the next draw) --------------------------------------------

void DeviceFrontEnd::SetRenderState(RenderState s, uint32_t v) {
  // The state number is checked before it reaches the shadow copy. A value that passes is
  // recorded, but Flush walks kAllRenderStates, so a state must also be in that list for a change
  // to be sent.
  if (static_cast<uint32_t>(s) >= 256) {
    Refuse("SetRenderState", os::Format("state %u", static_cast<uint32_t>(s)));
    return;
  }
  // Repeating the current value leaves the group unmarked and saves Flush a walk over the list of
  // states.
  if (state_.RenderStateValue(s) == v) return;
  state_.SetRenderStateValue(s, v);
  dirty_.renderStates = true;
}

// One mark covers the stages together. Flush later finds the changed entries by comparing each
// stage with what was last sent, so no stage number needs to be kept here.
void DeviceFrontEnd::SetTextureStageState(int stage, StageState s, uint32_t v) {
  if (stage < 0 || stage >= kMaxTextureStages || static_cast<uint32_t>(s) >= 32) {
    Refuse("SetTextureStageState", os::Format("stage %d state %u", stage, static_cast<uint32_t>(s)));
    return;
  }
  if (state_.StageStateValue(stage, s) == v) return;
  state_.SetStageStateValue(stage, s, v);
  dirty_.stages = true;
}

uint32_t DeviceFrontEnd::GetTextureStageState(int stage, StageState s) const {
  // Out-of-range queries answer 0 without a log line, while the matching setter reports them.
  return stage >= 0 && stage < kMaxTextureStages && static_cast<uint32_t>(s) < 32 ? state_.StageStateValue(stage, s)
                                                                                   : 0;
}

void DeviceFrontEnd::SetSamplerState(int stage, SamplerState s, uint32_t v) {
  if (stage < 0 || stage >= kMaxSamplers || static_cast<uint32_t>(s) >= 16) {
    Refuse("SetSamplerState", os::Format("sampler %d state %u", stage, static_cast<uint32_t>(s)));
    return;
  }
  if (state_.SamplerStateValue(stage, s) == v) return;
  state_.SetSamplerStateValue(stage, s, v);
  // Samplers are marked one by one, so that Flush compares just the touched ones. Changing
  // samplers 0 and 3 leaves the mask at 1 + 8 = 9.
  dirty_.samplers |= 1u << stage;
}

uint32_t DeviceFrontEnd::GetSamplerState(int stage, SamplerState s) const {
  return stage >= 0 && stage < kMaxSamplers && static_cast<uint32_t>(s) < 16 ? state_.SamplerStateValue(stage, s) : 0;
}

// Marks the group without comparing first; Flush does the matrix comparison. It looks at World,
// View and Projection, so those are the transforms whose changes reach the back end.
void DeviceFrontEnd::SetTransform(TransformType t, const math::Matrix& m) {
  state_.SetTransformValue(t, m);
  dirty_.transforms = true;
}

void DeviceFrontEnd::SetViewport(const Viewport& vp) {
  state_.viewport = vp;
  dirty_.viewport = true;
}

void DeviceFrontEnd::SetScissorRect(const Rect& r) {
  state_.scissor = r;
  dirty_.scissor = true;
}

// Makes viewport and scissor cover the whole surface with depth range 0 to 1. An unknown surface
// would give both a zero size, so SetRenderTarget validates the handle before calling this.
void DeviceFrontEnd::ResetScissorTo(SurfaceHandle s) {
  uint32_t w = 0, h = 0;
  GetSurfaceSize(s, &w, &h);
  state_.viewport = {0, 0, w, h, 0.0f, 1.0f};
  state_.scissor = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  dirty_.viewport = dirty_.scissor = true;
}

void DeviceFrontEnd::LightEnable(int, bool) {}
void DeviceFrontEnd::SetMaterial(const Material&) {}

// ---- textures and surfaces ----------------------------------------------------------------

Result DeviceFrontEnd::CreateTexture(const TextureDesc& desc, TextureHandle* out) {
  *out = {};
  // A format with no byte size per pixel is refused here, since LockRect computes pitch and
  // storage from that size.
  if (BytesPerPixel(desc.format) == 0 || desc.width == 0 || desc.height == 0 || desc.width > maxTextureSize_ ||
      desc.height > maxTextureSize_)
    return Refuse("CreateTexture", os::Format("%ux%u %s", desc.width, desc.height, FormatName(desc.format)));
  uint32_t full = 1;
  // Counts the levels of a full mip chain by halving the longer side down to 1. For 256x64 the
  // loop runs 8 times, so full is 9, the last level being 1x1.
  for (uint32_t m = std::max(desc.width, desc.height); m > 1; m >>= 1) ++full;
  TextureRec t;
  t.desc = desc;
  // 0 asks for the full chain and larger requests are cut to it: for 256x64, both 0 and 20 become
  // 9. The back end and GetTextureDesc see this resolved count.
  t.desc.levels = desc.levels == 0 ? full : std::min(desc.levels, full);
  uint32_t id = NewId();
  Result r = DoCreateTexture(id, t.desc);
  if (Failed(r)) return r;
  // The surface gets an id of its own, separate from the texture's, because both kinds of handle
  // are looked up by number. Its record points back to the texture, which is how SetRenderTarget
  // finds the usage flags.
  t.surface = NewId();
  t.memory.resize(t.desc.levels);
  t.locked.assign(t.desc.levels, false);
  surfaces_[t.surface] = {SurfaceKind::Texture, id, desc.width, desc.height, desc.format};
  textures_[id] = std::move(t);
  out->id = id;
  return kOk;
}

// Creates a texture whose pixels are supplied at once. Cube, volume or compressed images go to the
// back end, which reports how many levels it made and, on failure, why.
Result DeviceFrontEnd::CreateImageTexture(const ImageTextureDesc& desc, const ImageLevel* levels,
                                          TextureHandle* out) {
  *out = {};
  // Plain uncompressed images take the ordinary texture path (lockable like any other).
  if (desc.shape == TextureShape::Plain && BytesPerPixel(desc.format) != 0)
    return Device::CreateImageTexture(desc, levels, out);
  if (desc.width == 0 || desc.height == 0 || desc.levels == 0 || !levels)
    return Refuse("CreateImageTexture", os::Format("%ux%u %s", desc.width, desc.height, FormatName(desc.format)));
  // The records below are built from count, the number the back end filled in, and not from
  // desc.levels.
  uint32_t id = NewId(), count = 0;
  std::string why;
  Result r = DoCreateImageTexture(id, desc, levels, &count, &why);
  if (Failed(r)) return Refuse("CreateImageTexture", why);
  TextureRec t;
  t.desc.width = desc.width;
  t.desc.height = desc.height;
  t.desc.levels = count;
  t.desc.format = desc.format;
  // Managed keeps these textures out of the default-pool count in Reset, so they may stay alive
  // across it.
  t.desc.pool = Pool::Managed;
  t.surface = NewId();
  t.memory.resize(count);
  t.locked.assign(count, false);
  surfaces_[t.surface] = {SurfaceKind::Texture, id, desc.width, desc.height, desc.format};
  textures_[id] = std::move(t);
  out->id = id;
  return kOk;
}

// Unbinds the texture and its surface, then frees the back-end object, then drops the records. An
// unknown or null handle is ignored.
void DeviceFrontEnd::DestroyTexture(TextureHandle tex) {
  auto it = textures_.find(tex.id);
  if (it == textures_.end()) return;
  // Copied out because it is needed for the comparisons below and again when the surface record is
  // erased.
  uint32_t surface = it->second.surface;
  // A destroyed target or texture must not stay bound under a dead handle.
  for (int i = 0; i < kMaxRenderTargets; ++i) {
    if (state_.targets[i].id == surface) state_.targets[i] = {};
    if (flushed_.targets[i].id == surface) {
      // The invalid id ~0u stands for "unknown" in the flushed copy. Had it been set to null,
      // Flush would see null on both sides and send nothing, leaving the destroyed object bound in
      // the back end.
      flushed_.targets[i] = {~0u};
      dirty_.targets = true;
    }
  }
  for (int i = 0; i < kMaxSamplers; ++i) {
    if (state_.textures[i] == tex) state_.textures[i] = {};
    if (flushed_.textures[i] == tex) {
      flushed_.textures[i] = {~0u};
      dirty_.textures |= 1u << i;
    }
  }
  DoDestroyTexture(tex.id);
  surfaces_.erase(surface);
  // Last, because it ends the life of the record that the iterator points to.
  textures_.erase(it);
}

TextureDesc DeviceFrontEnd::GetTextureDesc(TextureHandle tex) const {
  const TextureRec* t = FindTexture(tex.id);
  return t ? t->desc : TextureDesc{};
}

// Hands out a CPU copy of one mip level for writing; UnlockRect sends it on. The copy is made at
// the first lock, filled with zeros, and kept afterwards, so later locks show what was written
// before.
Result DeviceFrontEnd::LockRect(TextureHandle tex, uint32_t level, LockedRect* out, uint32_t) {
  auto it = textures_.find(tex.id);
  if (it == textures_.end()) return Refuse("LockRect", os::Format("texture %u", tex.id));
  TextureRec& t = it->second;
  if (level >= t.desc.levels) return Refuse("LockRect", os::Format("texture %u level %u", tex.id, level));
  // The CPU copy holds just what was written through locks, so for a render target it would not
  // show what has been drawn.
  if (t.desc.usage & kUsageRenderTarget)
    return Refuse("LockRect", os::Format("texture %u is a render target", tex.id));
  // Each level halves both sides but stops at 1. Level 7 of 256x64 is 2 wide, and 64 >> 7 = 0 is
  // raised to 1.
  uint32_t w = std::max(1u, t.desc.width >> level), h = std::max(1u, t.desc.height >> level);
  size_t bytes = static_cast<size_t>(w) * h * BytesPerPixel(t.desc.format);
  auto& mem = t.memory[level];
  if (mem.size() != bytes) mem.assign(bytes, 0);
  t.locked[level] = true;
  // Rows are packed without padding: a level 64 pixels wide at 4 bytes per pixel has a pitch of
  // 256.
  out->pitch = static_cast<int32_t>(w * BytesPerPixel(t.desc.format));
  out->bits = mem.data();
  return kOk;
}

// Uploads the whole level, however little of it was changed. A level that is not locked is
// refused, so each successful unlock has a lock before it.
Result DeviceFrontEnd::UnlockRect(TextureHandle tex, uint32_t level) {
  auto it = textures_.find(tex.id);
  if (it == textures_.end() || level >= it->second.desc.levels || !it->second.locked[level])
    return Refuse("UnlockRect", os::Format("texture %u level %u is not locked", tex.id, level));
  TextureRec& t = it->second;
  t.locked[level] = false;
  uint32_t w = std::max(1u, t.desc.width >> level), h = std::max(1u, t.desc.height >> level);
  DoUploadTexture(tex.id, level, w, h, t.memory[level].data());
  return kOk;
}

// Does nothing for unknown textures or those with a single level, which have no smaller levels to
// fill.
void DeviceFrontEnd::GenerateMipSubLevels(TextureHandle tex) {
  const TextureRec* t = FindTexture(tex.id);
  if (t && t->desc.levels > 1) DoGenerateMips(tex.id);
}

// There is one surface per texture, recorded with the full size of level 0. Asking again returns
// the same handle, and DestroyTexture ends it.
SurfaceHandle DeviceFrontEnd::GetSurfaceLevel(TextureHandle tex) {
  const TextureRec* t = FindTexture(tex.id);
  return t ? SurfaceHandle{t->surface} : SurfaceHandle{};
}

Result DeviceFrontEnd::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                                 SurfaceHandle* out) {
  *out = {};
  if (!IsDepthFormat(format) || width == 0 || height == 0 || width > maxTextureSize_ || height > maxTextureSize_)
    return Refuse("CreateDepthStencilSurface", os::Format("%ux%u %s", width, height, FormatName(format)));
  uint32_t id = NewId();
  Result r = DoCreateDepthSurface(id, width, height);
  if (Failed(r)) return r;
  surfaces_[id] = {SurfaceKind::Depth, 0, width, height, format};
  out->id = id;
  return kOk;
}

// Accepts just the surfaces made by CreateDepthStencilSurface. Texture surfaces belong to their
// texture and the back-buffer pair to the device, so those handles are ignored here.
void DeviceFrontEnd::DestroySurface(SurfaceHandle s) {
  auto it = surfaces_.find(s.id);
  if (it == surfaces_.end() || it->second.kind != SurfaceKind::Depth) return;
  if (state_.depth == s) state_.depth = {};
  if (flushed_.depth == s) {
    // Same marker as in DestroyTexture: it forces the next Flush to rebind the targets even if the
    // depth surface is now null.
    flushed_.depth = {~0u};
    dirty_.targets = true;
  }
  DoDestroyDepthSurface(s.id);
  surfaces_.erase(it);
}

void DeviceFrontEnd::GetSurfaceSize(SurfaceHandle s, uint32_t* width, uint32_t* height) const {
  const SurfaceRec* r = FindSurface(s);
  *width = r ? r->width : 0;
  *height = r ? r->height : 0;
}

// Reads a colour surface as four floats per pixel. The vector is sized before DoReadSurface gets
// it, so 640x480 makes 1,228,800 floats.
Result DeviceFrontEnd::ReadSurface(SurfaceHandle s, std::vector<float>* rgba) {
  const SurfaceRec* r = FindSurface(s);
  if (!r || r->kind == SurfaceKind::Depth || r->kind == SurfaceKind::AutoDepth)
    return Refuse("ReadSurface", SurfaceText(s) + " is not a colour surface");
  rgba->assign(static_cast<size_t>(r->width) * r->height * 4, 0.0f);
  DoReadSurface(s.id, rgba);
  return kOk;
}

Result DeviceFrontEnd::ReadSurface8(SurfaceHandle s, std::vector<uint8_t>* rgba) {
  const SurfaceRec* r = FindSurface(s);
  if (!r || r->kind == SurfaceKind::Depth || r->kind == SurfaceKind::AutoDepth)
    return Refuse("ReadSurface8", SurfaceText(s) + " is not a colour surface");
  // Four bytes per pixel; widening to size_t first keeps the product from wrapping at 32 bits.
  rgba->assign(static_cast<size_t>(r->width) * r->height * 4, 0);
  DoReadSurface8(s.id, rgba);
  return kOk;
}

// ---- targets ------------------------------------------------------------------------------

Result DeviceFrontEnd::SetRenderTarget(int index, SurfaceHandle s) {
  if (index < 0 || index >= kMaxRenderTargets) return Refuse("SetRenderTarget", os::Format("index %d", index));
  // Other slots accept null to unbind them, but slot 0 must name a surface because viewport and
  // scissor take their size from it.
  if (index == 0 && !s) return Refuse("SetRenderTarget", "target 0 cannot be null");
  if (s) {
    const SurfaceRec* r = FindSurface(s);
    if (!r || r->kind == SurfaceKind::Depth || r->kind == SurfaceKind::AutoDepth)
      return Refuse("SetRenderTarget", SurfaceText(s) + " is not a colour surface");
    // The lookup by at() relies on a texture and its surface being added and erased together; a
    // surface record without its texture would throw here.
    if (r->kind == SurfaceKind::Texture && !(textures_.at(r->texture).desc.usage & kUsageRenderTarget))
      return Refuse("SetRenderTarget", os::Format("texture %u was not created as a render target", r->texture));
  }
  state_.targets[index] = s;
  dirty_.targets = true;
  // Setting target 0 overwrites viewport and scissor even if the same surface was bound already.
  // Callers wanting a smaller area must set it after the target.
  if (index == 0) ResetScissorTo(s);
  return kOk;
}

SurfaceHandle DeviceFrontEnd::GetRenderTarget(int index) const {
  return index >= 0 && index < kMaxRenderTargets ? state_.targets[index] : SurfaceHandle{};
}

// Null is allowed and means drawing without depth. The change waits for the next Flush, as with
// the colour targets.
Result DeviceFrontEnd::SetDepthStencilSurface(SurfaceHandle s) {
  if (s) {
    const SurfaceRec* r = FindSurface(s);
    if (!r || (r->kind != SurfaceKind::Depth && r->kind != SurfaceKind::AutoDepth))
      return Refuse("SetDepthStencilSurface", SurfaceText(s) + " is not a depth surface");
  }
  state_.depth = s;
  dirty_.targets = true;
  return kOk;
}

// Clears the viewport area, or the parts of the given rectangles that lie inside it. Clipping is
// done here, so the back end receives final boxes and needs no viewport or scissor of its own for
// them.
Result DeviceFrontEnd::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z,
                             uint32_t stencil) {
  if (flags & ~(kClearTarget | kClearZBuffer | kClearStencil))
    return Refuse("Clear", os::Format("flags 0x%X", flags));
  if (rectCount && !rects) return Refuse("Clear", os::Format("%u rectangles without an array", rectCount));
  const Viewport& vp = state_.viewport;
  Rect whole{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
             static_cast<int32_t>(vp.y + vp.height)};
  // The scissor rectangle clips clears too while its test is on.
  if (state_.RenderStateValue(RenderState::ScissorTestEnable)) whole = Intersect(whole, state_.scissor);
  std::vector<Rect> boxes;
  if (rectCount == 0) {
    if (!Empty(whole)) boxes.push_back(whole);
  } else {
    for (uint32_t i = 0; i < rectCount; ++i) {
      // With a viewport of 0,0 to 800,600, a rectangle from -10,-10 to 100,100 becomes 0,0 to
      // 100,100, and one wholly outside is dropped.
      Rect r = Intersect(rects[i], whole);
      if (!Empty(r)) boxes.push_back(r);
    }
  }
  // Clipped to nothing is a success, not an error, and it leaves pending state untouched.
  if (boxes.empty()) return kOk;
  // A clear acts on the bound targets, so a pending target change must be sent first. The other
  // groups stay pending for the next draw.
  Flush(false);
  DoClear(boxes, flags, color, z, stencil);
  return kOk;
}

// Fills a named surface directly, bound or not. Viewport and scissor play no part, so the
// rectangle is clipped to the surface's own size and no Flush is needed.
Result DeviceFrontEnd::ColorFill(SurfaceHandle s, const Rect* rect, Color color) {
  const SurfaceRec* sf = FindSurface(s);
  if (!sf || sf->kind == SurfaceKind::Depth || sf->kind == SurfaceKind::AutoDepth)
    return Refuse("ColorFill", SurfaceText(s) + " is not a colour surface");
  Rect r{0, 0, static_cast<int32_t>(sf->width), static_cast<int32_t>(sf->height)};
  if (rect) r = Intersect(*rect, r);
  if (Empty(r)) return kOk;
  DoColorFill(s.id, r, color);
  return kOk;
}

// ---- geometry -----------------------------------------------------------------------------

Result DeviceFrontEnd::CreateVertexBuffer(uint32_t bytes, uint32_t, Pool, VertexBufferHandle* out) {
  *out = {};
  if (bytes == 0) return Refuse("CreateVertexBuffer", "0 bytes");
  uint32_t id = NewId();
  // A CPU copy of full size is kept beside the back-end buffer. Locks point into it, and unlocks
  // upload from it.
  vertexBuffers_[id].bytes.assign(bytes, 0);
  DoCreateBuffer(false, id, bytes);
  out->id = id;
  return kOk;
}

// Clears the buffer from each stream using it. Offset, stride and frequency stay as they were.
void DeviceFrontEnd::DestroyVertexBuffer(VertexBufferHandle vb) {
  if (!vertexBuffers_.count(vb.id)) return;
  for (int s = 0; s < kMaxStreams; ++s) {
    if (state_.streams[s].buffer == vb) state_.streams[s].buffer = {};
    if (flushed_.streams[s].buffer == vb) flushed_.streams[s].buffer = {~0u};
  }
  dirty_.vertexInput = true;
  DoDestroyBuffer(false, vb.id);
  vertexBuffers_.erase(vb.id);
}

// Shared by vertex and index buffers; the map chooses which. It gives a pointer into the CPU copy
// and remembers the range, since the unlock call carries no range of its own.
Result DeviceFrontEnd::LockBuffer(std::unordered_map<uint32_t, BufferRec>& map, const char* op, uint32_t id,
                                  uint32_t offset, uint32_t bytes, void** data, uint32_t flags) {
  auto it = map.find(id);
  if (it == map.end() || offset > it->second.bytes.size())
    return Refuse(op, os::Format("buffer %u offset %u", id, offset));
  BufferRec& b = it->second;
  // A length of 0, or one past the end, means "to the end". In a 1000-byte buffer, offset 600 with
  // 500 bytes reaches 1100, so the lock covers 400. The sum is done in 64 bits because a 32-bit
  // one could wrap and pass the test.
  if (bytes == 0 || offset + static_cast<uint64_t>(bytes) > b.bytes.size())
    bytes = static_cast<uint32_t>(b.bytes.size()) - offset;
  b.lockOffset = offset;
  b.lockBytes = bytes;
  b.locked = true;
  // Only remembered here; it takes effect when UnlockBuffer passes it to the upload.
  b.discard = (flags & kLockDiscard) != 0;
  *data = b.bytes.data() + offset;
  return kOk;
}

Result DeviceFrontEnd::UnlockBuffer(std::unordered_map<uint32_t, BufferRec>& map, bool index, const char* op,
                                    uint32_t id) {
  auto it = map.find(id);
  if (it == map.end() || !it->second.locked) return Refuse(op, os::Format("buffer %u is not locked", id));
  BufferRec& b = it->second;
  b.locked = false;
  // Sends the locked range and no more, so writes outside it would stay in the CPU copy without
  // reaching the back end.
  DoUploadBuffer(index, id, b.lockOffset, b.lockBytes, b.bytes.data() + b.lockOffset, b.discard);
  return kOk;
}

Result DeviceFrontEnd::LockVertexBuffer(VertexBufferHandle vb, uint32_t offset, uint32_t bytes, void** data,
                                        uint32_t flags) {
  return LockBuffer(vertexBuffers_, "LockVertexBuffer", vb.id, offset, bytes, data, flags);
}

Result DeviceFrontEnd::UnlockVertexBuffer(VertexBufferHandle vb) {
  return UnlockBuffer(vertexBuffers_, false, "UnlockVertexBuffer", vb.id);
}

Result DeviceFrontEnd::CreateIndexBuffer(uint32_t bytes, uint32_t, IndexFormat format, Pool, IndexBufferHandle* out) {
  *out = {};
  if (bytes == 0 || (format != IndexFormat::Index16 && format != IndexFormat::Index32))
    return Refuse("CreateIndexBuffer", os::Format("%u bytes, format %u", bytes, static_cast<uint32_t>(format)));
  uint32_t id = NewId();
  BufferRec& b = indexBuffers_[id];
  b.bytes.assign(bytes, 0);
  // The index width belongs to the buffer. DrawIndexedPrimitive reads it from here for its bounds
  // check and for the draw itself.
  b.format = format;
  DoCreateBuffer(true, id, bytes);
  out->id = id;
  return kOk;
}

void DeviceFrontEnd::DestroyIndexBuffer(IndexBufferHandle ib) {
  if (!indexBuffers_.count(ib.id)) return;
  if (state_.indices == ib) state_.indices = {};
  if (flushed_.indices == ib) flushed_.indices = {~0u};
  dirty_.vertexInput = true;
  DoDestroyBuffer(true, ib.id);
  indexBuffers_.erase(ib.id);
}

Result DeviceFrontEnd::LockIndexBuffer(IndexBufferHandle ib, uint32_t offset, uint32_t bytes, void** data,
                                       uint32_t flags) {
  return LockBuffer(indexBuffers_, "LockIndexBuffer", ib.id, offset, bytes, data, flags);
}

Result DeviceFrontEnd::UnlockIndexBuffer(IndexBufferHandle ib) {
  return UnlockBuffer(indexBuffers_, true, "UnlockIndexBuffer", ib.id);
}

Result DeviceFrontEnd::CreateVertexDeclaration(const std::vector<VertexElement>& elements, VertexDeclHandle* out) {
  *out = {};
  // The stream limit matters later: PrepareDraw uses e.stream as an index into the stream bindings
  // without checking it again. An empty list is accepted here and refused at the draw.
  for (const auto& e : elements)
    if (e.stream >= kMaxStreams || e.type == DeclType::Unused)
      return Refuse("CreateVertexDeclaration", os::Format("element on stream %u", e.stream));
  out->id = NewId();
  decls_[out->id] = elements;
  return kOk;
}

void DeviceFrontEnd::DestroyVertexDeclaration(VertexDeclHandle decl) {
  if (!decls_.erase(decl.id)) return;
  if (state_.decl == decl) state_.decl = {};
  if (flushed_.decl == decl) flushed_.decl = {~0u};
  dirty_.vertexInput = true;
}

// Returns a reference to the stored list, which must not be kept past DestroyVertexDeclaration.
// Unknown handles get a shared empty list, so the reference is valid for them too.
const std::vector<VertexElement>& DeviceFrontEnd::GetDeclarationElements(VertexDeclHandle decl) const {
  static const std::vector<VertexElement> empty;
  auto it = decls_.find(decl.id);
  return it == decls_.end() ? empty : it->second;
}

void DeviceFrontEnd::SetVertexDeclaration(VertexDeclHandle decl) {
  // The format code must be 0 as well: while one is set it overrides the declaration, and
  // returning early would leave it in force.
  if (state_.decl == decl && state_.fvf == 0) return;
  state_.decl = decl;
  state_.fvf = 0;
  dirty_.vertexInput = true;
}

// Selects the vertex layout by format code. The first use of a code builds a declaration and
// caches it, so later uses cost a lookup. 0 selects no layout at all.
void DeviceFrontEnd::SetFVF(uint32_t fvf) {
  if (fvf && !fvfDecls_.count(fvf)) {
    uint32_t id = NewId();
    decls_[id] = ElementsFromFvf(fvf);
    fvfDecls_[fvf] = id;
  }
  if (state_.fvf == fvf && !state_.decl) return;
  state_.fvf = fvf;
  state_.decl = {};
  dirty_.vertexInput = true;
}

Result DeviceFrontEnd::SetStreamSource(int stream, VertexBufferHandle vb, uint32_t offset, uint32_t stride) {
  if (stream < 0 || stream >= kMaxStreams) return Refuse("SetStreamSource", os::Format("stream %d", stream));
  // A null buffer is let through to unbind the stream; any other handle must be alive.
  if (vb && !vertexBuffers_.count(vb.id)) return Refuse("SetStreamSource", os::Format("vertex buffer %u", vb.id));
  StreamBinding& b = state_.streams[stream];
  if (b.buffer == vb && b.offset == offset && b.stride == stride) return kOk;
  b.buffer = vb;
  b.offset = offset;
  b.stride = stride;
  dirty_.vertexInput = true;
  return kOk;
}

// Records the raw setting. It is interpreted by DrawIndexedPrimitive, and it survives
// SetStreamSource, which leaves the frequency alone.
Result DeviceFrontEnd::SetStreamSourceFreq(int stream, uint32_t setting) {
  if (stream < 0 || stream >= kMaxStreams) return Refuse("SetStreamSourceFreq", os::Format("stream %d", stream));
  if (state_.streams[stream].frequency == setting) return kOk;
  state_.streams[stream].frequency = setting;
  dirty_.vertexInput = true;
  return kOk;
}

Result DeviceFrontEnd::SetIndices(IndexBufferHandle ib) {
  if (ib && !indexBuffers_.count(ib.id)) return Refuse("SetIndices", os::Format("index buffer %u", ib.id));
  if (state_.indices == ib) return kOk;
  state_.indices = ib;
  dirty_.vertexInput = true;
  return kOk;
}

// Sends pending state to the back end. dirty_ says what may have changed; each marked group is
// compared with flushed_, the values last sent, and real differences go into d. A value changed
// and then changed back costs a comparison and no back-end call. Without forDraw, just the targets
// are handled.
void DeviceFrontEnd::Flush(bool forDraw) {
  DirtyState d;
  auto& s = state_;
  auto& f = flushed_;
  if (dirty_.targets) {
    // The framebuffer depends on colour and depth surfaces together, so a change in either sends
    // both as a single bind.
    if (s.targets != f.targets || s.depth != f.depth) {
      d.targets = true;
      ++counters_.framebufferBinds;
      f.targets = s.targets;
      f.depth = s.depth;
    }
    dirty_.targets = false;
  }
  if (forDraw) {
    if (dirty_.viewport) {
      if (!(s.viewport == f.viewport)) {
        d.viewport = true;
        ++counters_.stateChanges;
        f.viewport = s.viewport;
      }
      dirty_.viewport = false;
    }
    if (dirty_.renderStates) {
      for (size_t i = 0; i < kRenderStateCount; ++i) {
        RenderState rs = kAllRenderStates[i];
        if (s.RenderStateValue(rs) != f.RenderStateValue(rs)) {
          // Updating the flushed copy entry by entry lets the counter show how many values
          // changed, while the back end gets one flag for the group.
          f.SetRenderStateValue(rs, s.RenderStateValue(rs));
          ++counters_.stateChanges;
          d.renderStates = true;
        }
      }
      dirty_.renderStates = false;
    }
    // The rectangle only matters while the test is on; until then it stays pending.
    if (dirty_.scissor && s.RenderStateValue(RenderState::ScissorTestEnable)) {
      if (!(s.scissor == f.scissor)) {
        d.scissor = true;
        ++counters_.stateChanges;
        f.scissor = s.scissor;
      }
      dirty_.scissor = false;
    }
    if (dirty_.stages) {
      for (int st = 0; st < kMaxTextureStages; ++st)
        for (size_t i = 0; i < kStageStateCount; ++i) {
          StageState ss = kAllStageStates[i];
          if (s.StageStateValue(st, ss) != f.StageStateValue(st, ss)) {
            f.SetStageStateValue(st, ss, s.StageStateValue(st, ss));
            ++counters_.stateChanges;
            d.stages = true;
          }
        }
      dirty_.stages = false;
    }
    // Visits the set bits from lowest to highest; bits & (bits - 1) removes the lowest. Mask 9
    // gives sampler 0, then 8 remains and gives sampler 3.
    for (uint32_t bits = dirty_.samplers; bits; bits &= bits - 1) {
      int st = __builtin_ctz(bits);
      for (size_t i = 0; i < kSamplerStateCount; ++i) {
        SamplerState ss = kAllSamplerStates[i];
        if (s.SamplerStateValue(st, ss) != f.SamplerStateValue(st, ss)) {
          f.SetSamplerStateValue(st, ss, s.SamplerStateValue(st, ss));
          ++counters_.stateChanges;
          d.samplers |= 1u << st;
        }
      }
    }
    dirty_.samplers = 0;
    for (uint32_t bits = dirty_.textures; bits; bits &= bits - 1) {
      int st = __builtin_ctz(bits);
      if (s.textures[st] != f.textures[st]) {
        f.textures[st] = s.textures[st];
        ++counters_.textureBinds;
        d.textures |= 1u << st;
      }
    }
    dirty_.textures = 0;
    if (dirty_.program) {
      if (s.program != f.program) {
        f.program = s.program;
        ++counters_.programBinds;
        d.program = true;
      }
      dirty_.program = false;
    }
    if (dirty_.transforms) {
      for (auto t : {TransformType::World, TransformType::View, TransformType::Projection})
        if (!(s.Transform(t) == f.Transform(t))) {
          f.SetTransformValue(t, s.Transform(t));
          ++counters_.stateChanges;
          d.transforms = true;
        }
      dirty_.transforms = false;
    }
    if (dirty_.vertexInput) {
      // Declaration, format code, streams and index buffer form one group: a change in one resends
      // them together and counts as one state change.
      if (s.decl != f.decl || s.fvf != f.fvf || s.streams != f.streams || s.indices != f.indices) {
        f.decl = s.decl;
        f.fvf = s.fvf;
        f.streams = s.streams;
        f.indices = s.indices;
        ++counters_.stateChanges;
        d.vertexInput = true;
      }
      dirty_.vertexInput = false;
    }
  }
  // One call carries all the differences, and flushed_ already holds the new values by then. If
  // nothing differed, the back end is not called.
  if (d.Any()) DoApply(d);
}

// Last step of the four draw calls: checks the layout against its vertex sources, sends pending
// state, then draws. The checks come before Flush, so a refused draw leaves the pending marks for
// the next one.
Result DeviceFrontEnd::PrepareDraw(const char* op, DrawCall* call) {
  const std::vector<VertexElement>* els = CurrentElements();
  if (!els || els->empty()) return Refuse(op, "no vertex declaration");
  bool user = call->kind == DrawCall::UserArrays || call->kind == DrawCall::UserIndexed;
  for (const auto& e : *els) {
    // Caller memory arrives as one array that takes the place of stream 0, so an element on
    // another stream would have no data.
    if (user && e.stream != 0) return Refuse(op, os::Format("user-memory draw with an element on stream %u", e.stream));
    if (!user && !state_.streams[e.stream].buffer)
      return Refuse(op, os::Format("stream %u has no vertex buffer", e.stream));
  }
  Flush(true);
  DoDraw(*call);
  ++counters_.draws;
  return kOk;
}

Result DeviceFrontEnd::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t count) {
  // Drawing nothing succeeds at once, before the layout or the buffers are looked at.
  if (count == 0) return kOk;
  DrawCall c;
  c.kind = DrawCall::Arrays;
  c.type = type;
  c.primitives = count;
  c.vertices = VerticesForPrimitives(type, count);
  c.startVertex = startVertex;
  return PrepareDraw("DrawPrimitive", &c);
}

Result DeviceFrontEnd::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t, uint32_t,
                                            uint32_t startIndex, uint32_t count) {
  if (count == 0) return kOk;
  auto ib = indexBuffers_.find(state_.indices.id);
  if (ib == indexBuffers_.end()) return Refuse("DrawIndexedPrimitive", "no index buffer");
  DrawCall c;
  c.kind = DrawCall::Indexed;
  c.type = type;
  c.primitives = count;
  // For indexed draws this is the number of indices to read, which the bounds check below relies
  // on.
  c.vertices = VerticesForPrimitives(type, count);
  c.baseVertex = baseVertex;
  c.startIndex = startIndex;
  c.indexFormat = ib->second.format;
  // End of the index range in bytes, worked out in 64 bits so that a large start cannot wrap.
  // Start 6 with 30 indices of 2 bytes ends at (6 + 30) * 2 = 72, which just fits a 72-byte
  // buffer.
  uint64_t end = (static_cast<uint64_t>(startIndex) + c.vertices) * (c.indexFormat == IndexFormat::Index32 ? 4 : 2);
  if (end > ib->second.bytes.size())
    return Refuse("DrawIndexedPrimitive", os::Format("indices %u..%u beyond the buffer", startIndex,
                                                     startIndex + c.vertices));
  // Stream-frequency instancing: stream 0 says how many instances, instance streams step once each.
  if (state_.streams[0].frequency & kStreamIndexedData) {
    // The low 30 bits hold the instance count; the mask strips the flag bits above them. A count
    // of 0 is raised to 1, so the draw still happens.
    c.instances = std::max(1u, state_.streams[0].frequency & 0x3FFFFFFFu);
    for (int s = 1; s < kMaxStreams; ++s)
      if (state_.streams[s].frequency & kStreamInstanceData) c.instanceStreams |= 1u << s;
  }
  return PrepareDraw("DrawIndexedPrimitive", &c);
}

Result DeviceFrontEnd::DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices, uint32_t stride) {
  if (count == 0) return kOk;
  if (!vertices || stride == 0) return Refuse("DrawPrimitiveUP", "no vertices");
  DrawCall c;
  c.kind = DrawCall::UserArrays;
  c.type = type;
  c.primitives = count;
  c.vertices = VerticesForPrimitives(type, count);
  c.userVertices = vertices;
  c.userVertexBytes = c.vertices * stride;
  c.stride = stride;
  if (c.userVertexBytes > kMaxUserVertexBytes)
    return Refuse("DrawPrimitiveUP", os::Format("%u bytes of vertices", c.userVertexBytes));
  // The result is kept because the unbinding below follows a refused draw as well as a successful
  // one. The earlier returns leave stream 0 as it was.
  Result r = PrepareDraw("DrawPrimitiveUP", &c);
  // As with the classic API, stream 0 is unbound afterwards.
  SetStreamSource(0, {}, 0, 0);
  return r;
}

Result DeviceFrontEnd::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                              uint32_t count, const void* indices, IndexFormat format,
                                              const void* vertices, uint32_t stride) {
  if (count == 0) return kOk;
  if (!vertices || !indices || stride == 0) return Refuse("DrawIndexedPrimitiveUP", "no vertices or indices");
  if (format != IndexFormat::Index16 && format != IndexFormat::Index32)
    return Refuse("DrawIndexedPrimitiveUP", os::Format("index format %u", static_cast<uint32_t>(format)));
  DrawCall c;
  c.kind = DrawCall::UserIndexed;
  c.type = type;
  c.primitives = count;
  c.vertices = VerticesForPrimitives(type, count);
  c.userVertices = vertices;
  // Indices count from the start of the array, so the vertices before minIndex are included. With
  // minIndex 10, 20 vertices and stride 32, the size is 30 * 32 = 960 bytes.
  c.userVertexBytes = (minIndex + numVertices) * stride;
  c.stride = stride;
  c.userIndices = indices;
  c.indexFormat = format;
  uint32_t indexBytes = c.vertices * (format == IndexFormat::Index32 ? 4 : 2);
  if (c.userVertexBytes > kMaxUserVertexBytes || indexBytes > kMaxUserIndexBytes)
    return Refuse("DrawIndexedPrimitiveUP", os::Format("%u bytes of vertices, %u of indices", c.userVertexBytes,
                                                       indexBytes));
  Result r = PrepareDraw("DrawIndexedPrimitiveUP", &c);
  // The index buffer is unbound as well as stream 0, so a later DrawIndexedPrimitive must set both
  // again. This has to follow PrepareDraw, which flushes the bindings in force for this draw.
  SetStreamSource(0, {}, 0, 0);
  SetIndices({});
  return r;
}

// ---- textures and programs ----------------------------------------------------------------

Result DeviceFrontEnd::SetTexture(int stage, TextureHandle tex) {
  if (stage < 0 || stage >= kMaxSamplers) return Refuse("SetTexture", os::Format("stage %d", stage));
  // A null handle unbinds the stage; a handle that was destroyed is refused rather than recorded.
  if (tex && !textures_.count(tex.id)) return Refuse("SetTexture", os::Format("texture %u", tex.id));
  if (state_.textures[stage] == tex) return kOk;
  state_.textures[stage] = tex;
  dirty_.textures |= 1u << stage;
  return kOk;
}

TextureHandle DeviceFrontEnd::GetTexture(int stage) const {
  return stage >= 0 && stage < kMaxSamplers ? state_.textures[stage] : TextureHandle{};
}

// Returns a null handle on failure, with the reason in the log and, if the caller passed a string,
// in *errorLog. On success that string is left untouched.
ProgramHandle DeviceFrontEnd::CreateProgram(const ProgramDesc& desc, std::string* errorLog) {
  std::string log;
  if (desc.vertexGlsl.empty() || desc.fragmentGlsl.empty()) {
    log = desc.debugName + ": a program needs a vertex and a fragment stage";
  } else {
    uint32_t id = NewId();
    if (DoCreateProgram(id, desc, &log)) {
      // Recorded after the back end succeeds, so SetProgram refuses the id of a program that
      // failed to build.
      programs_[id] = true;
      return ProgramHandle{id};
    }
  }
  if (errorLog) *errorLog = log;
  os::DebugPrintf("gfx: CreateProgram %s failed: %s\n", desc.debugName.c_str(), log.c_str());
  return {};
}

void DeviceFrontEnd::DestroyProgram(ProgramHandle program) {
  if (!programs_.erase(program.id)) return;
  if (state_.program == program) state_.program = {};
  // If the destroyed program was the last one sent, this marker makes the next draw send the
  // program group even when no new program has been set.
  if (flushed_.program == program) flushed_.program = {~0u};
  dirty_.program = true;
  dirty_.vertexInput = true;
  DoDestroyProgram(program.id);
}

void DeviceFrontEnd::SetProgram(ProgramHandle program) {
  if (program && !programs_.count(program.id)) {
    Refuse("SetProgram", os::Format("program %u", program.id));
    return;
  }
  if (state_.program == program) return;
  state_.program = program;
  dirty_.program = true;
}

// Uploads at once instead of waiting for a draw, and does not compare with earlier data, so each
// accepted call costs an upload. Bindings run from 0 to 15, and a block may be at most 1,048,576
// bytes.
void DeviceFrontEnd::SetUniformBlock(int binding, const void* data, size_t size) {
  if (binding < 0 || binding > 15 || !data || size == 0 || size > (1u << 20)) {
    Refuse("SetUniformBlock", os::Format("binding %d, %zu bytes", binding, size));
    return;
  }
  DoUniformBlock(binding, data, size);
  ++counters_.uniformUploads;
}

}  // namespace gfx
