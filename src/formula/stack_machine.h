// The stack machine of the formula language: the one reading of a formula.
// It takes the tokens of a blank-normalised work text from the front (the sign
// rule from the top of its operator stack), keeps the operator stack, and
// decides every move: where a complete operand arrives, when a binary operator
// applies (at once, when its right operand is complete: one precedence, left
// to right), what a "]" closes, what a literal is worth, what a list separator
// ends, and whether the text ends in one complete operand. What a move does to
// the operands is its back end's: values for EVALF (evaluator.cpp), steps for
// the fast path's preparer (prepared_evaluator.cpp), renderings for the
// formula reader (rendering.cpp). A template over the back end, so that the
// back end's moves inline into the machine's loop.
// Nothing is kept between calls: a machine lives for one reading.
#ifndef TARNEX_FORMULA_STACK_MACHINE_H_
#define TARNEX_FORMULA_STACK_MACHINE_H_

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "formula/eval_error.h"
#include "formula/scanner.h"
#include "text/fixed_text.h"
#include "text/numeric_literal.h"

namespace tarnex::formula {

// What a back end does with the machine's moves. "The list" is the value list
// of the evaluator, or the back end's picture of it; position 0 is its newest
// entry.
//  Literal(value, spelling)  a literal, with the value TXTNUM gives its
//                            spelling, is inserted at position 0
//  Binary(op, has_left)      position 0 becomes position 1 op position 0, and
//                            position 1 is removed; has_left is false for an
//                            operator at the start of an expression, whose
//                            left operand is an older value of the list
//  Opener(opener)            a "]" applies opener (a function, a reference or
//                            the plain "[") to position 0; kIndex when a
//                            reference finds its index wanting, else kOk
//  Separator(complete, n)    a "," ends an expression; complete: the stack
//                            held exactly one complete operand; n: the
//                            separators read so far, this one included
template <typename B>
concept MachineBackEnd = requires(B& b, double value, std::string_view spelling, Token t,
                                  bool flag, int16_t n) {
  b.Literal(value, spelling);
  b.Binary(t, flag);
  { b.Opener(t) } -> std::same_as<EvalError>;
  b.Separator(flag, n);
};

template <MachineBackEnd BackEnd>
class StackMachine {
 public:
  explicit StackMachine(BackEnd& back) : back_(back) {}

  // Reads a work text that has been through NormaliseBlanks to its end:
  // kOk when it ends in exactly one complete operand, else the fatal code
  // (1, 2, 3, 4, 7 or 9) that ended the reading. The text is cut token by
  // token; a reading that fails leaves it at the failing token.
  [[nodiscard]] EvalError Read(WorkText& work) {
    while (text::LENTRM(text::View(work)) != 0) {
      const Recognised r = Recognise(work, Top());
      EvalError code = EvalError::kOk;
      switch (r.token) {
        case Token::kComma:
          ++separators_;
          back_.Separator(Complete(), separators_);
          top_ = -1;  // the entries go; the values stay in the list
          break;
        case Token::kClose:
          code = CloseBracket();
          break;
        case Token::kOperand:
          code = ReadLiteral(text::Part(text::View(work), 1, r.length));
          break;
        default:  // a binary operator or an opener
          Entry(++top_) = r.token;
          break;
      }
      if (code != EvalError::kOk) return code;
      Cut(work, r.length);
    }
    // A lone opener or operator left at the end («sin[», «[», «*») is an
    // unfinished expression too, not one that yields whatever the list holds.
    return Complete() ? EvalError::kOk : EvalError::kIncomplete;
  }

  // The list separators read so far.
  int16_t separators() const { return separators_; }

 private:
  // An 80-character formula has at most 80 tokens, so at most 80 entries.
  static constexpr std::size_t kStackSize = 101;

  std::optional<Token> Top() const {
    if (top_ < 0) return std::nullopt;
    return stack_[static_cast<std::size_t>(top_)];
  }

  Token& Entry(int index) { return stack_[static_cast<std::size_t>(index)]; }

  bool Complete() const { return top_ == 0 && stack_[0] == Token::kOperand; }

  // A complete operand, at position 0 of the list, arrives at stack index s.
  // A binary operator below it is carried out at once, which is what gives
  // all operators one precedence, applied left to right.
  [[nodiscard]] EvalError ArriveOperand(int s) {
    if (s == 0) {
      Entry(0) = Token::kOperand;
      top_ = 0;
      return EvalError::kOk;
    }
    const Token below = Entry(s - 1);
    if (!IsBinaryOperator(below)) {
      Entry(s) = Token::kOperand;
      top_ = s;
      return EvalError::kOk;
    }
    back_.Binary(below, s >= 2);
    top_ = s - 2;
    // An operator at the start of an expression had no left operand of its
    // own: it took an older value from the list and leaves the stack empty.
    if (top_ == -1) return EvalError::kOk;
    if (Entry(top_) != Token::kOperand) return EvalError::kOperator;
    return EvalError::kOk;  // the marker below now stands for the result
  }

  [[nodiscard]] EvalError CloseBracket() {
    if (top_ < 0) return EvalError::kNoOpenBracket;
    if (Entry(top_) != Token::kOperand) return EvalError::kLiteral;  // «[]», «[2+]»
    --top_;
    if (top_ < 0) return EvalError::kNoOpenBracket;
    const Token opener = Entry(top_);
    if (!IsOpener(opener)) return EvalError::kNoOpener;
    if (const EvalError code = back_.Opener(opener); code != EvalError::kOk) return code;
    return ArriveOperand(top_);
  }

  [[nodiscard]] EvalError ReadLiteral(std::string_view literal) {
    // The literal reports into a code of its own, so that a recoverable code
    // that a back end noted earlier survives a later literal.
    double value = 0.0;
    int16_t literal_error = 0;
    text::TXTNUM(literal, value, literal_error);
    if (literal_error > 0) return EvalError::kLiteral;
    back_.Literal(value, literal);
    return ArriveOperand(top_ + 1);
  }

  BackEnd& back_;
  std::array<Token, kStackSize> stack_{};
  int top_ = -1;             // index of the top entry; -1 when empty
  int16_t separators_ = 0;   // list separators read
};

}  // namespace tarnex::formula

#endif  // TARNEX_FORMULA_STACK_MACHINE_H_
