// platform/text/text_layout: line breaking, tabs and alignment.
#include "platform/text/text_layout.h"

#include <algorithm>

namespace text {

namespace {

bool IsBlank(char32_t c) { return c == ' ' || c == '\t'; }
bool IsBreak(char32_t c) { return c == '\n' || c == '\r'; }

struct LineBuilder {
  const LayoutParams& p;
  AdvanceSource& font;
  std::vector<PlacedGlyph>* out;
  const int* adv = nullptr;  // advance of every character of the text
  int lineTop = 0;
  int lines = 0;
  int x = 0;
  size_t lineFirst = 0;  // first glyph of the current line in *out
  int lineWidth = 0;     // end of the last character placed on the line

  // Control characters take no room; a tab that is not expanded is as wide as a space.
  int Advance(char32_t c) {
    if (c == '\t') return font.Advance(' ');
    return c < 0x20 ? 0 : font.Advance(c);
  }
  // Pen position after blank k at x.
  int AfterBlank(char32_t c, size_t k, int at) {
    if (c == '\t' && (p.format & kFormatExpandTabs) && p.tabWidth > 0) return (at / p.tabWidth + 1) * p.tabWidth;
    return at + adv[k];
  }
  void Place(char32_t c, size_t k) {
    if (c >= 0x20) out->push_back({c, x, lineTop});
    x += adv[k];
    lineWidth = x;
  }
  void EndLine() {
    int shift = 0;
    if (p.format & kFormatRight) shift = p.width - lineWidth;
    else if (p.format & kFormatCenter) shift = (p.width - lineWidth) / 2;
    if (shift != 0)
      for (size_t i = lineFirst; i < out->size(); ++i) (*out)[i].x += shift;
    ++lines;
    lineTop += p.lineHeight;
    x = 0;
    lineWidth = 0;
    lineFirst = out->size();
  }
};

}  // namespace

int LayoutText(const std::u32string& text, const LayoutParams& p, AdvanceSource& font,
               std::vector<PlacedGlyph>* out) {
  out->clear();
  LineBuilder b{p, font, out};
  // Each character's advance is asked for once; words are measured from the table.
  static thread_local std::vector<int> advances;
  advances.resize(text.size());
  for (size_t k = 0; k < text.size(); ++k) advances[k] = b.Advance(text[k]);
  b.adv = advances.data();
  const bool single = (p.format & kFormatSingleLine) != 0;
  const bool wrap = !single && (p.format & kFormatWordBreak) != 0;
  const size_t n = text.size();
  size_t i = 0;
  bool lineHasWord = false;  // a word stands on the current line (blanks after a wrap are dropped)
  bool wrapped = false;      // the current line began at a wrap, not at a line break
  while (i < n) {
    char32_t c = text[i];
    if (IsBreak(c)) {
      ++i;
      if (single) continue;
      if (c == '\r' && i < n && text[i] == '\n') ++i;
      b.EndLine();
      lineHasWord = wrapped = false;
      continue;
    }
    if (IsBlank(c)) {
      // A run of blanks: it only moves the pen, and only if a word follows on this line.
      size_t end = i;
      int at = b.x;
      for (; end < n && IsBlank(text[end]); ++end) at = b.AfterBlank(text[end], end, at);
      if (wrapped && !lineHasWord) {
        i = end;  // blanks where a line was wrapped vanish
        continue;
      }
      if (wrap && lineHasWord) {
        // Measure the next word: if it does not fit after the blanks, wrap before it.
        int w = 0;
        for (size_t k = end; k < n && !IsBlank(text[k]) && !IsBreak(text[k]); ++k) w += b.adv[k];
        if (end < n && !IsBreak(text[end]) && at + w > p.width) {
          b.EndLine();
          lineHasWord = false;
          wrapped = true;
          i = end;
          continue;
        }
      }
      b.x = at;
      i = end;
      continue;
    }
    // A word.
    size_t end = i;
    int w = 0;
    for (; end < n && !IsBlank(text[end]) && !IsBreak(text[end]); ++end) w += b.adv[end];
    if (wrap && lineHasWord && b.x + w > p.width) {
      b.EndLine();
      wrapped = true;
    }
    for (; i < end; ++i) b.Place(text[i], i);
    lineHasWord = true;
  }
  b.EndLine();
  if (single && (p.format & (kFormatVCenter | kFormatBottom))) {
    int shift = (p.format & kFormatBottom) ? p.height - p.lineHeight : (p.height - p.lineHeight) / 2;
    for (PlacedGlyph& g : *out) g.y += shift;
  }
  return b.lines * p.lineHeight;
}

}  // namespace text
