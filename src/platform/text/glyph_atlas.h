// platform/text/glyph_atlas: glyph bitmaps packed into square coverage pages.
//
// Shelf packing: glyphs go left to right on a shelf as tall as the tallest glyph placed on
// it so far; a glyph that does not fit starts a new shelf below, and a full page starts a
// new page. One pixel of empty border around every glyph keeps bilinear neighbours clean.
// The pages are CPU memory; whoever draws uploads the rows marked dirty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace text {

class GlyphAtlas {
 public:
  // Where a glyph landed.
  struct Slot {
    int page = -1;
    int x = 0, y = 0, width = 0, height = 0;
  };
  struct Page {
    std::vector<uint8_t> coverage;  // size * size, rows top first
    int dirtyTop = 0, dirtyBottom = 0;  // rows [top, bottom) changed since the last upload
    bool Dirty() const { return dirtyBottom > dirtyTop; }
  };

  // Pages of size x size pixels.
  explicit GlyphAtlas(int size) : size_(size) {}

  // Copies a width x height coverage bitmap into a free place. False when the glyph is
  // larger than a page.
  bool Add(int width, int height, const uint8_t* coverage, Slot* out);

  int Size() const { return size_; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  Page& GetPage(int i) { return pages_[static_cast<size_t>(i)]; }
  // Marks a page as uploaded.
  void MarkClean(int i) { pages_[static_cast<size_t>(i)].dirtyTop = pages_[static_cast<size_t>(i)].dirtyBottom = 0; }

 private:
  int size_;
  std::vector<Page> pages_;
  int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
};

}  // namespace text
