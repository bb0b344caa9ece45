// platform/gfx/device_read_back: the checks of the asynchronous read-back, and the plain
// version for back ends without one of their own (it reads at once).
#include "platform/gfx/device_front_end.h"
#include "platform/os/debug.h"

namespace gfx {

namespace {
// More copies than this in flight is a caller that never finishes its tickets.
constexpr size_t kMaxReadBacks = 8;
}  // namespace

Result DeviceFrontEnd::StartReadBack(SurfaceHandle s, uint32_t width, uint32_t height, uint32_t* ticket) {
  *ticket = 0;
  const SurfaceRec* r = FindSurface(s);
  if (!r || r->kind == SurfaceKind::Depth || r->kind == SurfaceKind::AutoDepth)
    return Refuse("StartReadBack", os::Format("surface %u is not a colour surface", s.id));
  if (width == 0 || height == 0 || width > maxTextureSize_ || height > maxTextureSize_)
    return Refuse("StartReadBack", os::Format("size %ux%u", width, height));
  if (readBacks_.size() >= kMaxReadBacks)
    return Refuse("StartReadBack", os::Format("%zu copies already in flight", readBacks_.size()));
  const uint32_t t = nextReadBack_++;
  Result res = DoStartReadBack(s.id, r->width, r->height, width, height, t);
  if (Failed(res)) return res;
  readBacks_[t];  // in flight; the plain version keeps its bytes here
  *ticket = t;
  return kOk;
}

Result DeviceFrontEnd::FinishReadBack(uint32_t ticket, std::vector<uint8_t>* rgba) {
  auto it = readBacks_.find(ticket);
  if (it == readBacks_.end()) return Refuse("FinishReadBack", os::Format("no copy %u in flight", ticket));
  Result r = DoFinishReadBack(ticket, rgba);
  readBacks_.erase(ticket);
  return r;
}

Result DeviceFrontEnd::DoStartReadBack(uint32_t id, uint32_t sourceW, uint32_t sourceH, uint32_t width,
                                       uint32_t height, uint32_t ticket) {
  if (sourceW != width || sourceH != height)
    return Refuse("StartReadBack", os::Format("this device cannot stretch %ux%u to %ux%u", sourceW, sourceH, width,
                                              height));
  std::vector<uint8_t>& bytes = readBacks_[ticket];
  bytes.assign(static_cast<size_t>(width) * height * 4, 0);
  DoReadSurface8(id, &bytes);
  return kOk;
}

Result DeviceFrontEnd::DoFinishReadBack(uint32_t ticket, std::vector<uint8_t>* rgba) {
  *rgba = std::move(readBacks_[ticket]);
  return kOk;
}

}  // namespace gfx
