// The translation of prepared steps into an expression program, and the
// hosted operations that carry the formula language's arithmetic into it.
// Keeps nothing between calls.
#include "formula/translation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "formula/operators.h"
#include "formula/scanner.h"

namespace tarnex::formula {
namespace {

Token TokenOf(double constant) { return static_cast<Token>(static_cast<int16_t>(constant)); }

// a op b for "/", "^" and "e" (the constant is the token), by ApplyBinary.
bool Binary(const double* arguments, double constant, double* partials, double& value) {
  const Token op = TokenOf(constant);
  const double a = arguments[0];
  const double b = arguments[1];
  EvalError error = EvalError::kOk;
  value = ApplyBinary(op, a, b, error);
  if (error != EvalError::kOk) return false;
  switch (op) {
    case Token::kDivide:
      partials[0] = 1.0 / b;
      partials[1] = -value / b;
      break;
    case Token::kPower: {
      // Within 1e-08 of an integer the power is taken to that integer.
      const double exponent = IsIntegral(b) ? std::round(b) : b;
      partials[0] = exponent == 0.0 ? 0.0 : exponent * std::pow(a, exponent - 1.0);
      partials[1] = a > 0.0 ? value * std::log(a) : 0.0;
      break;
    }
    case Token::kExponent:
      partials[0] = std::pow(10.0, IsIntegral(b) ? std::round(b) : b);
      partials[1] = value * std::log(10.0);
      break;
    case Token::kTimes:
      partials[0] = b;
      partials[1] = a;
      break;
    case Token::kMinus:
      partials[0] = 1.0;
      partials[1] = -1.0;
      break;
    default:
      partials[0] = 1.0;
      partials[1] = 1.0;
      break;
  }
  return true;
}

// A function opener (the constant is the token) at v, by ApplyFunction.
bool Function(const double* arguments, double constant, double* partials, double& value) {
  const Token opener = TokenOf(constant);
  const double v = arguments[0];
  EvalError error = EvalError::kOk;
  value = ApplyFunction(opener, v, error);
  if (error != EvalError::kOk) return false;
  switch (opener) {
    case Token::kLog: partials[0] = 1.0 / v; break;
    case Token::kLog10: partials[0] = 1.0 / (v * std::log(10.0)); break;
    case Token::kExp: partials[0] = v > 80.0 ? 0.0 : value; break;  // EXPSAF's clamp
    case Token::kSin: partials[0] = std::cos(v); break;
    case Token::kCos: partials[0] = -std::sin(v); break;
    case Token::kTan: partials[0] = 1.0 + value * value; break;
    case Token::kAsin: partials[0] = 1.0 / std::sqrt(1.0 - v * v); break;
    case Token::kAcos: partials[0] = -1.0 / std::sqrt(1.0 - v * v); break;
    case Token::kAtan: partials[0] = 1.0 / (1.0 + v * v); break;
    default: partials[0] = 1.0; break;
  }
  return true;
}

// i[v] or y[v] (the constant is the token): an entry of a table of zeros.
bool Table(const double* arguments, double constant, double* partials, double& value) {
  partials[0] = 0.0;
  return ReadReference(TokenOf(constant), arguments[0], {}, value);
}

// p[v] among p[1..count] (the constant is count), which follow v on the stack.
bool Parameter(const double* arguments, double constant, double* partials, double& value) {
  const auto count = static_cast<std::size_t>(constant);
  const std::span<const double> parameters(arguments + 1, count);
  if (!ReadReference(Token::kParameter, arguments[0], {parameters, {}}, value)) return false;
  std::fill(partials, partials + count + 1, 0.0);
  const int index = *SelectIndex(Token::kParameter, arguments[0]);
  const std::size_t element = *ElementOf(Token::kParameter, index);
  partials[element + 1] = 1.0;
  return true;
}

// asig[v] among asig[1..count] (the constant is count): x, which follows v on
// the stack, then zeros.
bool Abscissa(const double* arguments, double constant, double* partials, double& value) {
  std::array<double, kMaxSteps> abscissae{};
  const std::size_t count = std::min(static_cast<std::size_t>(constant), abscissae.size());
  abscissae[0] = arguments[1];
  partials[0] = 0.0;
  partials[1] = 0.0;
  return ReadReference(Token::kAbscissa, arguments[0],
                       {{}, std::span<const double>(abscissae.data(), count)}, value);
}

// Of two values, the first (the constant is 0) or the second.
bool Keep(const double* arguments, double constant, double* partials, double& value) {
  const int kept = constant == 0.0 ? 0 : 1;
  value = arguments[kept];
  partials[kept] = 1.0;
  partials[1 - kept] = 0.0;
  return true;
}

enum Hosted : uint16_t { kBinaryOperation, kFunctionOperation, kTableOperation,
                         kParameterOperation, kAbscissaOperation, kKeepOperation };

class Translator {
 public:
  Translator(const PreparedFormula& prepared, int parameters, std::size_t abscissae)
      : prepared_(prepared), parameters_(parameters), abscissae_(abscissae) {
    program_.parameters = parameters;
    program_.variables = 1;
    program_.hosted = {{Binary, 2}, {Function, 1}, {Table, 1}, {Parameter, parameters + 1},
                       {Abscissa, 2}, {Keep, 2}};
  }

