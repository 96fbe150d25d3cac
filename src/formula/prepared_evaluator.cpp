// The fast path of the formula evaluator: preparation and replay.
//
// Preparation reads the text with EVALF's stack machine (stack_machine.h),
// whose back end here writes down each move that touches the value list as
// a step. Peepholes keep the replay short: a literal, or a reference with a
// literal index, followed by the operator it completes becomes one step that
// works on the top in place, and a push with such a step after it becomes one
// step again; the element such a reference names is found here, once; a
// literal exponent settles the magnitude guard of "^" and "e" beforehand for
// most bases. The arithmetic is operators.h's own, or written out where it is
// a bare operation, so both paths compute every value alike.
//
// The replay makes the steps' moves on the value list (a push at 0 and a
// removal at 1 cost O(1) there), then ends as the preparation found: with the
// results, or with the code that ended the reading. Kept between calls, in
// the state: the prepared formula, and whether the caller's text was left in
// its normalised form.
#include "formula/prepared_evaluator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formula/operators.h"
#include "formula/scanner.h"
#include "formula/stack_machine.h"
#include "text/fixed_text.h"

namespace tarnex::formula {
namespace {

// The steps back end of the stack machine: each move on the value list
// becomes a step, or changes the last one. Which tokens stand on the
// machine's stack decides every move, and nothing on it depends on a value.
struct Steps {
  PreparedFormula& prepared;
  int16_t count;  // list separators read so far

