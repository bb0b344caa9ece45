// platform/text/text_layout: placing the characters of a text in a rectangle the way the
// classic DrawText formats do: line breaks at '\n' (and "\r\n", '\r'), breaks between words
// when a word would cross the right edge, tabs to stops every eight average widths,
// horizontal alignment per line and vertical alignment of a single line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace text {

// Format bits (the DT_ values).
enum FormatFlags : uint32_t {
  kFormatCenter = 0x1,
  kFormatRight = 0x2,
  kFormatVCenter = 0x4,
  kFormatBottom = 0x8,
  kFormatWordBreak = 0x10,
  kFormatSingleLine = 0x20,
  kFormatExpandTabs = 0x40,
  kFormatNoClip = 0x100,
  kFormatCalcRect = 0x400,
};

// A character with a shape, placed: x is its pen position from the rectangle's left edge,
// y the top of its line from the rectangle's top edge.
struct PlacedGlyph {
  char32_t codepoint = 0;
  int x = 0;
  int y = 0;
};

// The widths the layout needs from a font.
class AdvanceSource {
 public:
  virtual ~AdvanceSource() = default;
  // Whole pixels the pen moves after this character.
  virtual int Advance(char32_t codepoint) = 0;
};

struct LayoutParams {
  int width = 0;        // rectangle width (word breaks and alignment)
  int height = 0;       // rectangle height (vertical alignment)
  uint32_t format = 0;  // FormatFlags
  int lineHeight = 12;
  int tabWidth = 48;    // distance between tab stops (eight average widths)
};

// Lays out `text` and replaces *out with the placed characters that have a shape (blanks,
// tabs and line breaks are not listed). Returns the height of the laid-out text.
int LayoutText(const std::u32string& text, const LayoutParams& params, AdvanceSource& font,
               std::vector<PlacedGlyph>* out);

}  // namespace text
