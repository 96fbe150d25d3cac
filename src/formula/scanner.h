// Reading a formula: the token table, blank normalisation of the work text, and
// recognition of the token at its front. Recognition depends on the evaluator
// in one point only, the sign rule: whether a "+" or "-" is an operator or the
// sign of a literal is decided by the top entry of the operator stack.
// Nothing is kept between calls.
#ifndef TARNEX_FORMULA_SCANNER_H_
#define TARNEX_FORMULA_SCANNER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace tarnex::formula {

// Token numbers. On the operator stack kOperand is the operand marker: a
// complete operand whose value is at the top of the value list.
enum class Token : int16_t {
  kComma = 0,      // ","  list separator
  kTimes = 1,      // "*"
  kDivide = 2,     // "/"
  kPlus = 3,       // "+"  addition, or the sign of a literal
  kMinus = 4,      // "-"  subtraction, or the sign of a literal
  kPower = 5,      // "^"
  kExponent = 6,   // "e"  a e b = a x 10^b
  kClose = 7,      // "]"
  kIndexRef = 8,   // "i["
  kParameter = 9,  // "p["
  kAbscissa = 10,  // "asig["
  kYRef = 11,      // "y["
  kLog = 12,       // "log["
  kExp = 13,       // "exp["
  kLog10 = 14,     // "log10["
  kSin = 15,       // "sin["
  kCos = 16,       // "cos["
  kTan = 17,       // "tan["
  kAsin = 18,      // "asin["
  kAcos = 19,      // "acos["
  kAtan = 20,      // "atan["
  kOpen = 21,      // "["
  kOperand = 22,   // a numeric literal; on the stack, the operand marker
};
inline constexpr int kTokenCount = 23;

// The text of each token, by token number. Row 22 is never compared: a literal
// has the length of the characters it spans.
inline constexpr std::string_view kSpellings[] = {
    ",",    "*",    "/",      "+",    "-",    "^",    "e",     "]",
    "i[",   "p[",   "asig[",  "y[",   "log[", "exp[", "log10[", "sin[",
    "cos[", "tan[", "asin[",  "acos[", "atan[", "[",   ".",
};
static_assert(std::size(kSpellings) == kTokenCount);
static_assert(kSpellings[static_cast<int>(Token::kAbscissa)] == "asig[");
static_assert(kSpellings[static_cast<int>(Token::kOpen)] == "[");

constexpr std::string_view Spelling(Token t) { return kSpellings[static_cast<int>(t)]; }

constexpr bool IsBinaryOperator(Token t) { return t >= Token::kTimes && t <= Token::kExponent; }
constexpr bool IsOpener(Token t) { return t >= Token::kIndexRef && t <= Token::kOpen; }
constexpr bool IsReference(Token t) { return t >= Token::kIndexRef && t <= Token::kYRef; }

// The evaluator's copy of a formula: its 80 characters and 10 blanks.
inline constexpr std::size_t kWorkTextLength = 90;
using WorkText = std::array<char, kWorkTextLength>;

// Removes every blank between the first and last non-blank character, but for
// a blank between two operands, which becomes ",".
void NormaliseBlanks(WorkText& work);

struct Recognised {
  Token token;
  int length;  // characters at the front of the work text
};

// Recognises the token at the front of a work text that does not begin with a
// blank and is not all blank. top is the top entry of the operator stack, none
// when it is empty. A numeric literal is kOperand with the literal's length.
Recognised Recognise(const WorkText& work, std::optional<Token> top);

// Cuts the first length characters off the front of the work text.
void Cut(WorkText& work, int length);

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_SCANNER_H_