  void Literal(double value, std::string_view spelling);
  void Binary(Token op, bool has_left);
  [[nodiscard]] EvalError Opener(Token opener);
  void Separator(bool /*complete*/, int16_t separators) { count = separators; }
};

Step* LastStep(Steps& p) {
  PreparedFormula& f = p.prepared;
  return f.size == 0 ? nullptr : &f.steps[static_cast<std::size_t>(f.size - 1)];
}

void Append(Steps& p, StepKind kind, Token token) {
  PreparedFormula& f = p.prepared;
  Step& step = f.steps[static_cast<std::size_t>(f.size)];
  step = {};
  step.kind = kind;
  step.token = token;
  step.element = f.size;  // a literal operand goes to the constant of the same number
  step.count = p.count;
  ++f.size;
}

void AppendPush(Steps& p, double literal) {
  Append(p, StepKind::kPush, Token::kOperand);
  Step& push = *LastStep(p);
  push.value = literal;
  p.prepared.constants[static_cast<std::size_t>(push.element)] = literal;
}

// Every move on the value list is a step, so when the last step is a push its
// operand is the value at position 0 now.
Step* LastPush(Steps& p) {
  Step* last = LastStep(p);
  return last != nullptr && last->kind == StepKind::kPush ? last : nullptr;
}

// Tops of a magnitude from low to high have a decimal order t = log10(|top| +
// 1e-33) between -order and order, or between -33 and order when low is 0
// (the 1e-33 keeps t above -33.000001 anyway).
bool OrderWindow(double order, double& low, double& high) {
  if (!(order > 0.0)) return false;
  high = std::pow(10.0, order);
  low = order >= 34.0 ? 0.0 : 1.0 / high;
  return true;
}

// A literal exponent b lets the guard be settled beforehand for most tops.
// "^" fails when |t * b| >= 74: an order of 74 / |b| - 1 keeps |t * b| a whole
// |b| below 74, and the cap of 300 keeps t finite; with low at 0, |b| <= 74 / 35
// and |t * b| <= 33.000001 * 74 / 35 < 70. "e" fails when |t + b| >= 74: an
// order of 73 - |b| keeps |t + b| at most 73; with low at 0, |b| <= 39 and
// |t + b| <= 72.000001. Without such a window the step stays kApply.
void PrepareExponent(Step& step) {
  constexpr double kMaxOrder = 300.0;
  const double b = step.value;
  if (step.token == Token::kPower) {
    const double order = b == 0.0 ? kMaxOrder : std::min(kMaxOrder, 74.0 / std::fabs(b) - 1.0);
    if (!OrderWindow(order, step.low, step.high)) return;
    step.kind = IsIntegral(b) ? StepKind::kPowerIntegral : StepKind::kPowerFractional;
    step.factor = std::round(b);
  } else if (step.token == Token::kExponent) {
    if (!OrderWindow(73.0 - std::fabs(b), step.low, step.high)) return;
    step.kind = StepKind::kScale;
    step.factor = std::pow(10.0, IsIntegral(b) ? std::round(b) : b);
  }
}

// The right operand, just pushed, and the operator run as one step on the top.
void EmitBinary(Steps& p, Token op) {
  Step* push = LastPush(p);
  if (push == nullptr) {
    Append(p, StepKind::kBinary, op);
    return;
  }
  push->token = op;
  switch (op) {
    case Token::kTimes: push->kind = StepKind::kTimes; break;
    case Token::kPlus: push->kind = StepKind::kPlus; break;
    case Token::kMinus: push->kind = StepKind::kMinus; break;
    default:
      push->kind = StepKind::kApply;
      if (push->source == Source::kLiteral) PrepareExponent(*push);
      break;
  }
}

// The element that a reference with the constant index v names, by the
// index rule of operators.h; none when it names no element of any array.
std::optional<int16_t> ConstantElement(Token ref, double v) {
  const std::optional<int> index = SelectIndex(ref, v);
  if (!index) return std::nullopt;
  const std::optional<std::size_t> element = ElementOf(ref, *index);
  if (!element) return std::nullopt;
  return static_cast<int16_t>(*element);
}

[[nodiscard]] EvalError EmitOpener(Steps& p, Token opener) {
  if (opener == Token::kOpen) return EvalError::kOk;  // leaves the value as it is
  if (!IsReference(opener)) {
    Append(p, StepKind::kFunction, opener);
    return EvalError::kOk;
  }
  Step* push = LastPush(p);
  if (push == nullptr || push->source != Source::kLiteral) {
    Append(p, StepKind::kReference, opener);  // an index computed at each evaluation
    return EvalError::kOk;
  }
  if (opener == Token::kIndexRef || opener == Token::kYRef) {
    // The i and y tables read no argument: the entry is a constant.
    double entry = 0.0;
    if (!ReadReference(opener, push->value, {}, entry)) return EvalError::kIndex;
    push->value = entry;
    p.prepared.constants[static_cast<std::size_t>(push->element)] = entry;
    return EvalError::kOk;
  }
  const std::optional<int16_t> element = ConstantElement(opener, push->value);
  if (!element) return EvalError::kIndex;  // out of range whatever the arrays hold
  push->source = opener == Token::kParameter ? Source::kParameter : Source::kAbscissa;
  push->element = *element;
  int16_t& named = p.prepared.named[static_cast<std::size_t>(push->source)];
  named = std::max<int16_t>(named, static_cast<int16_t>(*element + 1));
  return EvalError::kOk;
}

void Steps::Literal(double value, std::string_view /*spelling*/) { AppendPush(*this, value); }

void Steps::Binary(Token op, bool /*has_left*/) { EmitBinary(*this, op); }

EvalError Steps::Opener(Token opener) { return EmitOpener(*this, opener); }

// Marks the in-place steps that must repeat the entry of 99 at 100: the first
// after a push, and any at the start, where what the list holds is unknown.
void MarkRepeats(PreparedFormula& f) {
  bool repeated = false;  // position 100 holds the entry of 99 already
  for (int16_t i = 0; i < f.size; ++i) {
    Step& step = f.steps[static_cast<std::size_t>(i)];
    switch (step.kind) {
      case StepKind::kPush: repeated = false; break;
      case StepKind::kBinary:  // the removal at 1 leaves the two alike
        repeated = true;
        break;
      case StepKind::kFunction:
      case StepKind::kReference: break;
      default:
        step.repeat_last = !repeated;
        repeated = true;
        break;
    }
  }
}

// A push followed by "*", "+" or "-" on the top in place becomes one step.
// The in-place step after a push always repeats the entry of 99 at 100, so the
// merged step does too.
void MergePushes(PreparedFormula& f) {
  int16_t kept = 0;
  for (int16_t i = 0; i < f.size; ++i) {
    Step step = f.steps[static_cast<std::size_t>(i)];
    const Step* next = i + 1 < f.size ? &f.steps[static_cast<std::size_t>(i + 1)] : nullptr;
    if (step.kind == StepKind::kPush && next != nullptr) {
      StepKind merged = step.kind;
      switch (next->kind) {
        case StepKind::kTimes: merged = StepKind::kPushTimes; break;
        case StepKind::kPlus: merged = StepKind::kPushPlus; break;
        case StepKind::kMinus: merged = StepKind::kPushMinus; break;
        default: break;
      }
      if (merged != step.kind) {
        step.kind = merged;
        step.value2 = next->value;
        step.source2 = next->source;
        step.element2 = next->element;
        ++i;
      }
    }
    f.steps[static_cast<std::size_t>(kept++)] = step;
  }
  f.size = kept;
}

// Reads the work text to its end, or to the code that ends it.
void ReadSteps(PreparedFormula& f, WorkText& work) {
  Steps steps{f, 0};
  StackMachine machine(steps);
  f.end = machine.Read(work);
  f.count = machine.separators();  // the separators read before the end
  if (f.end == EvalError::kOk) {
    f.count = static_cast<int16_t>(std::min<int>(f.count + 1, static_cast<int>(kMaxResults)));
  }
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
  MarkRepeats(f);
  MergePushes(f);
}

// Equality of two formula texts, sixteen characters at a time where the
// processor has SSE2, eight otherwise: every call compares its text, and this
// inline form measured faster than a call of memcmp.
bool SameText(const std::array<char, kFormulaLength>& a, std::span<const char, kFormulaLength> b) {
  static_assert(kFormulaLength % 16 == 0);
#if defined(__SSE2__)
  __m128i equal = _mm_set1_epi8(-1);
  for (std::size_t i = 0; i < kFormulaLength; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
    equal = _mm_and_si128(equal, _mm_cmpeq_epi8(x, y));
  }
  return _mm_movemask_epi8(equal) == 0xFFFF;
#else
  uint64_t difference = 0;
  for (std::size_t i = 0; i < kFormulaLength; i += sizeof(uint64_t)) {
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    difference |= x ^ y;
  }
  return difference == 0;
#endif
}

// top ^ value or top e value for a step with a literal exponent: past the
// guard at once when the top lies in the step's window, by the operator's
// full course otherwise. Past the guard, each operator goes on as in
// operators.cpp.
inline double Raise(const Step& s, double top, EvalError& error) {
  const double magnitude = std::fabs(top);
  if (!(magnitude >= s.low && magnitude <= s.high)) {
    return ApplyBinary(s.token, top, s.value, error);
  }
  switch (s.kind) {
    case StepKind::kPowerIntegral: return std::pow(top, s.factor);  // a negative base is fine here
    case StepKind::kPowerFractional:
      if (top < 0.0) {
        error = EvalError::kDomain;
        return 0.0;
      }
      return std::pow(top, s.value);
    default: return s.factor * top;
  }
}

// Where the operands of the steps are, by source: the constants of the
// formula, the caller's parameters and abscissae.
struct Operands {
  std::array<const double*, kSourceCount> data;
  std::array<std::size_t, kSourceCount> size;
};

// The value a reference with a computed index v yields; false when v names no
// element.
[[nodiscard]] bool Refer(Token ref, double v, const Operands& operands, double& referenced) {
  const auto p = static_cast<std::size_t>(Source::kParameter);
  const auto a = static_cast<std::size_t>(Source::kAbscissa);
  const References arrays{{operands.data[p], operands.size[p]},
                          {operands.data[a], operands.size[a]}};
  return ReadReference(ref, v, arrays, referenced);
}

// The result of an expensive step with operands a and b: as the step's memo
// has it when this is a repeated evaluation and the operands are the same bit
// for bit, else compute(error) as it comes, noted in the memo unless repeated.
template <bool again, typename Compute>
double Remember(Memo& memo, double a, double b, EvalError& recoverable, Compute compute) {
  const auto bits_a = std::bit_cast<uint64_t>(a);
  const auto bits_b = std::bit_cast<uint64_t>(b);
  if (again && memo.valid && memo.a == bits_a && memo.b == bits_b) {
    if (memo.error != EvalError::kOk) recoverable = memo.error;
    return memo.result;
  }
  EvalError error = EvalError::kOk;
  const double result = compute(error);
  if (error != EvalError::kOk) recoverable = error;
  if (!again) memo = {bits_a, bits_b, result, error, true};
  return result;
}

// Runs the steps on the value list; returns the step whose index check
// failed (code 4), or nullptr. The top is kept in a register and written to
// position 0 only when the list moves or the replay ends; a step that works on
// the top in place leaves position 0 of the ring stale meanwhile. checked:
// whether the operands of parameters and abscissae need their check, which is
// skipped when the arrays are known to hold every one of them. again: a
// repeated evaluation, which takes what the memos have.
template <bool checked, bool again>
const Step* RunSteps(PreparedFormula& prepared, ValueList& values, const Operands& operands,
                     EvalError& recoverable) {
  double top = values[0];
  const Step* const end = prepared.steps.data() + prepared.size;
  Memo* memo = prepared.memos.data();
  for (const Step* s = prepared.steps.data(); s != end; ++s, ++memo) {
    const auto source = static_cast<std::size_t>(s->source);
    const auto element = static_cast<std::size_t>(s->element);
    // Only a parameter or abscissa can fail: every step's literal element is
    // one of the constants.
    if (checked && element >= operands.size[source]) {
      values[0] = top;
      values.PushFront(s->value);  // the index was pushed, then found wanting
      return s;
    }
    switch (s->kind) {
      case StepKind::kPush:
        values[0] = top;
        top = operands.data[source][element];
        values.PushFront(top);
        continue;
      case StepKind::kPushTimes:
      case StepKind::kPushPlus:
      case StepKind::kPushMinus: {
        const auto source2 = static_cast<std::size_t>(s->source2);
        const auto element2 = static_cast<std::size_t>(s->element2);
        values[0] = top;
        top = operands.data[source][element];
        values.PushFront(top);
        if (checked && element2 >= operands.size[source2]) {
          values.PushFront(s->value2);  // the second index was pushed, then found wanting
          return s;
        }
        const double b = operands.data[source2][element2];
        switch (s->kind) {
          case StepKind::kPushTimes: top = top * b; break;
          case StepKind::kPushPlus: top = top + b; break;
          default: top = top - b; break;
        }
        values.DuplicateLast();
        continue;
      }
      case StepKind::kTimes: top = top * operands.data[source][element]; break;
      case StepKind::kPlus: top = top + operands.data[source][element]; break;
      case StepKind::kMinus: top = top - operands.data[source][element]; break;
      case StepKind::kApply: {
        const double a = top;
        const double b = operands.data[source][element];
        top = Remember<again>(*memo, a, b, recoverable,
                              [&](EvalError& error) { return ApplyBinary(s->token, a, b, error); });
        break;
      }
      case StepKind::kPowerIntegral:
      case StepKind::kPowerFractional:
      case StepKind::kScale: {
        const double a = top;
        top = Remember<again>(*memo, a, 0.0, recoverable,
                              [&](EvalError& error) { return Raise(*s, a, error); });
        break;
      }
      case StepKind::kBinary: {
        const double a = values[1];
        const double b = top;
        switch (s->token) {
          case Token::kTimes: top = a * b; break;
          case Token::kPlus: top = a + b; break;
          case Token::kMinus: top = a - b; break;
          default:
            top = Remember<again>(*memo, a, b, recoverable, [&](EvalError& error) {
              return ApplyBinary(s->token, a, b, error);
            });
            break;
        }
        values.RemoveSecond(top);
        continue;
      }
      case StepKind::kFunction: {
        const double v = top;
        top = Remember<again>(*memo, v, 0.0, recoverable,
                              [&](EvalError& error) { return ApplyFunction(s->token, v, error); });
        continue;
      }
      case StepKind::kReference: {
        double referenced = 0.0;
        if (!Refer(s->token, top, operands, referenced)) {
          values[0] = top;
          return s;
        }
        top = referenced;
        continue;
      }
    }
    if (s->repeat_last) values.DuplicateLast();  // the in-place kinds
  }
  values[0] = top;
  return nullptr;
}

// The prepared formula of the text, and whether the text is its normalised
// form. again: the text is as the previous evaluation left it.
template <bool again>
PreparedFormula& Lookup(EvaluatorState& state, std::span<const char, kFormulaLength> formula,
                        bool& normalised) {
  PreparedFormula& slot = state.prepared;
  if (again && slot.ready) {
    normalised = state.text_normalised;
    return slot;
  }
  // The caller's buffer holds the normalised text from the first completed
  // evaluation on, so that is the comparison that usually succeeds.
  normalised = slot.ready && SameText(slot.normalised, formula);
  if (!normalised && !(slot.ready && SameText(slot.text, formula))) {
    Prepare(slot, formula);
    normalised = SameText(slot.normalised, formula);
  }
  return slot;
}

// One evaluation. again: as for EvaluatePreparedAgain.
template <bool again>
void Evaluate(EvaluatorState& state, std::span<char, kFormulaLength> formula,
              std::span<const double> parameters, std::span<const double> abscissae,
              std::span<double, kMaxResults> results, int16_t& count, int16_t& error) {
  bool normalised = false;
  PreparedFormula& prepared = Lookup<again>(state, formula, normalised);
  EvalError recoverable = EvalError::kOk;  // the latest of 5, 6 and 10, kept to the end
  const Operands operands{{prepared.constants.data(), parameters.data(), abscissae.data()},
                          {kMaxSteps, parameters.size(), abscissae.size()}};
  const auto named = [&](Source source) {
    return static_cast<std::size_t>(prepared.named[static_cast<std::size_t>(source)]);
  };
  const bool served = parameters.size() >= named(Source::kParameter) &&
                      abscissae.size() >= named(Source::kAbscissa);
  const Step* const failed =
      served ? RunSteps<false, again>(prepared, state.values, operands, recoverable)
             : RunSteps<true, again>(prepared, state.values, operands, recoverable);
  state.text_normalised = normalised;
  if (failed != nullptr) {
    count = failed->count;
    error = static_cast<int16_t>(EvalError::kIndex);
    return;
  }
  const int16_t n = prepared.count;
  count = n;
  if (prepared.end != EvalError::kOk) {
    error = static_cast<int16_t>(prepared.end);
    return;
  }
  error = 0;
  if (prepared.blank) return;
  if (n == 1) {
    results[0] = state.values[0];  // the common case, without the loop
  } else {
    for (int k = n; k >= 1; --k) {
      results[static_cast<std::size_t>(k - 1)] = state.values[static_cast<std::size_t>(n - k)];
    }
  }
  // Writing a text over itself would change nothing, and on the common path
  // the text is the normalised one: not writing it spares the next
  // evaluation's comparison a wait for the stores to land.
  if (!normalised) {
    std::copy(prepared.normalised.begin(), prepared.normalised.end(), formula.begin());
  }
  state.text_normalised = true;
  error = static_cast<int16_t>(recoverable);
}

}  // namespace

void PrepareFormula(PreparedFormula& prepared, std::span<const char, kFormulaLength> formula) {
  Prepare(prepared, formula);
}

void EvaluatePrepared(EvaluatorState& state, std::span<char, kFormulaLength> formula,
                      std::span<const double> parameters, std::span<const double> abscissae,
                      std::span<double, kMaxResults> results, int16_t& count, int16_t& error) {
  Evaluate<false>(state, formula, parameters, abscissae, results, count, error);
}

void EvaluatePreparedAgain(EvaluatorState& state, std::span<char, kFormulaLength> formula,
                           std::span<const double> parameters, std::span<const double> abscissae,
                           std::span<double, kMaxResults> results, int16_t& count, int16_t& error) {
  Evaluate<true>(state, formula, parameters, abscissae, results, count, error);
}

}  // namespace tarnex::formula
