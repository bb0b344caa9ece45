// platform/text/font_face: one FreeType face at one size: metrics, glyph bitmaps and
// flattened glyph outlines.
//
// Sizes follow the classic font request: a positive height is the cell height (ascent +
// descent from the face's Windows metrics, so "Arial" at 12 has the 12-pixel lines its
// content expects), a negative one the em height. Bitmaps are 8-bit coverage, rows top
// first, placed relative to the pen on the baseline (left bearing, top above the baseline).
// Bold and italic that the face itself lacks are synthesised.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/math.h"

namespace text {

// One rasterised glyph.
struct GlyphBitmap {
  int width = 0, height = 0;  // pixels (0 x 0 for blanks)
  int left = 0;               // from the pen to the first column
  int top = 0;                // from the baseline up to the first row
  int advance = 0;            // whole pixels to the next pen position
  std::vector<uint8_t> coverage;  // width * height, rows top first
};

// Closed polygons of a glyph or a string, in em units, y up, baseline at 0.
struct Outline {
  std::vector<std::vector<math::Vector2>> contours;
};

class FontFace {
 public:
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Opens face `index` of a font file. Null (with the reason in *error) when the file is
  // missing or FreeType cannot read it.
  static std::unique_ptr<FontFace> Open(const std::string& path, int index, std::string* error);

  // Sets the size: height > 0 is the cell height in pixels, height < 0 the em height.
  bool SetHeight(int height, std::string* error);
  // Synthesises what the face lacks: a heavier stroke and a slant.
  void SetSynthetic(bool embolden, bool slant);

  // Metrics of the current size, in pixels.
  int Ascent() const { return ascent_; }
  int Descent() const { return descent_; }
  int CellHeight() const { return ascent_ + descent_; }
  // Average character width (the tab unit of text layout).
  int AverageWidth() const { return averageWidth_; }
  double EmPixels() const { return emPixels_; }

  // Rasterises the glyph of a code point (the missing-glyph shape when the face has none).
  // False only on a FreeType error.
  bool RenderGlyph(char32_t codepoint, GlyphBitmap* out);

  // Appends the outline of `text` laid out from the origin along +x, in em units, curves
  // flattened so that no chord strays further than `tolerance` em from the curve. *advance
  // receives the pen position after the last glyph. False on a FreeType error.
  bool TextOutline(const std::u32string& text, double tolerance, Outline* out, double* advance);

  // The family name of the face as the file states it.
  std::string FamilyName() const;

 private:
  FontFace() = default;
  bool LoadGlyph(char32_t codepoint, int32_t loadFlags);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  int ascent_ = 0, descent_ = 0, averageWidth_ = 0;
  double emPixels_ = 0.0;
  bool embolden_ = false, slant_ = false;
};

}  // namespace text
