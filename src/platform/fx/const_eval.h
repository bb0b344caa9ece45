// platform/fx/const_eval: the constant expressions of effect files.
//
// Initialisers of parameters, array sizes and state values are evaluated here: literals,
// true/false, type constructors and brace lists (flattened), unary minus and + - * / on
// them. Nesting is limited (kMaxNesting) so a hostile file cannot exhaust the stack, and
// every conversion to an integer is range-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fx/effect_lexer.h"

namespace fx {

// Deepest nesting of brackets, braces and unary signs the front end accepts.
constexpr int kMaxNesting = 256;

// Evaluates tokens [begin, end) into a flat list of values. False when the expression is
// not a constant this evaluator knows; `tooDeep` is set when it was nested too deeply.
bool EvaluateConstant(const std::vector<Token>& tokens, size_t begin, size_t end, std::vector<double>* out,
                      bool* tooDeep = nullptr);

// The value of a number token ("0x1F", "1.5f", "2e3", "10u"); false for text that is not one.
bool ParseNumber(const std::string& text, double* out);

// Truncates toward zero into int32, saturating at the ends (NaN gives 0).
int32_t ClampToInt32(double v);

// The 32-bit pattern of an integer value: exact for -2^31 .. 2^32-1; false outside.
bool ToUint32Bits(double v, uint32_t* out);

}  // namespace fx
