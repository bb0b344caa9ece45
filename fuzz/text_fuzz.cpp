// Text on arbitrary bytes: every decoded character is a Unicode scalar value, no more
// characters than bytes come out, and layout places each shaped character once, in order.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/text/text_layout.h"
#include "platform/text/utf8.h"

namespace {

struct Widths : text::AdvanceSource {
  int Advance(char32_t c) override { return static_cast<int>(c % 13); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the format and width; the rest is the text.
  const uint8_t pick = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u32string s = text::DecodeUtf8(bytes);
  if (s.size() > bytes.size()) std::abort();
  for (char32_t c : s)
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) std::abort();
  text::LayoutParams p;
  p.width = pick & 0x3F;
  p.height = 40;
  p.format = (pick & 0x40 ? text::kFormatWordBreak : 0u) | (pick & 0x80 ? text::kFormatExpandTabs : 0u) |
             (pick & 0x01 ? text::kFormatCenter : 0u);
  Widths widths;
  std::vector<text::PlacedGlyph> out;
  int height = text::LayoutText(s, p, widths, &out);
  if (out.size() > s.size() || height < p.lineHeight) std::abort();
  size_t k = 0;
  for (const text::PlacedGlyph& g : out) {
    while (k < s.size() && s[k] != g.codepoint) ++k;
    if (k == s.size()) std::abort();  // a character that is not in the text, or out of order
    ++k;
    if (g.y < 0 || g.y >= height) std::abort();
  }
  return 0;
}
