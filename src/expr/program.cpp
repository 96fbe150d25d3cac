// The evaluator of compiled expressions: one pass over the program on the
// workspace's stack, each entry a value with its gradient over the range of
// parameters it depends on. The gradients are short (at most 20) and touched
// by plain loops that write each element once: copies and fills are avoided
// (a conditional moves a slot, not its data), since library block copies of a
// few elements cost far more than the arithmetic when their stores are read
// back at once. Keeps nothing between calls but the workspace's slot order,
// which any evaluation may permute.
#include "expr/program.h"

#include <algorithm>
#include <cmath>

namespace tarnex::expr {
namespace {

// The stack of one evaluation.
class Stack {
 public:
  Stack(Workspace& workspace, int parameters)
      : values_(workspace.values()),
        gradients_(workspace.gradients()),
        slots_(workspace.slots()),
        low_(workspace.low()),
        high_(workspace.high()),
        parameters_(parameters) {}

  double& value(int s) { return values_[s]; }
  double* gradient(int s) {
    return gradients_ + static_cast<std::ptrdiff_t>(slots_[s]) * parameters_;
  }
  bool active(int s) const { return low_[s] < high_[s]; }

  void PushConstant(int s, double value) {
    values_[s] = value;
    low_[s] = high_[s] = 0;
  }

  void PushParameter(int s, double value, int k) {
    values_[s] = value;
    low_[s] = static_cast<int16_t>(k);
    high_[s] = static_cast<int16_t>(k + 1);
    gradient(s)[k] = 1.0;
  }

  void Negate(int s) {
    values_[s] = -values_[s];
    double* g = gradient(s);
    for (int k = low_[s]; k < high_[s]; ++k) g[k] = -g[k];
  }

  // Entries s and s+1 become one, of the given value, whose gradient is
  // da times that of s plus db times that of s+1.
  [[gnu::always_inline]] void Combine2(int s, double value, double da, double db) {
    values_[s] = value;
    const int b = s + 1;
    if (!active(b)) {
      Scale(s, da);
      return;
    }
    double* g = gradient(s);
    const double* gb = gradient(b);
    if (!active(s)) {
      for (int k = low_[b]; k < high_[b]; ++k) g[k] = db * gb[k];
      low_[s] = low_[b];
      high_[s] = high_[b];
      return;
    }
    const int la = low_[s], ha = high_[s], lb = low_[b], hb = high_[b];
    const int low = std::min(la, lb);
    const int high = std::max(ha, hb);
    for (int k = low; k < high; ++k) {
      const double from_a = k >= la && k < ha ? da * g[k] : 0.0;
      const double from_b = k >= lb && k < hb ? db * gb[k] : 0.0;
      g[k] = from_a + from_b;
    }
    low_[s] = static_cast<int16_t>(low);
    high_[s] = static_cast<int16_t>(high);
  }

  // The gradient of entry s times d (a unit factor costs nothing).
  void Scale(int s, double d) {
    if (d == 1.0) return;
    double* g = gradient(s);
    for (int k = low_[s]; k < high_[s]; ++k) g[k] *= d;
  }

  // Entry s becomes a function of itself with value v and derivative d.
  void Apply(int s, double value, double d) {
    values_[s] = value;
    Scale(s, d);
  }

  // Entries s..s+count-1 become one, of the given value, whose gradient is
  // the sum of partials[i] times the gradient of entry s+i.
  void Combine(int s, int count, double value, const double* partials) {
    int low = high_[s] > low_[s] ? low_[s] : parameters_;
    int high = high_[s] > low_[s] ? high_[s] : 0;
    for (int i = 1; i < count; ++i) {
      if (!active(s + i)) continue;
      low = std::min<int>(low, low_[s + i]);
      high = std::max<int>(high, high_[s + i]);
    }
    values_[s] = value;
    if (low >= high) {
      low_[s] = high_[s] = 0;
      return;
    }
    double* g = gradient(s);
    const int la = low_[s], ha = high_[s];
    for (int k = low; k < high; ++k) g[k] = k >= la && k < ha ? partials[0] * g[k] : 0.0;
    for (int i = 1; i < count; ++i) {
      const double* gi = gradient(s + i);
      for (int k = low_[s + i]; k < high_[s + i]; ++k) g[k] += partials[i] * gi[k];
    }
    low_[s] = static_cast<int16_t>(low);
    high_[s] = static_cast<int16_t>(high);
  }

  // Entry s becomes entry from: the slots change places.
  void Move(int s, int from) {
    values_[s] = values_[from];
    low_[s] = low_[from];
    high_[s] = high_[from];
    std::swap(slots_[s], slots_[from]);
  }

  // The gradient of entry s, zero outside its range, into out[0..parameters-1].
  void CopyGradient(int s, double* out) {
    const double* g = gradient(s);
    const int low = low_[s], high = high_[s];
    for (int k = 0; k < parameters_; ++k) out[k] = k >= low && k < high ? g[k] : 0.0;
  }

