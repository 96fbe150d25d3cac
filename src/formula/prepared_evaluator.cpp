// The fast path of the formula evaluator: preparation and replay.
//
// Preparation reads the text as EVALF does (blank normalisation, recognition,
// TXTNUM) and runs EVALF's stack machine on token numbers alone, writing down
// each move that touches the value list as a step. Two peepholes keep the
// replay short: a literal or a reference with a literal index followed by the
// operator it completes becomes one step that works on the top in place, and
// the index of such a reference is resolved here, once. The arithmetic is
// operators.h's own, so both paths compute every value alike.
//
// The replay makes the steps' moves on the value list (a push at 0 and a
// removal at 1 cost O(1) there), then ends as the preparation found: with the
// results, or with the code that ended the reading. Kept between calls: the
// prepared formula in the state; nothing else.
#include "formula/prepared_evaluator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "formula/operators.h"
#include "formula/scanner.h"
#include "text/fixed_text.h"
#include "text/numeric_literal.h"

namespace tarnex::formula {
namespace {

// As in EVALF: an 80-character formula puts at most 80 entries on the stack.
constexpr std::size_t kStackSize = 101;

// EVALF's operator stack without the values: which tokens stand on it decides
// every move, and nothing on it depends on a value.
struct Preparer {
  PreparedFormula& prepared;
  std::array<Token, kStackSize> stack;
  int top;        // index of the top entry; -1 when empty
  int16_t count;  // list separators read so far
};

std::optional<Token> Top(const Preparer& p) {
  if (p.top < 0) return std::nullopt;
  return p.stack[static_cast<std::size_t>(p.top)];
}

Token& Entry(Preparer& p, int index) { return p.stack[static_cast<std::size_t>(index)]; }

Step* LastStep(Preparer& p) {
  PreparedFormula& f = p.prepared;
  return f.size == 0 ? nullptr : &f.steps[static_cast<std::size_t>(f.size - 1)];
}

void Append(Preparer& p, StepKind kind, Token token, double value = 0.0, int16_t element = 0) {
  PreparedFormula& f = p.prepared;
  f.steps[static_cast<std::size_t>(f.size++)] = {value, kind, token, element, p.count};
}

bool IsPush(StepKind kind) {
  return kind == StepKind::kPush || kind == StepKind::kPushParameter ||
         kind == StepKind::kPushAbscissa;
}

// Every move on the value list is a step, so when the last step is a push its
// value is the one at position 0 now.
Step* LastPush(Preparer& p) {
  Step* last = LastStep(p);
  return last != nullptr && IsPush(last->kind) ? last : nullptr;
}

// The right operand, just pushed, and the operator run as one step on the top:
// a push at 0 and a removal at 1 leave positions 1 to 99 as they were and the
// entry of 99 at 100 as well.
void EmitBinary(Preparer& p, Token op) {
  Step* push = LastPush(p);
  if (push == nullptr) {
    Append(p, StepKind::kBinary, op);
    return;
  }
  switch (push->kind) {
    case StepKind::kPush: push->kind = StepKind::kApplyLiteral; break;
    case StepKind::kPushParameter: push->kind = StepKind::kApplyParameter; break;
    default: push->kind = StepKind::kApplyAbscissa; break;
  }
  push->token = op;
}

// The element that a reference with the constant index v names. The index
// rule is ReadReference's own: asked with an array whose elements are their own
// positions, longer than any index, it names the element, or fails for every
// array.
std::optional<int16_t> ConstantElement(Token ref, double v) {
  std::array<double, 100> positions;
  for (std::size_t e = 0; e < positions.size(); ++e) positions[e] = static_cast<double>(e);
  double element = 0.0;
  if (!ReadReference(ref, v, {positions, positions}, element)) return std::nullopt;
  return static_cast<int16_t>(element);
}

[[nodiscard]] EvalError EmitOpener(Preparer& p, Token opener) {
  if (opener == Token::kOpen) return EvalError::kOk;  // leaves the value as it is
  if (!IsReference(opener)) {
    Append(p, StepKind::kFunction, opener);
    return EvalError::kOk;
  }
  Step* push = LastPush(p);
  if (push == nullptr || push->kind != StepKind::kPush) {
    Append(p, StepKind::kReference, opener);  // an index computed at each evaluation
    return EvalError::kOk;
  }
  if (opener == Token::kIndexRef || opener == Token::kYRef) {
    // The i and y tables read no argument: the entry is a constant.
    double entry = 0.0;
    if (!ReadReference(opener, push->value, {}, entry)) return EvalError::kIndex;
    push->value = entry;
    return EvalError::kOk;
  }
  const std::optional<int16_t> element = ConstantElement(opener, push->value);
  if (!element) return EvalError::kIndex;  // out of range whatever the arrays hold
  const StepKind kind =
      opener == Token::kParameter ? StepKind::kPushParameter : StepKind::kPushAbscissa;
  *push = {push->value, kind, opener, *element, p.count};
  return EvalError::kOk;
}

// A complete operand arrives at stack index s: EVALF's ArriveOperand.
[[nodiscard]] EvalError ArriveOperand(Preparer& p, int s) {
  if (s == 0) {
    Entry(p, 0) = Token::kOperand;
    p.top = 0;
    return EvalError::kOk;
  }
  const Token below = Entry(p, s - 1);
  if (!IsBinaryOperator(below)) {
    Entry(p, s) = Token::kOperand;
    p.top = s;
    return EvalError::kOk;
  }
  EmitBinary(p, below);
  p.top = s - 2;
  if (p.top == -1) return EvalError::kOk;
  if (Entry(p, p.top) != Token::kOperand) return EvalError::kOperator;
  return EvalError::kOk;
}

[[nodiscard]] EvalError CloseBracket(Preparer& p) {
  if (p.top < 0) return EvalError::kNoOpenBracket;
  if (Entry(p, p.top) != Token::kOperand) return EvalError::kLiteral;
  --p.top;
  if (p.top < 0) return EvalError::kNoOpenBracket;
  const Token opener = Entry(p, p.top);
  if (!IsOpener(opener)) return EvalError::kNoOpener;
  if (const EvalError code = EmitOpener(p, opener); code != EvalError::kOk) return code;
  return ArriveOperand(p, p.top);
}

[[nodiscard]] EvalError ReadLiteral(Preparer& p, std::string_view literal) {
  double value = 0.0;
  int16_t literal_error = 0;
  text::TXTNUM(literal, value, literal_error);
  if (literal_error > 0) return EvalError::kLiteral;
  Append(p, StepKind::kPush, Token::kOperand, value);
  return ArriveOperand(p, p.top + 1);
}

// Reads the work text to its end, or to the code that ends it.
void ReadSteps(PreparedFormula& f, WorkText& work) {
  Preparer p{f, {}, -1, 0};
  while (text::LENTRM(text::View(work)) != 0) {
    const Recognised r = Recognise(work, Top(p));
    EvalError code = EvalError::kOk;
    switch (r.token) {
      case Token::kComma:
        ++p.count;
        p.top = -1;
        break;
      case Token::kClose:
        code = CloseBracket(p);
        break;
      case Token::kOperand:
        code = ReadLiteral(p, text::Part(text::View(work), 1, r.length));
        break;
      default:
        Entry(p, ++p.top) = r.token;
        break;
    }
    if (code != EvalError::kOk) {
      f.end = code;
      f.count = p.count;
      return;
    }
    Cut(work, r.length);
  }
  f.count = p.count;
  if (p.top != 0) {
    f.end = EvalError::kIncomplete;
    return;
  }
  f.end = EvalError::kOk;
  f.count = static_cast<int16_t>(std::min<int>(p.count + 1, static_cast<int>(kMaxResults)));
}

void Prepare(PreparedFormula& f, std::span<const char, kFormulaLength> formula) {
  f = PreparedFormula{};
  f.ready = true;
  std::copy(formula.begin(), formula.end(), f.text.begin());
  f.normalised = f.text;
  WorkText work;
  text::TextAssign(work, {std::string_view(formula.data(), formula.size())});
  if (text::LENTRM(text::View(work)) == 0) {
    f.blank = true;
    return;
  }
  NormaliseBlanks(work);
  std::copy_n(work.begin(), kFormulaLength, f.normalised.begin());
  ReadSteps(f, work);
}

bool SameText(const std::array<char, kFormulaLength>& a,
              std::span<const char, kFormulaLength> b) {
  return std::memcmp(a.data(), b.data(), kFormulaLength) == 0;
}

// The arithmetic of a binary operator. The three without a guard are written
// out, which is what operators.h computes for them; the others go there.
inline double Apply(Token op, double a, double b, EvalError& error) {
  switch (op) {
    case Token::kTimes: return a * b;
    case Token::kPlus: return a + b;
    case Token::kMinus: return a - b;
    default: return ApplyBinary(op, a, b, error);
  }
}

// The top as the left operand, b as the right one that a push would have put
// above it: the push and the removal after the operation together leave
// positions 1 to 99 alone and repeat the entry of 99 at 100.
inline void ApplyOnTop(ValueList& values, Token op, double b, EvalError& error) {
  values[0] = Apply(op, values[0], b, error);
  values.DuplicateLast();
}

// The element of a p or asig step, or nullptr when the array has none such.
inline const double* ElementOf(const Step& s, std::span<const double> array) {
  const auto element = static_cast<std::size_t>(s.element);
  return element < array.size() ? &array[element] : nullptr;
}

// A p or asig step whose array lacks the element: the index was pushed, then
// found wanting.
void FailIndex(const Step& s, ValueList& values, int16_t& count, int16_t& error) {
  values.PushFront(s.value);
  count = s.count;
  error = static_cast<int16_t>(EvalError::kIndex);
}

}  // namespace

const PreparedFormula& PrepareFormula(PreparedFormula& slot,
                                      std::span<const char, kFormulaLength> formula) {
  if (!slot.ready || !(SameText(slot.normalised, formula) || SameText(slot.text, formula))) {
    Prepare(slot, formula);
  }
  return slot;
}

void RunPrepared(const PreparedFormula& prepared, ValueList& values,
                 std::span<char, kFormulaLength> formula, std::span<const double> parameters,
                 std::span<const double> abscissae, std::span<double, kMaxResults> results,
                 int16_t& count, int16_t& error) {
  const References arrays{parameters, abscissae};
  EvalError recoverable = EvalError::kOk;  // the latest of 5, 6 and 10, kept to the end
  for (int16_t i = 0; i < prepared.size; ++i) {
    const Step& s = prepared.steps[static_cast<std::size_t>(i)];
    switch (s.kind) {
      case StepKind::kPush:
        values.PushFront(s.value);
        break;
      case StepKind::kPushParameter:
      case StepKind::kPushAbscissa: {
        const bool p = s.kind == StepKind::kPushParameter;
        const double* element = ElementOf(s, p ? parameters : abscissae);
        if (element == nullptr) return FailIndex(s, values, count, error);
        values.PushFront(*element);
        break;
      }
      case StepKind::kApplyLiteral:
        ApplyOnTop(values, s.token, s.value, recoverable);
        break;
      case StepKind::kApplyParameter:
      case StepKind::kApplyAbscissa: {
        const bool p = s.kind == StepKind::kApplyParameter;
        const double* element = ElementOf(s, p ? parameters : abscissae);
        if (element == nullptr) return FailIndex(s, values, count, error);
        ApplyOnTop(values, s.token, *element, recoverable);
        break;
      }
      case StepKind::kBinary:
        values[0] = Apply(s.token, values[1], values[0], recoverable);
        values.RemoveSecond();
        break;
      case StepKind::kFunction:
        values[0] = ApplyFunction(s.token, values[0], recoverable);
        break;
      case StepKind::kReference: {
        double referenced = 0.0;
        if (!ReadReference(s.token, values[0], arrays, referenced)) {
          count = s.count;
          error = static_cast<int16_t>(EvalError::kIndex);
          return;
        }
        values[0] = referenced;
        break;
      }
    }
  }
  count = prepared.count;
  if (prepared.end != EvalError::kOk) {
    error = static_cast<int16_t>(prepared.end);
    return;
  }
  error = 0;
  if (prepared.blank) return;
  for (int k = count; k >= 1; --k) {
    results[static_cast<std::size_t>(k - 1)] = values[static_cast<std::size_t>(count - k)];
  }
  std::copy(prepared.normalised.begin(), prepared.normalised.end(), formula.begin());
  error = static_cast<int16_t>(recoverable);
}

void EvaluatePrepared(EvaluatorState& state, std::span<char, kFormulaLength> formula,
                      std::span<const double> parameters, std::span<const double> abscissae,
                      std::span<double, kMaxResults> results, int16_t& count, int16_t& error) {
  const PreparedFormula& prepared = PrepareFormula(state.prepared, formula);
  RunPrepared(prepared, state.values, formula, parameters, abscissae, results, count, error);
}

}  // namespace tarnex::formula
