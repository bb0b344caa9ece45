// platform/fx/effect_lexer: tokens of effect files.
//
// The front end works on preprocessed text; `#line N "file"` directives move the line
// counter the way the compiler will, so every token carries the original file and line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fx {

enum class Tok { Ident, Number, String, Punct, Directive, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;
  size_t begin = 0, end = 0;  // byte range in the input
  int file = 0;               // index into the file-name table
  int line = 0;
};

bool IsIdentStart(char c);
bool IsIdentChar(char c);

// Splits the text into tokens, ending with one Tok::End; `files` gets the file names the
// tokens' `file` indices refer to (`fileName` first).
void Tokenize(const std::string& s, const std::string& fileName, std::vector<Token>* tokens,
              std::vector<std::string>* files);

}  // namespace fx
