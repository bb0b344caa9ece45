// platform/fx/effect_lexer: tokens of effect files (see the header).
#include "platform/fx/effect_lexer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace fx {


// Cuts effect text into tokens in one forward pass, each holding its byte range, its line and an
// index into the file-name table. The position, line, file and line-start flag are shared by the
// loop's branches, so a branch that consumes a newline itself must also count it. Whitespace and
// comments yield no token, while directives yield one and may also change the line and file of
// what follows. The byte ranges let the parser slice and replace the original text.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Splits the text into tokens. `#line N "file"` directives move the line counter the way
// the compiler will, so every token carries the original file and line.
void Tokenize(const std::string& s, const std::string& fileName, std::vector<Token>* tokens,
              std::vector<std::string>* files) {
  // Index 0 is the input file itself. The table is reset here, but tokens are appended to whatever
  // the vector holds.
  files->assign(1, fileName);
  int file = 0, line = 1;
  size_t i = 0, n = s.size();
  // Stays true across leading blanks, so an indented `#` still starts a directive; after another
  // token on the line, `#` is plain punctuation.
  bool lineStart = true;
  while (i < n) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      lineStart = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token t;
    t.begin = i;
    t.file = file;
    t.line = line;
    if (c == '#' && lineStart) {
      size_t e = s.find('\n', i);
      if (e == std::string::npos) e = n;
      t.kind = Tok::Directive;
      t.text = s.substr(i, e - i);
      t.end = e;
      // Pushed before the numbers below change, so the directive keeps the position where it
      // stands.
      tokens->push_back(t);
      // "#line N" or "#line N \"file\"" (also the short "# N \"file\"" form).
      size_t p = 1;
      while (p < t.text.size() && t.text[p] == ' ') ++p;
      if (t.text.compare(p, 4, "line") == 0) p += 4;
      while (p < t.text.size() && t.text[p] == ' ') ++p;
      if (p < t.text.size() && std::isdigit(static_cast<unsigned char>(t.text[p]))) {
        int newLine = std::atoi(t.text.c_str() + p);
        size_t q = t.text.find('"', p);
        if (q != std::string::npos) {
          size_t q2 = t.text.find('"', q + 1);
          std::string name = t.text.substr(q + 1, q2 == std::string::npos ? std::string::npos : q2 - q - 1);
          // A known name gets its old index back, so returning from an include matches the
          // includer's earlier tokens; CheckNesting depends on this.
          file = -1;
          for (size_t k = 0; k < files->size(); ++k)
            if ((*files)[k] == name) file = static_cast<int>(k);
          if (file < 0) {
            files->push_back(name);
            file = static_cast<int>(files->size()) - 1;
          }
        }
        line = newLine - 1;  // the newline ending the directive brings it to N
      }
      i = e;
      continue;
    }
    lineStart = false;
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {  // comments survive only without preprocessing
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      i += 2;
      while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) {
        if (s[i] == '\n') ++line;
        ++i;
      }
      i = std::min(n, i + 2);
      continue;
    }
    if (IsIdentStart(c)) {
      size_t e = i;
      while (e < n && IsIdentChar(s[e])) ++e;
      t.kind = Tok::Ident;
      t.end = e;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t e = i;
      if (c == '0' && e + 1 < n && (s[e + 1] == 'x' || s[e + 1] == 'X')) {
        e += 2;
        while (e < n && std::isxdigit(static_cast<unsigned char>(s[e]))) ++e;
      } else {
        while (e < n && (std::isdigit(static_cast<unsigned char>(s[e])) || s[e] == '.')) ++e;
        if (e < n && (s[e] == 'e' || s[e] == 'E')) {
          // The exponent counts only if a digit follows: `2.5e-3` is one token, but `1e+` gives
          // `1e` (the `e` taken as a suffix) and `+`.
          size_t f = e + 1;
          if (f < n && (s[f] == '+' || s[f] == '-')) ++f;
          if (f < n && std::isdigit(static_cast<unsigned char>(s[f]))) {
            e = f;
            while (e < n && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
          }
        }
      }
      while (e < n && std::isalpha(static_cast<unsigned char>(s[e]))) ++e;  // f, h, u, l suffixes
      t.kind = Tok::Number;
      t.end = e;
    } else if (c == '"') {
      size_t e = i + 1;
      while (e < n && s[e] != '"' && s[e] != '\n') {
        if (s[e] == '\\' && e + 1 < n) ++e;
        ++e;
      }
      if (e < n && s[e] == '"') ++e;
      t.kind = Tok::String;
      t.end = e;
    } else {
      // One character each, so `+=` arrives as two tokens and the parser compares their byte
      // offsets to see that they touch.
      t.kind = Tok::Punct;
      t.end = i + 1;
    }
    t.text = s.substr(i, t.end - i);
    tokens->push_back(t);
    i = t.end;
  }
  // The parser's scans stop at this token rather than at the vector's size, and end-of-file errors
  // take their position from it.
  Token end;
  end.kind = Tok::End;
  end.begin = end.end = n;
  end.file = file;
  end.line = line;
  tokens->push_back(end);
}

}  // namespace fx