 private:
  double* values_;
  double* gradients_;
  int16_t* slots_;  // entry s keeps its gradient in slot slots_[s]
  int16_t* low_;
  int16_t* high_;
  int parameters_;
};

double Compare(Op op, double a, double b) {
  switch (op) {
    case Op::kLess: return a < b ? 1.0 : 0.0;
    case Op::kLessEqual: return a <= b ? 1.0 : 0.0;
    case Op::kGreater: return a > b ? 1.0 : 0.0;
    case Op::kGreaterEqual: return a >= b ? 1.0 : 0.0;
    case Op::kEqual: return a == b ? 1.0 : 0.0;
    default: return a != b ? 1.0 : 0.0;
  }
}

// Runs one instruction on a stack whose top entry is top - 1; returns the new top.
// Inlined into both loops that run programs (a call per instruction costs an
// expression's fit a fifth of its time).
[[gnu::always_inline]] inline int Step(const Instruction& in, const double* variables, const double* p, Stack& stack,
         int top) {
  double partials[kMaxArguments];
  switch (in.op) {
    case Op::kConstant:
      stack.PushConstant(top, in.constant);
      return top + 1;
    case Op::kVariable:
      stack.PushConstant(top, variables[in.index]);
      return top + 1;
    case Op::kParameter:
      stack.PushParameter(top, p[in.index], in.index);
      return top + 1;
    case Op::kNegate:
      stack.Negate(top - 1);
      return top;
    case Op::kAdd: {
      const int s = top - 2;
      stack.Combine2(s, stack.value(s) + stack.value(s + 1), 1.0, 1.0);
      return top - 1;
    }
    case Op::kSubtract: {
      const int s = top - 2;
      stack.Combine2(s, stack.value(s) - stack.value(s + 1), 1.0, -1.0);
      return top - 1;
    }
    case Op::kMultiply: {
      const int s = top - 2;
      const double a = stack.value(s);
      const double b = stack.value(s + 1);
      stack.Combine2(s, a * b, b, a);
      return top - 1;
    }
    case Op::kDivide: {
      const int s = top - 2;
      const double b = stack.value(s + 1);
      const double v = stack.value(s) / b;
      stack.Combine2(s, v, 1.0 / b, -v / b);
      return top - 1;
    }
    case Op::kPower: {
      const int s = top - 2;
      const double a = stack.value(s);
      const double b = stack.value(s + 1);
      const double v = std::pow(a, b);
      const double da = stack.active(s) && b != 0.0 ? b * std::pow(a, b - 1.0) : 0.0;
      const double db = stack.active(s + 1) ? v * std::log(a) : 0.0;
      stack.Combine2(s, v, da, db);
      return top - 1;
    }
    case Op::kPowerConstant: {
      const int s = top - 1;
      const double a = stack.value(s);
      const double c = in.constant;
      if (c == 2.0) {
        stack.Apply(s, a * a, 2.0 * a);
      } else {
        stack.Apply(s, std::pow(a, c), c == 0.0 ? 0.0 : c * std::pow(a, c - 1.0));
      }
      return top;
    }
    case Op::kSelect: {
      const int s = top - 3;
      stack.Move(s, stack.value(s) != 0.0 ? s + 1 : s + 2);
      return top - 2;
    }
    case Op::kCall: {
      const FunctionEntry& function = kFunctions[in.index];
      const int s = top - function.arguments;
      double arguments[kMaxArguments];
      for (int i = 0; i < function.arguments; ++i) arguments[i] = stack.value(s + i);
      const double v = function.routine(arguments, partials);
      stack.Combine(s, function.arguments, v, partials);
      return s + 1;
    }
    default: {  // the comparisons
      const int s = top - 2;
      stack.PushConstant(s, Compare(in.op, stack.value(s), stack.value(s + 1)));
      return top - 1;
    }
  }
}

// The program of a front end with operations of its own: the same steps, and
// its hosted operations where they stand. False where one of them gives no
// value; value is then the last the hosted operation was given.
bool RunWithHosted(const Program& program, const double* variables, const double* p,
                   Stack& stack, double& value) {
  int top = 0;
  for (const Instruction& in : program.code) {
    if (in.op != Op::kHosted) {
      top = Step(in, variables, p, stack, top);
      continue;
    }
    const HostedOperation& operation = program.hosted[in.index];
    const int s = top - operation.arguments;
    double arguments[kMaxHostedArguments];
    double partials[kMaxHostedArguments];
    for (int i = 0; i < operation.arguments; ++i) arguments[i] = stack.value(s + i);
    if (!operation.routine(arguments, in.constant, partials, value)) return false;
    stack.Combine(s, operation.arguments, value, partials);
    top = s + 1;
  }
  return true;
}

}  // namespace

void Workspace::Reserve(const Program& program) {
  const auto depth = static_cast<std::size_t>(std::max(program.depth, 1));
  const auto parameters = static_cast<std::size_t>(std::max(program.parameters, 1));
  if (values_.size() < depth) {
    values_.resize(depth);
    low_.resize(depth);
    high_.resize(depth);
    slots_.resize(depth);
    for (std::size_t s = 0; s < depth; ++s) slots_[s] = static_cast<int16_t>(s);
  }
  // Any entry may hold any slot: room for all of them.
  if (gradients_.size() < slots_.size() * parameters) {
    gradients_.resize(slots_.size() * parameters);
  }
}

Outcome Evaluate(const Program& program, const double* variables, const double* p,
                 Workspace& workspace, double& value, double* gradient) {
  Stack stack(workspace, program.parameters);
  int top = 0;
  if (!program.hosted.empty()) {
    if (!RunWithHosted(program, variables, p, stack, value)) return Outcome{Status::kRefused, -1};
  } else {
    for (const Instruction& instruction : program.code) {
      top = Step(instruction, variables, p, stack, top);
    }
  }
  value = stack.value(0);
  if (!std::isfinite(value)) return Outcome{Status::kValueNotFinite, -1};
  if (gradient == nullptr) return Outcome{};
  stack.CopyGradient(0, gradient);
  for (int k = 0; k < program.parameters; ++k) {
    if (!std::isfinite(gradient[k])) return Outcome{Status::kDerivativeNotFinite, k};
  }
  return Outcome{};
}

}  // namespace tarnex::expr
