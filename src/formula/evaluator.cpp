// The formula evaluator EVALF.
// Reads the 80-character text afresh on every call: blank normalisation, one
// left-to-right pass feeding a stack machine, then up to ten results. All six
// operators share one precedence and apply once their right operand is
// complete; only brackets group. The operator stack holds token numbers, the
// value list the operand values with the newest at position 0.
// Kept between calls: the value list (in the state), nothing else.
#include "formula/evaluator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "formula/eval_error.h"
#include "formula/operators.h"
#include "formula/scanner.h"
#include "formula/value_list.h"
#include "text/fixed_text.h"
#include "text/numeric_literal.h"

namespace tarnex::formula {
namespace {

// An 80-character formula has at most 80 tokens, so at most 80 entries.
constexpr std::size_t kStackSize = 101;
static_assert(kStackSize >= kFormulaLength);

struct Machine {
  ValueList& values;
  References arrays;
  std::array<Token, kStackSize> stack;
  int top;          // index of the top entry; -1 when empty
  EvalError error;  // the latest recoverable code, kept to the end
};

std::optional<Token> Top(const Machine& m) {
  if (m.top < 0) return std::nullopt;
  return m.stack[static_cast<std::size_t>(m.top)];
}

Token& Entry(Machine& m, int index) { return m.stack[static_cast<std::size_t>(index)]; }

void Push(Machine& m, Token token) { Entry(m, ++m.top) = token; }

// A complete operand, its value at position 0 of the value list, arrives at
// stack index s. A binary operator below it is carried out at once, which is
// what gives all operators one precedence, applied left to right.
[[nodiscard]] EvalError ArriveOperand(Machine& m, int s) {
  if (s == 0) {
    Entry(m, 0) = Token::kOperand;
    m.top = 0;
    return EvalError::kOk;
  }
  const Token below = Entry(m, s - 1);
  if (!IsBinaryOperator(below)) {
    Entry(m, s) = Token::kOperand;
    m.top = s;
    return EvalError::kOk;
  }
  m.values[0] = ApplyBinary(below, m.values[1], m.values[0], m.error);
  double dropped = 0.0;
  VLDEL(m.values, dropped, 1);
  m.top = s - 2;
  // An operator at the start of an expression had no left operand of its own:
  // it took an older value from the list and leaves the stack empty.
  if (m.top == -1) return EvalError::kOk;
  if (Entry(m, m.top) != Token::kOperand) return EvalError::kOperator;
  return EvalError::kOk;  // the marker below now stands for the result
}

[[nodiscard]] EvalError ApplyOpener(Machine& m, Token opener) {
  if (!IsReference(opener)) {
    m.values[0] = ApplyFunction(opener, m.values[0], m.error);
    return EvalError::kOk;
  }
  double referenced = 0.0;
  if (!ReadReference(opener, m.values[0], m.arrays, referenced)) return EvalError::kIndex;
  m.values[0] = referenced;
  return EvalError::kOk;
}

[[nodiscard]] EvalError CloseBracket(Machine& m) {
  if (m.top < 0) return EvalError::kNoOpenBracket;
  if (Entry(m, m.top) != Token::kOperand) return EvalError::kLiteral;  // «[]», «[2+]»
  --m.top;
  if (m.top < 0) return EvalError::kNoOpenBracket;
  const Token opener = Entry(m, m.top);
  if (!IsOpener(opener)) return EvalError::kNoOpener;
  if (const EvalError code = ApplyOpener(m, opener); code != EvalError::kOk) return code;
  return ArriveOperand(m, m.top);
}

[[nodiscard]] EvalError ReadLiteral(Machine& m, std::string_view literal) {
  // The literal reports into a code of its own, so that a recoverable code
  // raised earlier in the formula survives a later literal.
  double value = 0.0;
  int16_t literal_error = 0;
  text::TXTNUM(literal, value, literal_error);
  if (literal_error > 0) return EvalError::kLiteral;
  VLINS(m.values, value, 0);
  return ArriveOperand(m, m.top + 1);
}

// Hands the results out: the newest value of the list is the last expression's.
void Deliver(const Machine& m, const WorkText& normalised, std::span<char, kFormulaLength> formula,
             std::span<double, kMaxResults> results, int16_t& count) {
  count = static_cast<int16_t>(std::min<int>(count + 1, static_cast<int>(kMaxResults)));
  for (int k = count; k >= 1; --k) {
    results[static_cast<std::size_t>(k - 1)] = m.values[static_cast<std::size_t>(count - k)];
  }
  std::copy_n(normalised.begin(), kFormulaLength, formula.begin());
}

}  // namespace

void EVALF(EvaluatorState& state, std::span<char, kFormulaLength> formula,
           std::span<const double> parameters, std::span<const double> abscissae,
           std::span<double, kMaxResults> results, int16_t& count, int16_t& error) {
  error = 0;
  count = 0;
  Machine m{state.values, {parameters, abscissae}, {}, -1, EvalError::kOk};

  WorkText work;
  text::TextAssign(work, {std::string_view(formula.data(), formula.size())});
  if (text::LENTRM(text::View(work)) == 0) return;  // no formula: nothing to do, no error
  NormaliseBlanks(work);
  const WorkText normalised = work;

  while (text::LENTRM(text::View(work)) != 0) {
    const Recognised r = Recognise(work, Top(m));
    EvalError code = EvalError::kOk;
    switch (r.token) {
      case Token::kComma:
        ++count;
        m.top = -1;  // the entries go; the values stay in the list
        break;
      case Token::kClose:
        code = CloseBracket(m);
        break;
      case Token::kOperand:
        code = ReadLiteral(m, text::Part(text::View(work), 1, r.length));
        break;
      default:  // a binary operator or an opener
        Push(m, r.token);
        break;
    }
    // A recoverable code (5, 6, 10) was written to m.error and does not stop
    // the pass: the operation went on with 0.0. Anything returned here is fatal.
    if (code != EvalError::kOk) {
      error = static_cast<int16_t>(code);
      return;
    }
    Cut(work, r.length);
  }

  // Exactly one entry must remain, and it must be a complete operand: a lone
  // opener or operator left at the end («sin[», «[», «*») is an unfinished
  // expression too, not one that yields whatever the value list holds.
  if (m.top != 0 || Entry(m, 0) != Token::kOperand) {
    error = static_cast<int16_t>(EvalError::kIncomplete);
    return;
  }
  Deliver(m, normalised, formula, results, count);
  error = static_cast<int16_t>(m.error);
}

}  // namespace tarnex::formula