  Translation Run() {
    if (parameters_ > expr::kMaxExpressionParameters) return Fail(Untranslated::kTooManyParameters);
    if (!prepared_.ready || prepared_.blank || prepared_.end != EvalError::kOk) {
      return Fail(Untranslated::kNoValue);
    }
    for (int16_t i = 0; i < prepared_.size && why_ == Untranslated::kNone; ++i) {
      StepOf(prepared_.steps[static_cast<std::size_t>(i)]);
    }
    if (why_ == Untranslated::kNone) KeepFirstResult();
    if (why_ != Untranslated::kNone) return Fail(why_);
    return Translation{std::move(program_), Untranslated::kNone};
  }

 private:
  Translation Fail(Untranslated why) { return Translation{std::nullopt, why}; }

  void Emit(expr::Op op, int change, uint16_t index = 0, double constant = 0.0) {
    program_.code.push_back(expr::Instruction{op, index, constant});
    stack_ += change;
    program_.depth = std::max(program_.depth, stack_);
  }

  void Host(Hosted operation, double constant) {
    const int arguments = program_.hosted[operation].arguments;
    Emit(expr::Op::kHosted, 1 - arguments, operation, constant);
  }

  // The list must hold this many values of this evaluation.
  bool Needs(int values) {
    if (list_ >= values) return true;
    why_ = Untranslated::kReadsEarlierValues;
    return false;
  }

  // Pushes the operand that source and element name, as the replay reads it.
  void Operand(Source source, int16_t element) {
    const auto e = static_cast<std::size_t>(element);
    switch (source) {
      case Source::kLiteral:
        Emit(expr::Op::kConstant, 1, 0, prepared_.constants[e]);
        return;
      case Source::kParameter:
        if (element >= parameters_) {
          why_ = Untranslated::kNoElement;
          return;
        }
        Emit(expr::Op::kParameter, 1, static_cast<uint16_t>(element));
        return;
      case Source::kAbscissa:
        if (e >= abscissae_) {
          why_ = Untranslated::kNoElement;
        } else if (e == 0) {
          Emit(expr::Op::kVariable, 1, 0);
        } else {
          Emit(expr::Op::kConstant, 1, 0, 0.0);
        }
        return;
    }
  }

  // The two values on top become second op top.
  void Operator(Token op) {
    switch (op) {
      case Token::kTimes: Emit(expr::Op::kMultiply, -1); break;
      case Token::kPlus: Emit(expr::Op::kAdd, -1); break;
      case Token::kMinus: Emit(expr::Op::kSubtract, -1); break;
      default: Host(kBinaryOperation, static_cast<double>(op)); break;
    }
  }

  void Reference(Token ref) {
    switch (ref) {
      case Token::kParameter:
        for (int k = 0; k < parameters_; ++k) {
          Emit(expr::Op::kParameter, 1, static_cast<uint16_t>(k));
        }
        Host(kParameterOperation, parameters_);
        break;
      case Token::kAbscissa:
        Emit(expr::Op::kVariable, 1, 0);
        Host(kAbscissaOperation, static_cast<double>(abscissae_));
        break;
      default: Host(kTableOperation, static_cast<double>(ref)); break;
    }
  }

  // The first result is the value at list position count - 1, the oldest of
  // those the results take: the values above it go, then those below it, so
  // that it ends at the bottom of the stack, where the evaluator takes it.
  void KeepFirstResult() {
    if (!Needs(prepared_.count)) return;
    for (int k = 1; k < prepared_.count; ++k) Host(kKeepOperation, 0.0);
    for (int k = prepared_.count; k < list_; ++k) Host(kKeepOperation, 1.0);
  }

  void StepOf(const Step& s) {
    switch (s.kind) {
      case StepKind::kPush:
        Operand(s.source, s.element);
        ++list_;
        return;
      case StepKind::kPushTimes:
      case StepKind::kPushPlus:
      case StepKind::kPushMinus:
        Operand(s.source, s.element);
        Operand(s.source2, s.element2);
        Operator(s.kind == StepKind::kPushTimes  ? Token::kTimes
                 : s.kind == StepKind::kPushPlus ? Token::kPlus
                                                 : Token::kMinus);
        ++list_;
        return;
      case StepKind::kTimes:
      case StepKind::kPlus:
      case StepKind::kMinus:
      case StepKind::kApply:
      case StepKind::kPowerIntegral:
      case StepKind::kPowerFractional:
      case StepKind::kScale:
        if (!Needs(1)) return;
        Operand(s.source, s.element);
        Operator(s.token);
        return;
      case StepKind::kBinary:
        if (!Needs(2)) return;
        Operator(s.token);
        --list_;
        return;
      case StepKind::kFunction:
        if (!Needs(1)) return;
        Host(kFunctionOperation, static_cast<double>(s.token));
        return;
      case StepKind::kReference:
        if (!Needs(1)) return;
        Reference(s.token);
        return;
    }
  }

  const PreparedFormula& prepared_;
  const int parameters_;
  const std::size_t abscissae_;
  expr::Program program_;
  int stack_ = 0;  // entries on the program's stack
  int list_ = 0;   // values of this evaluation on the value list
  Untranslated why_ = Untranslated::kNone;
};

}  // namespace

Translation Translate(const PreparedFormula& prepared, int parameters, std::size_t abscissae) {
  return Translator(prepared, parameters, abscissae).Run();
}

}  // namespace tarnex::formula
