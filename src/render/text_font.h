// render/text_font: a screen font: one face at one size, its glyphs rasterised on first use
// into atlas textures, and DrawText into the sprite batch.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/text/font_face.h"
#include "platform/text/glyph_atlas.h"
#include "platform/text/text_layout.h"

class Sprite;

// Finds a face by name (weight 100..900) and opens it: an unknown name falls back to
// `fallbackFace` with one debug line; bold or italic the face lacks are synthesised. Null,
// with the reason in *error, when no font file can be read. *file gets the path.
std::unique_ptr<text::FontFace> OpenFontFace(const std::string& faceName, int weight, bool italic,
                                             const std::string& fallbackFace, std::string* file, std::string* error);

// What a font was asked for (GetDesc answers it unchanged).
struct FontDesc {
  int32_t height = 0;     // > 0 cell height, < 0 em height, in pixels
  uint32_t width = 0;     // 0 = the face's own proportions
  uint32_t weight = 0;    // 0 = any, 400 normal, 700 bold, 800 extra-bold
  uint32_t mipLevels = 1;
  bool italic = false;
  std::string faceName;   // as requested, not as resolved
};

class Font final : public text::AdvanceSource {
 public:
  ~Font() override;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Finds the face (an unknown name falls back to `fallbackFace` with one debug line),
  // opens it and sizes it. Null, with the reason in *error, when no font file can be read.
  static std::unique_ptr<Font> Create(gfx::Device* device, const FontDesc& desc, const std::string& fallbackFace,
                                      std::string* error);

  const FontDesc& GetDesc() const { return desc_; }
  // The file the glyphs come from.
  const std::string& FaceFile() const { return faceFile_; }
  int LineHeight() const { return face_->CellHeight(); }
  int Ascent() const { return face_->Ascent(); }

  // Draws UTF-8 text into the rectangle with the given format bits and colour. With a
  // sprite that is in a batch the glyphs join that batch; otherwise the font draws a batch
  // of its own. Returns the height of the text (0 when nothing could be drawn).
  int DrawText(Sprite* sprite, std::string_view utf8, const gfx::Rect& rect, uint32_t format, gfx::Color color);
  // The same for decoded text.
  int DrawText(Sprite* sprite, const std::u32string& text, const gfx::Rect& rect, uint32_t format,
               gfx::Color color);

  // Glyph quads queued by the last DrawText.
  int LastGlyphCount() const { return lastGlyphs_; }
  // Pen advance of one character (rasterises its glyph on first use).
  int Advance(char32_t codepoint) override;

  // Device loss: atlas textures live in the managed pool and stay; a lost font draws nothing.
  void OnLostDevice() { lost_ = true; }
  void OnResetDevice() { lost_ = false; }

 private:
  Font() = default;
  struct Glyph {
    bool ready = false;
    int page = -1;  // atlas page, -1 for a blank
    int x = 0, y = 0, width = 0, height = 0;
    int left = 0, top = 0, advance = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // its texels in the page
  };
  // The glyph of a code point, rasterised on first use (Latin-1 from a table).
  const Glyph& GetGlyph(char32_t codepoint) {
    if (codepoint < latin_.size() && latin_[codepoint].ready) return latin_[codepoint];
    return MakeGlyph(codepoint);
  }
  const Glyph& MakeGlyph(char32_t codepoint);
  bool UploadAtlas();

  gfx::Device* device_ = nullptr;
  FontDesc desc_;
  std::string faceFile_;
  std::unique_ptr<text::FontFace> face_;
  std::unique_ptr<text::GlyphAtlas> atlas_;
  std::vector<gfx::TextureHandle> pages_;
  std::array<Glyph, 256> latin_{};
  std::unordered_map<char32_t, Glyph> others_;
  bool lost_ = false;
  int lastGlyphs_ = 0;
  // Scratch of DrawText, kept so a frame of text does not allocate.
  std::u32string decoded_;
  std::vector<text::PlacedGlyph> placed_;
  // What placed_ was laid out for: a debug line draws the same text twice (shadow, then
  // colour) and the second call reuses the layout.
  std::u32string placedText_;
  text::LayoutParams placedParams_;
  int placedHeight_ = -1;
  text::GlyphBitmap bitmap_;
};
