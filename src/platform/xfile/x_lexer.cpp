// platform/xfile/x_lexer: tokens of the text and binary .x encodings.
#include "platform/xfile/x_lexer.h"

#include <charconv>
#include <cstring>

namespace xfile {
namespace {

// Binary token numbers.
enum : std::uint16_t {
  kTokName = 1, kTokString = 2, kTokInteger = 3, kTokGuid = 5, kTokIntegerList = 6,
  kTokFloatList = 7, kTokOBrace = 10, kTokCBrace = 11, kTokOParen = 12, kTokCParen = 13,
  kTokOBracket = 14, kTokCBracket = 15, kTokOAngle = 16, kTokCAngle = 17, kTokDot = 18,
  kTokComma = 19, kTokSemicolon = 20, kTokTemplate = 31, kTokFirstKeyword = 40,
  kTokLastKeyword = 52,
};

// Bytes from 0x80 up count as letters, so names outside ASCII are accepted.
bool IsNameStart(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool IsNameChar(std::uint8_t c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Put together from bytes, so neither alignment nor the host's byte order matters.
std::uint16_t Word(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t Dword(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

}  // namespace

// Keeps pointers into body without copying it, so the bytes must stay in place while the lexer is
// in use. The doubles flag matters only for binary float lists.
Lexer::Lexer(std::span<const std::uint8_t> body, bool binary, bool doubles)
    : p_(body.data()), end_(body.data() + body.size()), binary_(binary), doubles_(doubles) {}

// Ends the scan for good: the first reason is kept, the input counts as used up, and later calls
// of Next return Error again instead of End.
Token Lexer::Fail(const char* why) {
  if (error_.empty()) error_ = why;
  p_ = end_;
  listLeft_ = 0;
  return {TokenKind::Error, {}, 0.0};
}

// Either reader moves p_ past one token and swallows separators and GUIDs, so text and binary
// files look much alike to the caller. Numbers come out as double in both.
Token Lexer::Next() {
  if (!error_.empty()) return {TokenKind::Error, {}, 0.0};
  return binary_ ? NextBinary() : NextText();
}

// Skips blanks, then picks the kind of token by its first byte. The outer loop goes round again
// only after a GUID, which yields no token.
Token Lexer::NextText() {
  for (;;) {
    // Whitespace, separators and comments.
    while (p_ < end_) {
      // Commas, semicolons and zero bytes count as blanks, so "1;2;,;" gives just two numbers.
      const std::uint8_t c = *p_;
      if (c == '\n') {
        ++line_;
        ++p_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == ';' || c == '\f' || c == '\v' ||
                 c == 0) {
        ++p_;
      } else if (c == '#' || (c == '/' && p_ + 1 < end_ && p_[1] == '/')) {
        while (p_ < end_ && *p_ != '\n') ++p_;
      } else {
        break;
      }
    }
    if (p_ >= end_) return {TokenKind::End, {}, 0.0};
    const std::uint8_t c = *p_;
    if (c == '{') {
      ++p_;
      return {TokenKind::OpenBrace, {}, 0.0};
    }
    if (c == '}') {
      ++p_;
      return {TokenKind::CloseBrace, {}, 0.0};
    }
    if (c == '<') {  // a GUID: <xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx>
      while (p_ < end_ && *p_ != '>') {
        if (*p_ == '\n') ++line_;
        ++p_;
      }
      if (p_ >= end_) return Fail("unterminated GUID");
      ++p_;
      continue;
    }
    if (c == '"') {
      const std::uint8_t* start = ++p_;
      // There are no escapes: the string runs to the next quote. Line breaks inside it still count
      // for line_.
      while (p_ < end_ && *p_ != '"') {
        if (*p_ == '\n') ++line_;
        ++p_;
      }
      if (p_ >= end_) return Fail("unterminated string");
      std::string_view text(reinterpret_cast<const char*>(start), std::size_t(p_ - start));
      ++p_;
      return {TokenKind::String, text, 0.0};
    }
    // A sign or point starts a number only when a digit follows, directly or after one more point:
    // "-.5" is a number, while a lone point becomes Other further down.
    if (IsDigit(c) || ((c == '-' || c == '+' || c == '.') && p_ + 1 < end_ &&
                       (IsDigit(p_[1]) || (p_[1] == '.' && p_ + 2 < end_ && IsDigit(p_[2]))))) {
      const std::uint8_t* start = p_;
      bool negative = false;
      if (*p_ == '-' || *p_ == '+') negative = (*p_++ == '-');
      // Whole numbers (the bulk of index lists) without the general float parser.
      std::uint64_t whole = 0;
      // Eighteen digits always fit 64 bits. A nineteenth makes isFloat true, so that longer whole
      // numbers go to from_chars and come out as Float.
      const std::uint8_t* digits = p_;
      while (p_ < end_ && IsDigit(*p_) && p_ - digits < 18) whole = whole * 10 + std::uint64_t(*p_++ - '0');
      const bool isFloat = p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || IsDigit(*p_));
      if (!isFloat) {
        // "12abc" is an error, not a number followed by a name.
        if (p_ < end_ && IsNameStart(*p_)) return Fail("malformed number");
        const double v = static_cast<double>(whole);
        return {TokenKind::Integer, {}, negative ? -v : v};
      }
      // Plain decimals (nearly every number of a text file): at most 15 digits form an
      // exact integer, and one division by an exact power of ten rounds correctly, so
      // this gives the same double as the general parser.
      if (p_ < end_ && *p_ == '.' && p_ - digits < 16) {
        static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                         1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const std::uint8_t* q = p_ + 1;
        std::uint64_t m = whole;
        // For 12.375, total starts at 2 and ends at 5, m is 12375 and frac is 3, which gives 12375
        // / 1000.
        int total = int(p_ - digits), frac = 0;
        while (q < end_ && IsDigit(*q) && total < 15) m = m * 10 + std::uint64_t(*q++ - '0'), ++total, ++frac;
        // If a sixteenth digit, an exponent or a letter follows, p_ is left alone and the general
        // parser reads the number again from start.
        if (q >= end_ || (!IsDigit(*q) && *q != 'e' && *q != 'E' && !IsNameStart(*q))) {
          p_ = q;
          const double v = double(m) / kPow10[frac];
          return {TokenKind::Float, {}, negative ? -v : v};
        }
      }
      double value = 0.0;
      // from_chars accepts a minus but no plus, so a leading plus is stepped over.
      const char* first = reinterpret_cast<const char*>(start + ((*start == '+') ? 1 : 0));
      auto [ptr, ec] = std::from_chars(first, reinterpret_cast<const char*>(end_), value);
      // A number out of double's range is not refused; ptr still points past it, so scanning can
      // go on.
      if (ec != std::errc() && ec != std::errc::result_out_of_range) return Fail("malformed number");
      p_ = reinterpret_cast<const std::uint8_t*>(ptr);
      if (p_ < end_ && IsNameStart(*p_)) return Fail("malformed number");
      return {TokenKind::Float, {}, value};
    }
    if (IsNameStart(c)) {
      const std::uint8_t* start = p_;
      while (p_ < end_ && IsNameChar(*p_)) ++p_;
      return {TokenKind::Name, std::string_view(reinterpret_cast<const char*>(start), std::size_t(p_ - start)),
              0.0};
    }
    if (c == '[' || c == ']' || c == '.' || c == '(' || c == ')') {
      ++p_;
      return {TokenKind::Other, {}, 0.0};
    }
    return Fail("unexpected character");
  }
}

Token Lexer::NextBinary() {
  // While a list is open, the bytes at p_ are bare values without token numbers, and each call
  // takes one of them.
  if (listLeft_ > 0) {
    --listLeft_;
    if (listFloats_) {
      const std::size_t size = doubles_ ? 8 : 4;
      if (std::size_t(end_ - p_) < size) return Fail("truncated float list");
      double v;
      if (doubles_) {
        // Copied rather than read through a cast pointer, because the value may lie unaligned.
        std::memcpy(&v, p_, 8);
      } else {
        float f;
        std::memcpy(&f, p_, 4);
        v = f;
      }
      p_ += size;
      return {TokenKind::Float, {}, v};
    }
    if (end_ - p_ < 4) return Fail("truncated integer list");
    // Read as unsigned: four FF bytes give 4294967295, not -1.
    const double v = Dword(p_);
    p_ += 4;
    return {TokenKind::Integer, {}, v};
  }
  for (;;) {
    if (p_ >= end_) return {TokenKind::End, {}, 0.0};
    if (end_ - p_ < 2) return Fail("truncated token");
    const std::uint16_t tok = Word(p_);
    p_ += 2;
    switch (tok) {
      case kTokName:
      case kTokString: {
        if (end_ - p_ < 4) return Fail("truncated name");
        const std::uint32_t n = Dword(p_);
        p_ += 4;
        // The length is compared with the bytes left instead of being added to p_, which a huge
        // value would carry past the end.
        if (std::size_t(end_ - p_) < n) return Fail("truncated name");
        std::string_view text(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        if (tok == kTokName) return {TokenKind::Name, text, 0.0};
        // A string ends with its separator, written as a DWORD by most writers and
        // as a WORD token by some; both forms are accepted.
        if (end_ - p_ >= 2 && (Word(p_) == kTokComma || Word(p_) == kTokSemicolon)) {
          p_ += 2;
          // As a DWORD a semicolon is 14 00 00 00: the first word is 20, and the zero word after
          // it is the upper half, skipped here.
          if (end_ - p_ >= 2 && Word(p_) == 0) p_ += 2;
        }
        return {TokenKind::String, text, 0.0};
      }
      case kTokInteger: {
        if (end_ - p_ < 4) return Fail("truncated integer");
        const double v = Dword(p_);
        p_ += 4;
        return {TokenKind::Integer, {}, v};
      }
      case kTokGuid:
        if (end_ - p_ < 16) return Fail("truncated GUID");
        p_ += 16;
        continue;
      case kTokIntegerList:
      case kTokFloatList: {
        if (end_ - p_ < 4) return Fail("truncated list");
        listLeft_ = Dword(p_);
        p_ += 4;
        listFloats_ = tok == kTokFloatList;
        const std::size_t size = (listFloats_ && doubles_) ? 8 : 4;
        // Dividing the bytes left avoids the overflow that count times size could bring: 100 bytes
        // admit 25 floats or 12 doubles.
        if (std::size_t(end_ - p_) / size < listLeft_) return Fail("list longer than the file");
        if (listLeft_ == 0) continue;
        // The recursion is one level deep, since listLeft_ is above zero and the call goes
        // straight to the list branch.
        return NextBinary();
      }
      case kTokOBrace: return {TokenKind::OpenBrace, {}, 0.0};
      case kTokCBrace: return {TokenKind::CloseBrace, {}, 0.0};
      case kTokComma:
      case kTokSemicolon: continue;
      // Binary files have a token number of its own for this keyword; as a Name it looks the same
      // as in a text file.
      case kTokTemplate: return {TokenKind::Name, "template", 0.0};
      default:
        // Tokens in these two ranges have no data behind them, so the two bytes already read are
        // all there is to skip.
        if ((tok >= kTokOParen && tok <= kTokDot) || (tok >= kTokFirstKeyword && tok <= kTokLastKeyword))
          return {TokenKind::Other, {}, 0.0};
        return Fail("unknown binary token");
    }
  }
}

}  // namespace xfile
