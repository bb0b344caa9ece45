// platform/text/utf8: UTF-8 decoding with replacement characters.
#include "platform/text/utf8.h"

#include <cstdint>

namespace text {

void DecodeUtf8(std::string_view bytes, std::u32string* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    uint8_t b = p[i];
    if (b == 0) break;
    if (b < 0x80) {
      out->push_back(b);
      ++i;
      continue;
    }
    // Length and the range the second byte must fall in (which rules out overlong
    // forms, surrogates and values above U+10FFFF in one test).
    int length = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out->push_back(kReplacementCharacter);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < length; ++k, ++j) {
      uint8_t c = j < n ? p[j] : 0;
      uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (j >= n || c < min || c > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      // The bytes read so far are one ill-formed subsequence; the byte that broke it is
      // looked at again as a possible start.
      out->push_back(kReplacementCharacter);
      i = j;
      continue;
    }
    out->push_back(cp);
    i = j;
  }
}

std::u32string DecodeUtf8(std::string_view bytes) {
  std::u32string out;
  DecodeUtf8(bytes, &out);
  return out;
}

}  // namespace text
