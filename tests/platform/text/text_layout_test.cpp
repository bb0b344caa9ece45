// Line breaking, tabs and alignment with a font of fixed widths.
#include "platform/text/text_layout.h"

#include <gtest/gtest.h>

namespace {

// Every character 6 pixels wide, 'W' 10.
struct FixedFont : text::AdvanceSource {
  // A blank is 6 wide as well, which is why "a b" puts b at 12. The wider W makes a single word
  // overrun the 40-pixel box.
  int Advance(char32_t c) override { return c == U'W' ? 10 : 6; }
};

// Each glyph becomes "c@x,y " in the order of the vector, so the comparison also fixes the order,
// and the trailing blank belongs to every expected string. The narrowing to char suits the ASCII
// texts used here.
std::string Show(const std::vector<text::PlacedGlyph>& glyphs) {
  std::string s;
  for (const auto& g : glyphs) s += std::string(1, static_cast<char>(g.codepoint)) + "@" + std::to_string(g.x) + "," + std::to_string(g.y) + " ";
  return s;
}

TEST(TextLayoutTest, PlacesCharactersAsTheFormatAsks) {
  using namespace text;
  // `height` is the value LayoutText returns, 12 per line, not the height of the box. Wrapping
  // compares the words with the width: "aaa bbb" needs 42 of 40 pixels and breaks, "aa bb" needs
  // 30 and stays.
  struct Case {
    const char* name;
    std::u32string text;
    int width;
    uint32_t format;
    std::string expected;
    int height;
  } cases[] = {
      {"one line", U"ab", 100, 0, "a@0,0 b@6,0 ", 12},
      {"blanks move the pen", U"a b", 100, 0, "a@0,0 b@12,0 ", 12},
      {"line break", U"a\nb", 100, 0, "a@0,0 b@0,12 ", 24},
      {"CR LF is one break", U"a\r\nb", 100, 0, "a@0,0 b@0,12 ", 24},
      {"words wrap at the edge", U"aaa bbb", 40, kFormatWordBreak, "a@0,0 a@6,0 a@12,0 b@0,12 b@6,12 b@12,12 ", 24},
      {"a word that fits stays", U"aa bb", 40, kFormatWordBreak, "a@0,0 a@6,0 b@18,0 b@24,0 ", 12},
      {"no wrap without the flag", U"aaa bbb", 40, 0, "a@0,0 a@6,0 a@12,0 b@24,0 b@30,0 b@36,0 ", 12},
      {"blanks at a wrap vanish", U"aaa   bbb", 40, kFormatWordBreak, "a@0,0 a@6,0 a@12,0 b@0,12 b@6,12 b@12,12 ", 24},
      {"a long word is not split", U"WWWWWW x", 40, kFormatWordBreak, "W@0,0 W@10,0 W@20,0 W@30,0 W@40,0 W@50,0 x@0,12 ", 24},
      {"leading blanks of a paragraph stay", U"  a", 40, kFormatWordBreak, "a@12,0 ", 12},
      {"tab to the next stop", U"a\tb", 200, kFormatExpandTabs, "a@0,0 b@48,0 ", 12},
      {"tab exactly on a stop moves on", U"aaaaaaaa\tb", 200, kFormatExpandTabs,
       "a@0,0 a@6,0 a@12,0 a@18,0 a@24,0 a@30,0 a@36,0 a@42,0 b@96,0 ", 12},
      {"tab without the flag is a blank", U"a\tb", 200, 0, "a@0,0 b@12,0 ", 12},
      {"right aligned", U"ab", 100, kFormatRight, "a@88,0 b@94,0 ", 12},
      {"centred", U"ab", 100, kFormatCenter, "a@44,0 b@50,0 ", 12},
      {"single line ignores breaks", U"a\nb", 100, kFormatSingleLine, "a@0,0 b@6,0 ", 12},
      {"single line at the bottom", U"a", 100, kFormatSingleLine | kFormatBottom, "a@0,38 ", 12},
      {"control characters take no room", U"a\x01" U"b", 100, 0, "a@0,0 b@6,0 ", 12},
  };
  FixedFont font;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutParams p;
    p.width = c.width;
    // Only the bottom-aligned case depends on the box height: 50 - 12 = 38. Horizontally, two
    // letters leave 100 - 12 = 88 pixels, all on the left when right aligned and 44 when centred.
    p.height = 50;
    p.format = c.format;
    p.lineHeight = 12;
    // Eight 6-pixel characters reach the stop at 48 exactly, and a tab from there goes to 96.
    p.tabWidth = 48;
    std::vector<PlacedGlyph> out;
    EXPECT_EQ(LayoutText(c.text, p, font, &out), c.height);
    EXPECT_EQ(Show(out), c.expected);
  }
}

}  // namespace
