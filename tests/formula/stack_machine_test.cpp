// The stack machine in isolation: a back end that records the moves it is
// handed shows their order, the has_left and complete flags, the separator
// count, and where a fatal code stops the reading.
#include "formula/stack_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "formula/eval_error.h"
#include "formula/scanner.h"
#include "text/fixed_text.h"

namespace tarnex::formula {
namespace {

// Moves as text: "L<literal>", "<operator>" ("!" when it had no left operand),
// "O<opener>", "S<separators>" ("?" when the expression was not complete).
// Its y[ finds every index wanting, as a reference out of range does.
struct Recorder {
  std::string trace;

  void Note(std::string_view move) {
    if (!trace.empty()) trace += ' ';
    trace += move;
  }
  void Literal(double /*value*/, std::string_view spelling) { Note("L" + std::string(spelling)); }
  void Binary(Token op, bool has_left) { Note(std::string(Spelling(op)) + (has_left ? "" : "!")); }
  EvalError Opener(Token opener) {
    Note("O" + std::string(Spelling(opener)));
    return opener == Token::kYRef ? EvalError::kIndex : EvalError::kOk;
  }
  void Separator(bool complete, int16_t separators) {
    Note("S" + std::to_string(separators) + (complete ? "" : "?"));
  }
};

TEST(StackMachine, HandsItsBackEndTheMovesOfTheLeftToRightRule) {
  struct Case {
    std::string_view formula;  // blank-normalised already
    std::string_view trace;
    EvalError code;
    int16_t separators;
  };
  const Case cases[] = {
      {"1+2*3", "L1 L2 + L3 *", EvalError::kOk, 0},
      {"1+[2*3]", "L1 L2 L3 * O[ +", EvalError::kOk, 0},
      {"-2^-1", "L-2 L-1 ^", EvalError::kOk, 0},  // signs on an empty stack and after "^"
      {"sin[p[1]]", "L1 Op[ Osin[", EvalError::kOk, 0},
      {"*2+3", "L2 *! L+3", EvalError::kOk, 0},  // the stack is empty again: "+" is a sign
      {"1,,2", "L1 S1 S2? L2", EvalError::kOk, 2},
      {"2*-3", "L2 L3 -", EvalError::kOperator, 0},
      {"[]", "", EvalError::kLiteral, 0},
      {"p[5x]", "", EvalError::kLiteral, 0},
      {"1,2,3]", "L1 S1 L2 S2 L3", EvalError::kNoOpenBracket, 2},
      {"[p[1]2]", "L1 Op[ L2", EvalError::kNoOpener, 0},
      {"1+y[2]", "L1 L2 Oy[", EvalError::kIndex, 0},  // the back end's code ends the reading
      {"2+", "L2", EvalError::kIncomplete, 0},
      {"sin[", "", EvalError::kIncomplete, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    WorkText work;
    text::TextAssign(work, {c.formula});
    Recorder recorder;
    StackMachine machine(recorder);
    EXPECT_EQ(machine.Read(work), c.code);
    EXPECT_EQ(recorder.trace, c.trace);
    EXPECT_EQ(machine.separators(), c.separators);
  }
}

}  // namespace
}  // namespace tarnex::formula
