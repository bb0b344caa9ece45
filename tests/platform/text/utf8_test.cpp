// UTF-8 decoding: valid text, every kind of ill-formed sequence, and the end of the input.
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

namespace {

constexpr char32_t R = text::kReplacementCharacter;

TEST(Utf8Test, DecodesAndReplacesLikeTheStandardSays) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string expected;
  } cases[] = {
      {"ascii", "fps 60", U"fps 60"},
      {"a with diaeresis is one character", "\xC3\xA4", U"\u00E4"},
      {"three and four bytes", "\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u20AC\U0001F600"},
      {"stray continuation", "a\x80" "b", {U'a', R, U'b'}},
      {"lead byte at the end", "a\xC3", {U'a', R}},
      {"truncated three-byte form before ascii", "\xE2\x82" "A", {R, U'A'}},
      {"overlong two-byte form", "\xC0\xAF", {R, R}},
      {"overlong three-byte form", "\xE0\x80\xAF", {R, R, R}},
      {"surrogate", "\xED\xA0\x80", {R, R, R}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"bytes that never start anything", "\xFE\xFF", {R, R}},
      {"a broken sequence gives back its last byte", "\xC3\x41", {R, U'A'}},
      {"stops at NUL", std::string("ab\0cd", 5), U"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::DecodeUtf8(c.bytes), c.expected);
  }
}

TEST(Utf8Test, NeverReadsPastTheGivenLength) {
  // The bytes behind the view would complete the sequence; the view ends after its lead byte.
  const char buffer[] = "x\xC3\xA4";
  EXPECT_EQ(text::DecodeUtf8(std::string_view(buffer, 2)), (std::u32string{U'x', R}));
  EXPECT_EQ(text::DecodeUtf8(std::string_view(buffer, 0)), U"");
}

}  // namespace
