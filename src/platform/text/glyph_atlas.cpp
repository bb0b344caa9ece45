// platform/text/glyph_atlas: shelf packing of glyph bitmaps.
#include "platform/text/glyph_atlas.h"

#include <algorithm>
#include <cstring>

namespace text {

// Glyphs go at the cursor (shelfX_, shelfY_) on the last page only; earlier pages are never
// revisited. `coverage` holds `width` bytes per row with no padding between rows.
bool GlyphAtlas::Add(int width, int height, const uint8_t* coverage, Slot* out) {
  constexpr int kBorder = 1;
  int w = width + kBorder, h = height + kBorder;
  // With size_ 256 the largest side is 254: one border pixel before it and one after. Returning
  // here leaves pages and cursor untouched.
  if (width < 0 || height < 0 || w + kBorder > size_ || h + kBorder > size_) return false;
  if (pages_.empty()) {
    pages_.push_back({std::vector<uint8_t>(static_cast<size_t>(size_) * size_, 0), 0, 0});
    shelfX_ = shelfY_ = kBorder;
    shelfHeight_ = 0;
  }
  if (shelfX_ + w > size_) {  // next shelf
    shelfY_ += shelfHeight_;
    shelfX_ = kBorder;
    shelfHeight_ = 0;
  }
  if (shelfY_ + h > size_) {  // next page
    // Growing pages_ may move the Page objects, so `page` is bound only afterwards, and references
    // from GetPage do not survive this.
    pages_.push_back({std::vector<uint8_t>(static_cast<size_t>(size_) * size_, 0), 0, 0});
    shelfX_ = shelfY_ = kBorder;
    shelfHeight_ = 0;
  }
  Page& page = pages_.back();
  out->page = static_cast<int>(pages_.size()) - 1;
  out->x = shelfX_;
  out->y = shelfY_;
  out->width = width;
  out->height = height;
  for (int y = 0; y < height; ++y)
    std::memcpy(page.coverage.data() + static_cast<size_t>(shelfY_ + y) * size_ + shelfX_,
                coverage + static_cast<size_t>(y) * width, static_cast<size_t>(width));
  if (height > 0) {
    if (!page.Dirty()) {
      page.dirtyTop = shelfY_;
      page.dirtyBottom = shelfY_ + height;
    } else {
      // Rows 10..20 joined with 40..50 become 10..50, so clean rows between them count as dirty
      // too.
      page.dirtyTop = std::min(page.dirtyTop, shelfY_);
      page.dirtyBottom = std::max(page.dirtyBottom, shelfY_ + height);
    }
  }
  shelfX_ += w;
  shelfHeight_ = std::max(shelfHeight_, h);
  return true;
}

}  // namespace text
