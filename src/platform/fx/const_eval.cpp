// platform/fx/const_eval: constant expressions (see the header).
#include "platform/fx/const_eval.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace fx {

namespace {

// Parses and evaluates a token range in one recursive descent pass: Expr handles + and -, Term
// handles * and /, Unary folds signs, and Primary reads literals, brackets, constructors and brace
// lists. Each step yields a flat vector of doubles, so nesting leaves no trace in the result, and
// Combine merges two of them. All steps share the cursor i_, which only moves forward and must
// land exactly on e_. The free functions below turn number text into doubles and doubles into
// 32-bit integers.
class ConstEval {
 public:
  ConstEval(const std::vector<Token>& t, size_t b, size_t e) : t_(t), i_(b), e_(e) {}
  bool Run(std::vector<double>* out) {
    if (!Expr(out)) return false;
    return i_ == e_;
  }
  bool tooDeep = false;

 private:
  // Counts one level of nesting for the lifetime of a recursive step.
  struct Level {
    // The constructor counts even a level that ok() then refuses, so the destructor can always
    // subtract one and early returns keep depth_ balanced.
    ConstEval* ev;
    explicit Level(ConstEval* e) : ev(e) { ++ev->depth_; }
    ~Level() { --ev->depth_; }
    bool ok() const {
      if (ev->depth_ <= kMaxNesting) return true;
      ev->tooDeep = true;
      return false;
    }
  };
  bool Peek(const char* p) const { return i_ < e_ && t_[i_].kind == Tok::Punct && t_[i_].text == p; }
  bool Expr(std::vector<double>* v) {
    Level level(this);
    if (!level.ok() || !Term(v)) return false;
    while (Peek("+") || Peek("-")) {
      char op = t_[i_++].text[0];
      std::vector<double> r;
      if (!Term(&r) || !Combine(v, r, op)) return false;
    }
    return true;
  }
  bool Term(std::vector<double>* v) {
    if (!Unary(v)) return false;
    while (Peek("*") || Peek("/")) {
      char op = t_[i_++].text[0];
      std::vector<double> r;
      if (!Unary(&r) || !Combine(v, r, op)) return false;
    }
    return true;
  }
  bool Unary(std::vector<double>* v) {
    // A run of signs is read without recursion: only its parity matters.
    bool neg = false;
    int signs = 0;
    while (Peek("-") || Peek("+")) {
      neg ^= t_[i_++].text == "-";
      if (++signs > kMaxNesting) {
        tooDeep = true;
        return false;
      }
    }
    if (!Primary(v)) return false;
    if (neg)
      for (double& x : *v) x = -x;
    return true;
  }
  // Reads items after the opening token, which the caller has consumed, through the closing one.
  // Items are spliced in flat: {float2(1, 2), 3} gives three values. An empty list succeeds with
  // no values, and Combine later refuses it as an operand.
  bool List(const char* close, std::vector<double>* v) {
    v->clear();
    if (Peek(close)) {
      ++i_;
      return true;
    }
    for (;;) {
      std::vector<double> item;
      if (!Expr(&item)) return false;
      v->insert(v->end(), item.begin(), item.end());
      if (Peek(",")) {
        ++i_;
        if (Peek(close)) {  // trailing comma in brace lists
          ++i_;
          return true;
        }
        continue;
      }
      if (!Peek(close)) return false;
      ++i_;
      return true;
    }
  }
  bool Primary(std::vector<double>* v) {
    if (i_ >= e_) return false;
    const Token& t = t_[i_];
    if (t.kind == Tok::Number) {
      ++i_;
      double x = 0;
      if (!ParseNumber(t.text, &x)) return false;
      v->assign(1, x);
      return true;
    }
    if (t.kind == Tok::Ident && (t.text == "true" || t.text == "TRUE" || t.text == "false" || t.text == "FALSE")) {
      ++i_;
      v->assign(1, (t.text[0] == 't' || t.text[0] == 'T') ? 1.0 : 0.0);
      return true;
    }
    // Literals return above without costing a level. A bracket costs two, one here and one in the
    // Expr inside it, so 127 nested pairs reach depth 255 and pass, while 128 reach 257 and set
    // tooDeep.
    Level level(this);
    if (!level.ok()) return false;
    // Neither the constructor's name nor its number of values is checked here.
    if (t.kind == Tok::Ident && i_ + 1 < e_ && t_[i_ + 1].text == "(") {  // float4(...)
      i_ += 2;
      return List(")", v);
    }
    if (Peek("(")) {
      ++i_;
      if (!Expr(v) || !Peek(")")) return false;
      ++i_;
      return true;
    }
    if (Peek("{")) {
      ++i_;
      return List("}", v);
    }
    return false;
  }
  // Works per component, with a single value spread over the other operand: {1, 2, 3} * 2 gives
  // {2, 4, 6}. Other size mismatches fail, and dividing by zero gives 0.
  static bool Combine(std::vector<double>* a, const std::vector<double>& b, char op) {
    if (a->empty() || b.empty() || (a->size() != b.size() && a->size() != 1 && b.size() != 1)) return false;
    size_t n = std::max(a->size(), b.size());
    std::vector<double> r(n);
    for (size_t k = 0; k < n; ++k) {
      double x = (*a)[a->size() == 1 ? 0 : k], y = b[b.size() == 1 ? 0 : k];
      r[k] = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : (y != 0 ? x / y : 0.0);
    }
    *a = std::move(r);
    return true;
  }

  const std::vector<Token>& t_;
  size_t i_, e_;
  int depth_ = 0;
};

}  // namespace

bool EvaluateConstant(const std::vector<Token>& tokens, size_t begin, size_t end, std::vector<double>* out,
                      bool* tooDeep) {
  ConstEval ev(tokens, begin, end);
  bool ok = ev.Run(out);
  if (tooDeep) *tooDeep = ev.tooDeep;
  return ok;
}

bool ParseNumber(const std::string& text, double* out) {
  if (text.empty()) return false;
  const char* s = text.c_str();
  char* end = nullptr;
  // strtoull reports overflow only through errno and does not clear it on success, so an old
  // ERANGE would otherwise be mistaken for a new one.
  errno = 0;
  if (text.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // strtoull saturates a literal too long for 64 bits; such a value is out of every range.
    unsigned long long v = std::strtoull(s, &end, 16);
    *out = errno == ERANGE ? HUGE_VAL : static_cast<double>(v);
  } else {
    *out = std::strtod(s, &end);
  }
  if (end == s) return false;
  for (const char* p = end; *p; ++p)  // f, h, u, l suffixes
    if (!std::isalpha(static_cast<unsigned char>(*p))) return false;
  return true;
}

int32_t ClampToInt32(double v) {
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined in C++.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool ToUint32Bits(double v, uint32_t* out) {
  if (std::isnan(v) || v < -2147483648.0 || v > 4294967295.0) return false;
  // Negative values go through int32 because casting them straight to unsigned is undefined: -1
  // becomes 0xFFFFFFFF.
  double t = std::trunc(v);
  *out = t < 0 ? static_cast<uint32_t>(static_cast<int32_t>(t)) : static_cast<uint32_t>(t);
  return true;
}

}  // namespace fx
