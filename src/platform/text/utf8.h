// platform/text/utf8: UTF-8 to code points, the way the text calls read their strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The replacement character drawn for bytes that are not valid UTF-8.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes `bytes` up to its end or its first NUL byte (whichever comes first), appending
// the code points to `out`. Every maximal ill-formed subsequence (a stray continuation byte,
// a truncated sequence, an overlong form, a surrogate, a value above U+10FFFF) becomes one
// U+FFFD, and decoding goes on at the next byte that can start a character. Nothing
// outside `bytes` is read.
void DecodeUtf8(std::string_view bytes, std::u32string* out);

// The same, returning a new string.
std::u32string DecodeUtf8(std::string_view bytes);

}  // namespace text
