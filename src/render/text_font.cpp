// render/text_font: screen fonts.
#include "render/text_font.h"

#include <algorithm>

#include "platform/os/debug.h"
#include "platform/text/font_lookup.h"
#include "platform/text/utf8.h"
#include "render/text_sprite.h"

// Turns a font request into an opened face, and text into textured quads. Create resolves and
// sizes the face and picks the atlas page size. After that glyphs are made lazily: MakeGlyph
// rasterises one and packs its coverage into the CPU atlas, UploadAtlas copies changed rows into
// textures, and DrawText queues a quad per visible glyph. Layout has to run before the upload,
// because measuring through Advance can add glyphs. The font owns its page textures and destroys
// them through a raw device pointer, so the device must outlive it.
Font::~Font() {
  if (device_)
    for (gfx::TextureHandle t : pages_) device_->DestroyTexture(t);
}

std::unique_ptr<text::FontFace> OpenFontFace(const std::string& faceName, int weight, bool italic,
                                             const std::string& fallbackFace, std::string* file, std::string* error) {
  text::FaceLocation where;
  const std::string& face = faceName.empty() ? fallbackFace : faceName;
  bool ok = text::FindFace(face, weight, italic, &where);
  // A missing name shows up in where.found, not in the result, and only that case retries with the
  // fallback. When the fallback itself was asked for, a second search would bring nothing new.
  if (ok && !where.found && face != fallbackFace) {
    os::DebugPrintf("Font: no face \"%s\" on this system, using \"%s\" instead\n", face.c_str(),
                    fallbackFace.c_str());
    ok = text::FindFace(fallbackFace, weight, italic, &where);
  }
  if (!ok || where.file.empty()) {
    *error = "no font file for \"" + face + "\"";
    return nullptr;
  }
  std::unique_ptr<text::FontFace> ft = text::FontFace::Open(where.file, where.index, error);
  if (!ft) return nullptr;
  // What the face lacks is synthesised: a heavier stroke for a bold request on a light
  // face, a slant for an italic request on an upright one.
  ft->SetSynthetic(weight >= 600 && where.weight < 600, italic && !where.italic);
  if (file) *file = where.file;
  return ft;
}

std::unique_ptr<Font> Font::Create(gfx::Device* device, const FontDesc& desc, const std::string& fallbackFace,
                                   std::string* error) {
  if (!device) {
    *error = "no device";
    return nullptr;
  }
  int weight = desc.weight == 0 ? 400 : static_cast<int>(desc.weight);
  std::string file;
  std::unique_ptr<text::FontFace> ft = OpenFontFace(desc.faceName, weight, desc.italic, fallbackFace, &file, error);
  if (!ft || !ft->SetHeight(desc.height, error)) return nullptr;

  std::unique_ptr<Font> f(new Font());
  f->device_ = device;
  f->desc_ = desc;
  f->faceFile_ = file;
  f->face_ = std::move(ft);
  // A page holds a few hundred glyphs of the size.
  int cell = std::max(1, f->face_->CellHeight());
  // The page side doubles until sixteen cells fit across, within 256 to 2048. A cell of 12 needs
  // 192 and stays at 256; a cell of 40 needs 640 and gets 1024.
  int size = 256;
  while (size < 2048 && size < cell * 16) size *= 2;
  f->atlas_ = std::make_unique<text::GlyphAtlas>(size);
  return f;
}

const Font::Glyph& Font::MakeGlyph(char32_t c) {
  Glyph* g;
  if (c < latin_.size()) {
    g = &latin_[c];
  } else {
    g = &others_[c];
  }
  if (g->ready) return *g;
  // Marked before rasterising, so a glyph that fails is not tried again: it stays blank with
  // advance 0. One that renders but finds no room in the atlas keeps its advance and page -1, so
  // it takes up space without being drawn.
  g->ready = true;
  if (!face_->RenderGlyph(c, &bitmap_)) return *g;  // a FreeType error: nothing to draw, no room taken
  g->left = bitmap_.left;
  g->top = bitmap_.top;
  g->advance = bitmap_.advance;
  if (bitmap_.width > 0 && bitmap_.height > 0) {
    text::GlyphAtlas::Slot slot;
    if (atlas_->Add(bitmap_.width, bitmap_.height, bitmap_.coverage.data(), &slot)) {
      g->page = slot.page;
      g->x = slot.x;
      g->y = slot.y;
      g->width = slot.width;
      g->height = slot.height;
      const float inv = 1.0f / static_cast<float>(atlas_->Size());
      g->u0 = slot.x * inv;
      g->v0 = slot.y * inv;
      g->u1 = (slot.x + slot.width) * inv;
      g->v1 = (slot.y + slot.height) * inv;
    }
  }
  return *g;
}

int Font::Advance(char32_t c) { return GetGlyph(c).advance; }

