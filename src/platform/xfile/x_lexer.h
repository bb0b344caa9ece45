// platform/xfile/x_lexer: tokens of the text and binary .x encodings.
//
// Both encodings come out as one token stream, so the object parser does not
// care which one a file uses. Separators (',' ';') and GUIDs carry no meaning for
// reading data and are dropped here; binary integer and float lists are handed
// out one number at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace xfile {

// What a token is.
enum class TokenKind : std::uint8_t {
  End,         // no more input
  Name,        // an identifier (template names, object names, references)
  String,      // a quoted string (text) or string token (binary), without quotes
  Integer,     // a whole number
  Float,       // a number with a fraction or exponent, or from a binary float list
  OpenBrace,
  CloseBrace,
  Other,       // template syntax the reader does not need ([ ] . and type keywords)
  Error,       // malformed input; Lexer::Error() says why
};

// One token. `text` points into the lexer's input for names and strings.
struct Token {
  TokenKind kind = TokenKind::End;
  std::string_view text;
  double number = 0.0;
};

// Splits the body of a .x file (after the 16-byte header) into tokens.
class Lexer {
 public:
  // binary: binary encoding; doubles: binary floats are 64-bit.
  Lexer(std::span<const std::uint8_t> body, bool binary, bool doubles);

  // The next token; End at the end of input, Error (and stays there) on bad input.
  Token Next();
  // The reason of the first Error token.
  const std::string& Error() const { return error_; }
  // 1-based line of the current position (text encoding), for error messages.
  int Line() const { return line_; }

 private:
  Token NextText();
  Token NextBinary();
  Token Fail(const char* why);

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  bool binary_;
  bool doubles_;
  int line_ = 1;
  // A binary list being handed out: remaining count and whether it holds floats.
  std::uint32_t listLeft_ = 0;
  bool listFloats_ = false;
  std::string error_;
};

}  // namespace xfile