bool Font::UploadAtlas() {
  for (int i = 0; i < atlas_->PageCount(); ++i) {
    text::GlyphAtlas::Page& page = atlas_->GetPage(i);
    // pages_ runs parallel to the atlas pages. The handle is stored before the lock, and a page is
    // marked clean only after its copy, so when a lock fails the next call retries the copy
    // without creating the texture again.
    if (static_cast<size_t>(i) >= pages_.size()) {
      gfx::TextureDesc d;
      d.width = d.height = static_cast<uint32_t>(atlas_->Size());
      d.levels = 1;
      d.format = gfx::Format::A8R8G8B8;
      d.pool = gfx::Pool::Managed;
      gfx::TextureHandle t;
      if (gfx::Failed(device_->CreateTexture(d, &t))) return false;
      pages_.push_back(t);
      page.dirtyTop = 0;  // a new texture gets the whole page
      page.dirtyBottom = atlas_->Size();
    }
    if (!page.Dirty()) continue;
    gfx::LockedRect lr;
    if (gfx::Failed(device_->LockRect(pages_[static_cast<size_t>(i)], 0, &lr, 0))) return false;
    const int size = atlas_->Size();
    for (int y = page.dirtyTop; y < page.dirtyBottom; ++y) {
      // Rows are stepped by the pitch, which may be wider than size * 4 bytes. In memory A8R8G8B8
      // lies as blue, green, red, alpha, so the coverage goes into byte 3.
      auto* row = static_cast<uint8_t*>(lr.bits) + static_cast<ptrdiff_t>(y) * lr.pitch;
      const uint8_t* cov = page.coverage.data() + static_cast<size_t>(y) * size;
      for (int x = 0; x < size; ++x) {
        // White glyphs with the coverage in alpha: the vertex colour tints them.
        row[x * 4 + 0] = 255;
        row[x * 4 + 1] = 255;
        row[x * 4 + 2] = 255;
        row[x * 4 + 3] = cov[x];
      }
    }
    device_->UnlockRect(pages_[static_cast<size_t>(i)], 0);
    atlas_->MarkClean(i);
  }
  return true;
}

int Font::DrawText(Sprite* sprite, std::string_view utf8, const gfx::Rect& rect, uint32_t format, gfx::Color color) {
  decoded_.clear();
  text::DecodeUtf8(utf8, &decoded_);
  return DrawText(sprite, decoded_, rect, format, color);
}

int Font::DrawText(Sprite* sprite, const std::u32string& str, const gfx::Rect& rect, uint32_t format,
                   gfx::Color color) {
  lastGlyphs_ = 0;
  if (lost_) return 0;
  text::LayoutParams p;
  p.width = rect.right - rect.left;
  p.height = rect.bottom - rect.top;
  p.format = format;
  p.lineHeight = face_->CellHeight();
  p.tabWidth = 8 * face_->AverageWidth();
  int height;
  // placedHeight_ starts at -1, which forces the first layout. Line height and tab width are not
  // compared because both come from the face, whose size is fixed in Create. Nor is the position:
  // placed_ is relative to the rectangle's corner, so a shadow moved by one pixel reuses it.
  if (placedHeight_ >= 0 && p.width == placedParams_.width && p.height == placedParams_.height &&
      p.format == placedParams_.format && str == placedText_) {
    height = placedHeight_;
  } else {
    height = text::LayoutText(str, p, *this, &placed_);
    placedText_ = str;
    placedParams_ = p;
    placedHeight_ = height;
  }
  if (format & text::kFormatCalcRect) return height;
  if (!UploadAtlas()) return 0;

  bool ownBatch = !sprite || !sprite->InBatch();
  Sprite local(device_);
  Sprite* s = sprite;
  if (ownBatch) {
    // An idle sprite is borrowed for one batch; without a sprite the local one serves. Only a
    // batch opened here is ended here, so a caller's open batch keeps collecting.
    s = sprite && !sprite->InBatch() ? sprite : &local;
    if (gfx::Failed(s->Begin(kSpriteAlphaBlend | kSpriteSortTexture))) return 0;
  }
  const bool clip = (format & text::kFormatNoClip) == 0;
  const float inv = 1.0f / static_cast<float>(atlas_->Size());
  const int ascent = face_->Ascent();
  for (const text::PlacedGlyph& pg : placed_) {
    const Glyph& g = GetGlyph(pg.codepoint);
    if (g.page < 0) continue;
    // Adding the ascent to the line's top gives the baseline, and g.top counts upwards from it.
    // With rect.top 100, pg.y 12, ascent 10 and g.top 8 the quad starts at 114.
    int x0 = rect.left + pg.x + g.left, y0 = rect.top + pg.y + ascent - g.top;
    int x1 = x0 + g.width, y1 = y0 + g.height;
    if (!clip || (x0 >= rect.left && y0 >= rect.top && x1 <= rect.right && y1 <= rect.bottom)) {
      s->DrawQuad(pages_[static_cast<size_t>(g.page)], x0, y0, x1, y1, g.u0, g.v0, g.u1, g.v1, color);
      ++lastGlyphs_;
      continue;
    }
    int tx = g.x, ty = g.y;
    {
      // Parts outside the rectangle are cut off, texel for pixel.
      int cx0 = std::max(x0, rect.left), cy0 = std::max(y0, rect.top);
      int cx1 = std::min(x1, rect.right), cy1 = std::min(y1, rect.bottom);
      if (cx1 <= cx0 || cy1 <= cy0) continue;
      // The texture origin moves with the cut corner. With rect.left 10 and x0 7, three columns
      // go: tx grows by 3 and x0 becomes 10, so the rest keeps its scale.
      tx += cx0 - x0;
      ty += cy0 - y0;
      x0 = cx0;
      y0 = cy0;
      x1 = cx1;
      y1 = cy1;
    }
    s->DrawQuad(pages_[static_cast<size_t>(g.page)], x0, y0, x1, y1, tx * inv, ty * inv, (tx + x1 - x0) * inv,
                (ty + y1 - y0) * inv, color);
    ++lastGlyphs_;
  }
  if (ownBatch) s->End();
  return height;
}
