// The evaluator of compiled expressions. Making the plan walks the program
// once on a stack of parameter ranges: a constant or a variable depends on no
// parameter, p[k] on [k, k+1), and every other result on the union of the
// ranges of its operands (a comparison on none). Running the plan then does,
// for each step, the value over the block's points and, for each parameter of
// the result's range, one loop over the points whose kind (both operands,
// one, or none: a zero) was fixed with the plan. The loops over points are
// plain element-wise arithmetic that the compiler vectorises; every point gets
// the operations of a single-point evaluation, in the same order. Keeps
// nothing between calls but the workspace's plan and the latest block.
#include "expr/program.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace tarnex::expr {
namespace {

constexpr int kB = kBlockPoints;

struct Range {
  int low = 0;
  int high = 0;
  bool empty() const { return low >= high; }
  bool has(int k) const { return k >= low && k < high; }
};

Range Union(Range a, Range b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return Range{std::min(a.low, b.low), std::max(a.high, b.high)};
}

int OperandsOf(const Instruction& in) {
  switch (in.op) {
    case Op::kConstant:
    case Op::kVariable:
    case Op::kParameter: return 0;
    case Op::kNegate:
    case Op::kPowerConstant: return 1;
    case Op::kSelect: return 3;
    case Op::kCall: return kFunctions[in.index].arguments;
    default: return 2;
  }
}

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

// The gradient loops of a binary step over the result's range, the result in
// place of the first operand: g = da * g + db * gb where both depend on the
// parameter, one term where one does, zero where neither does. Add and
// Subtract have unit factors and skip them (a unit factor is exact).
enum class Kind { kGeneral, kAdd, kSubtract };

template <Kind kKind, int kW>
void Combine2(const PlanStep& step, double* g0, const double* gb0,
              const double* __restrict da, const double* __restrict db) {
  const Range a{step.low[0], step.high[0]};
  const Range b{step.low[1], step.high[1]};
  for (int k = step.result_low; k < step.result_high; ++k) {
    double* __restrict g = g0 + static_cast<std::ptrdiff_t>(k) * kB;
    const double* __restrict gb = gb0 + static_cast<std::ptrdiff_t>(k) * kB;
    const bool in_a = a.has(k);
    const bool in_b = b.has(k);
    if (in_a && in_b) {
      if constexpr (kKind == Kind::kAdd) {
        for (int i = 0; i < kW; ++i) g[i] = g[i] + gb[i];
      } else if constexpr (kKind == Kind::kSubtract) {
        for (int i = 0; i < kW; ++i) g[i] = g[i] - gb[i];
      } else {
        for (int i = 0; i < kW; ++i) g[i] = da[i] * g[i] + db[i] * gb[i];
      }
    } else if (in_a) {
      if constexpr (kKind == Kind::kGeneral) {
        for (int i = 0; i < kW; ++i) g[i] = da[i] * g[i];
      }
    } else if (in_b) {
      if constexpr (kKind == Kind::kAdd) {
        std::memcpy(g, gb, sizeof(double) * kW);
      } else if constexpr (kKind == Kind::kSubtract) {
        for (int i = 0; i < kW; ++i) g[i] = -gb[i];
      } else {
        for (int i = 0; i < kW; ++i) g[i] = db[i] * gb[i];
      }
    } else {
      for (int i = 0; i < kW; ++i) g[i] = 0.0;
    }
  }
}

// g *= d over the range of a one-operand step.
template <int kW>
void Scale(const PlanStep& step, double* g0, const double* __restrict d) {
  for (int k = step.result_low; k < step.result_high; ++k) {
    double* __restrict g = g0 + static_cast<std::ptrdiff_t>(k) * kB;
    for (int i = 0; i < kW; ++i) g[i] = d[i] * g[i];
  }
}

// The loops of a fused step; g is null for the value alone.
template <int kW>
void FusedLoops(Op op, bool first, double s, double pk, const double* __restrict d,
                double* __restrict v, double* __restrict g) {
  switch (op) {
    case Op::kAdd:
      if (first) {
        for (int i = 0; i < kW; ++i) v[i] = pk + d[i];
      } else {
        for (int i = 0; i < kW; ++i) v[i] = d[i] + pk;
      }
      if (g != nullptr) {
        for (int i = 0; i < kW; ++i) g[i] = s;
      }
      break;
    case Op::kSubtract:
      if (first) {
        for (int i = 0; i < kW; ++i) v[i] = pk - d[i];
      } else {
        for (int i = 0; i < kW; ++i) v[i] = d[i] - pk;
      }
      if (g != nullptr) {
        const double sign = first ? s : -s;
        for (int i = 0; i < kW; ++i) g[i] = sign;
      }
      break;
    case Op::kMultiply:
      if (first) {
        for (int i = 0; i < kW; ++i) v[i] = pk * d[i];
      } else {
        for (int i = 0; i < kW; ++i) v[i] = d[i] * pk;
      }
      if (g != nullptr) {
        for (int i = 0; i < kW; ++i) g[i] = d[i] * s;
      }
      break;
    default:  // kDivide
      if (first) {
        for (int i = 0; i < kW; ++i) v[i] = pk / d[i];
        if (g != nullptr) {
          for (int i = 0; i < kW; ++i) g[i] = (1.0 / d[i]) * s;
        }
      } else {
        for (int i = 0; i < kW; ++i) v[i] = d[i] / pk;
        if (g != nullptr) {
          const double r = 1.0 / pk;
          for (int i = 0; i < kW; ++i) g[i] = (-v[i] * r) * s;
        }
      }
      break;
  }
}

// A fused step: the value and the one derivative that the steps it stands for
// give, in their operations: the parameter's own derivative is s = 1 or -1
// (that of -p), so that a product gives d * s and a quotient (1 / d) * s.
template <int kW>
void RunFused(const PlanStep& step, int count, const double* const* columns, const double* p,
              double* v, double* gradient, bool with_gradient) {
  double local[kW];
  const double* d = local;
  if (step.data < 0) {
    for (int i = 0; i < kW; ++i) local[i] = step.constant;
  } else if (count == kW) {
    d = columns[step.data];
  } else {
    const double* __restrict column = columns[step.data];
    for (int i = 0; i < count; ++i) local[i] = column[i];
    for (int i = count; i < kW; ++i) local[i] = 0.0;
  }
  const double pk = step.negated ? -p[step.index] : p[step.index];
  double* g = gradient + static_cast<std::ptrdiff_t>(step.index) * kB;
  FusedLoops<kW>(step.op, step.parameter_first, step.negated ? -1.0 : 1.0, pk, d, v,
                 with_gradient ? g : nullptr);
}

// x - x is 0 for a finite x and NaN otherwise: a zero sum says that the
// point's value and derivatives are all finite.
void Check(const double* __restrict values, const double* __restrict gradients, int low,
           int high, double* __restrict check) {
  for (int i = 0; i < kB; ++i) check[i] = values[i] - values[i];
  if (gradients == nullptr) return;
  for (int k = low; k < high; ++k) {
    const double* __restrict g = gradients + static_cast<std::ptrdiff_t>(k) * kB;
    for (int i = 0; i < kB; ++i) check[i] = check[i] + (g[i] - g[i]);
  }
}

}  // namespace

bool Workspace::Planned(const Program& program) const {
  if (code_.size() != program.code.size() || program_parameters_ != program.parameters ||
      program_variables_ != program.variables || code_.empty()) {
    return false;
  }
  for (std::size_t j = 0; j < code_.size(); ++j) {
    const Instruction& in = program.code[j];
    const Instruction& was = code_[j];
    if (in.op != was.op || in.index != was.index ||
        std::bit_cast<uint64_t>(in.constant) != std::bit_cast<uint64_t>(was.constant)) {
      return false;
    }
  }
  return true;
}

void Workspace::Reserve(const Program& program) {
  program_parameters_ = program.parameters;
  program_variables_ = program.variables;
  parameters_ = program.parameters;
  for (const Instruction& in : program.code) {
    if (in.op == Op::kParameter) parameters_ = std::max(parameters_, in.index + 1);
  }
  plan_.clear();
  plan_.reserve(program.code.size());
  static const std::size_t exp = FindFunction("exp");
  std::vector<Range> stack;
  stack.reserve(static_cast<std::size_t>(std::max(program.depth, 1)));
  std::size_t depth = 1;
  code_ = program.code;
  const std::vector<Instruction>& code = program.code;
  auto binary = [](Op op) {
    return op == Op::kAdd || op == Op::kSubtract || op == Op::kMultiply || op == Op::kDivide;
  };
  auto datum = [](Op op) { return op == Op::kVariable || op == Op::kConstant; };
  for (std::size_t pc = 0; pc < code.size(); ++pc) {
    // A parameter (negated or not) and a datum, in either order, then their
    // binary operation.
    const Instruction* parameter = nullptr;
    const Instruction* data = nullptr;
    bool negated = false;
    bool parameter_first = false;
    std::size_t end = pc;
    auto at = [&](std::size_t i) { return i < code.size() ? code[i].op : Op::kNegate; };
    auto signed_parameter = [&](std::size_t i) {  // at i; returns the index past it
      if (at(i) != Op::kParameter) return std::size_t{0};
      parameter = &code[i];
      negated = at(i + 1) == Op::kNegate;
      return i + (negated ? 2 : 1);
    };
    if (const std::size_t next = signed_parameter(pc); next != 0 && datum(at(next))) {
      data = &code[next];
      parameter_first = true;
      end = next + 1;
    } else if (datum(at(pc))) {
      if (const std::size_t past = signed_parameter(pc + 1); past != 0) {
        data = &code[pc];
        end = past;
      }
    }
    if (data != nullptr && end < code.size() && binary(code[end].op)) {
      PlanStep step;
      step.op = code[end].op;
      step.fused = true;
      step.index = parameter->index;
      step.negated = negated;
      step.parameter_first = parameter_first;
      step.data = data->op == Op::kVariable ? static_cast<int16_t>(data->index) : int16_t{-1};
      step.constant = data->constant;
      step.at = static_cast<int16_t>(stack.size());
      step.result_low = static_cast<int8_t>(parameter->index);
      step.result_high = static_cast<int8_t>(parameter->index + 1);
      stack.push_back(Range{parameter->index, parameter->index + 1});
      depth = std::max(depth, stack.size());
      plan_.push_back(step);
      pc = end;
      continue;
    }
    const Instruction& in = code[pc];
    PlanStep step;
    step.op = in.op;
    step.index = in.index;
    step.constant = in.constant;
    const int operands = OperandsOf(in);
    step.arguments = static_cast<int8_t>(operands);
    const std::size_t first = stack.size() - static_cast<std::size_t>(operands);
    step.at = static_cast<int16_t>(first);
    Range result;
    for (int j = 0; j < operands; ++j) {
      const Range r = stack[first + static_cast<std::size_t>(j)];
      step.low[j] = static_cast<int8_t>(r.empty() ? 0 : r.low);
      step.high[j] = static_cast<int8_t>(r.empty() ? 0 : r.high);
      const bool counts = in.op != Op::kSelect || j > 0;  // the condition has no derivative
      if (counts) result = Union(result, r);
    }
    if (in.op == Op::kParameter) result = Range{in.index, in.index + 1};
    step.exp = in.op == Op::kCall && in.index == exp;
    if (in.op >= Op::kLess && in.op <= Op::kNotEqual) result = Range{};
    if (result.empty()) result = Range{};
    step.result_low = static_cast<int8_t>(result.low);
    step.result_high = static_cast<int8_t>(result.high);
    stack.resize(first);
    stack.push_back(result);
    depth = std::max(depth, stack.size());
    plan_.push_back(step);
  }
  const Range top = stack.empty() ? Range{} : stack.front();
  result_low_ = static_cast<int8_t>(top.low);
  result_high_ = static_cast<int8_t>(top.high);
  row_low_ = std::min(top.low, program.parameters);
  row_high_ = std::max(row_low_, std::min(top.high, program.parameters));
  depth_ = static_cast<int>(depth);
  values_.assign(depth * kB, 0.0);
  gradients_.assign(depth * static_cast<std::size_t>(parameters_) * kB, 0.0);
  point_variables_.assign(static_cast<std::size_t>(program.variables), nullptr);
}

// The plan on kW points (1 or kBlockPoints): every step on all kW lanes, so
// that the loops have a fixed count, but data and functions only on the first
// `count`; the lanes beyond hold what they hold and are never read back.
template <int kW>
void Run(const std::vector<PlanStep>& plan, std::ptrdiff_t parameters, double* values,
         double* gradients, int count, const double* const* columns, const double* p,
         bool with_gradient) {
  auto value = [&](int s) { return values + static_cast<std::ptrdiff_t>(s) * kB; };
  auto gradient = [&](int s) {
    return gradients + static_cast<std::ptrdiff_t>(s) * parameters * kB;
  };
  double da[kB];
  double db[kB];
  double partials[kMaxArguments][kB];
  for (const PlanStep& step : plan) {
    const int at = step.at;
    double* __restrict v = value(at);
    if (step.fused) {
      RunFused<kW>(step, count, columns, p, v, gradient(at), with_gradient);
      continue;
    }
    switch (step.op) {
      case Op::kConstant:
        for (int i = 0; i < kW; ++i) v[i] = step.constant;
        break;
      case Op::kVariable: {
        if (count == kW) {
          std::memcpy(v, columns[step.index], sizeof(double) * kW);
        } else {
          std::memcpy(v, columns[step.index], sizeof(double) * static_cast<std::size_t>(count));
        }
        break;
      }
      case Op::kParameter: {
        const double pk = p[step.index];
        for (int i = 0; i < kW; ++i) v[i] = pk;
        if (with_gradient) {
          double* __restrict g = gradient(at) + static_cast<std::ptrdiff_t>(step.index) * kB;
          for (int i = 0; i < kW; ++i) g[i] = 1.0;
        }
        break;
      }
      case Op::kNegate:
        for (int i = 0; i < kW; ++i) v[i] = -v[i];
        if (with_gradient) {
          for (int k = step.result_low; k < step.result_high; ++k) {
            double* __restrict g = gradient(at) + static_cast<std::ptrdiff_t>(k) * kB;
            for (int i = 0; i < kW; ++i) g[i] = -g[i];
          }
        }
        break;
      case Op::kAdd: {
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) v[i] = v[i] + vb[i];
        if (with_gradient) Combine2<Kind::kAdd, kW>(step, gradient(at), gradient(at + 1), da, db);
        break;
      }
      case Op::kSubtract: {
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) v[i] = v[i] - vb[i];
        if (with_gradient) {
          Combine2<Kind::kSubtract, kW>(step, gradient(at), gradient(at + 1), da, db);
        }
        break;
      }
      case Op::kMultiply: {
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) {
          da[i] = vb[i];
          db[i] = v[i];
          v[i] = v[i] * vb[i];
        }
        if (with_gradient) {
          Combine2<Kind::kGeneral, kW>(step, gradient(at), gradient(at + 1), da, db);
        }
        break;
      }
      case Op::kDivide: {
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) {
          const double b = vb[i];
          const double q = v[i] / b;
          const double r = 1.0 / b;
          da[i] = r;
          db[i] = -q * r;
          v[i] = q;
        }
        if (with_gradient) {
          Combine2<Kind::kGeneral, kW>(step, gradient(at), gradient(at + 1), da, db);
        }
        break;
      }
      case Op::kPower: {
        const double* __restrict vb = value(at + 1);
        const bool active_a = step.low[0] < step.high[0];
        const bool active_b = step.low[1] < step.high[1];
        for (int i = 0; i < kW; ++i) {
          const double a = v[i];
          const double b = vb[i];
          const double r = std::pow(a, b);
          if (with_gradient) {
            da[i] = active_a && b != 0.0 ? b * std::pow(a, b - 1.0) : 0.0;
            db[i] = active_b ? r * std::log(a) : 0.0;
          }
          v[i] = r;
        }
        if (with_gradient) {
          Combine2<Kind::kGeneral, kW>(step, gradient(at), gradient(at + 1), da, db);
        }
        break;
      }
      case Op::kPowerConstant: {
        const double c = step.constant;
        if (c == 2.0) {
          for (int i = 0; i < kW; ++i) {
            const double a = v[i];
            da[i] = 2.0 * a;
            v[i] = a * a;
          }
        } else {
          for (int i = 0; i < kW; ++i) {
            const double a = v[i];
            if (with_gradient) da[i] = c == 0.0 ? 0.0 : c * std::pow(a, c - 1.0);
            v[i] = std::pow(a, c);
          }
        }
        if (with_gradient) Scale<kW>(step, gradient(at), da);
        break;
      }
      case Op::kSelect: {
        const double* __restrict va = value(at + 1);
        const double* __restrict vb = value(at + 2);
        if (with_gradient) {
          const Range a{step.low[1], step.high[1]};
          const Range b{step.low[2], step.high[2]};
          for (int k = step.result_low; k < step.result_high; ++k) {
            double* __restrict g = gradient(at) + static_cast<std::ptrdiff_t>(k) * kB;
            const double* __restrict ga = gradient(at + 1) + static_cast<std::ptrdiff_t>(k) * kB;
            const double* __restrict gb = gradient(at + 2) + static_cast<std::ptrdiff_t>(k) * kB;
            const bool in_a = a.has(k);
            const bool in_b = b.has(k);
            for (int i = 0; i < kW; ++i) {
              g[i] = v[i] != 0.0 ? (in_a ? ga[i] : 0.0) : (in_b ? gb[i] : 0.0);
            }
          }
        }
        for (int i = 0; i < kW; ++i) v[i] = v[i] != 0.0 ? va[i] : vb[i];
        break;
      }
      case Op::kCall: {
        const FunctionEntry& function = kFunctions[step.index];
        const int arguments = function.arguments;
        if (arguments == 1) {  // the partial is a factor of the argument's gradient
          if (step.exp) {
            for (int i = 0; i < count; ++i) da[i] = v[i] = std::exp(v[i]);
          } else {
            for (int i = 0; i < count; ++i) v[i] = function.routine(v + i, da + i);
          }
          for (int i = count; i < kW; ++i) da[i] = 0.0;
          if (with_gradient) Scale<kW>(step, gradient(at), da);
          break;
        }
        for (int i = 0; i < count; ++i) {
          double in[kMaxArguments];
          double out[kMaxArguments];
          for (int j = 0; j < arguments; ++j) in[j] = value(at + j)[i];
          v[i] = function.routine(in, out);
          for (int j = 0; j < arguments; ++j) partials[j][i] = out[j];
        }
        for (int j = 0; j < arguments; ++j) {
          for (int i = count; i < kW; ++i) partials[j][i] = 0.0;
        }
        if (!with_gradient) break;
        for (int k = step.result_low; k < step.result_high; ++k) {
          double* __restrict g = gradient(at) + static_cast<std::ptrdiff_t>(k) * kB;
          if (k >= step.low[0] && k < step.high[0]) {
            const double* __restrict q = partials[0];
            for (int i = 0; i < kW; ++i) g[i] = q[i] * g[i];
          } else {
            for (int i = 0; i < kW; ++i) g[i] = 0.0;
          }
          for (int j = 1; j < arguments; ++j) {
            if (k < step.low[j] || k >= step.high[j]) continue;
            const double* __restrict q = partials[j];
            const double* __restrict gj = gradient(at + j) + static_cast<std::ptrdiff_t>(k) * kB;
            for (int i = 0; i < kW; ++i) g[i] = g[i] + q[i] * gj[i];
          }
        }
        break;
      }
      default: {  // the comparisons
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) v[i] = Compare(step.op, v[i], vb[i]);
        break;
      }
    }
  }
}

void EvaluateBlock(const Program& program, int count, const double* const* columns,
                   const double* p, Workspace& workspace, bool with_gradient) {
  workspace.Ensure(program);
  workspace.with_gradient_ = with_gradient;
  double* const values = workspace.values_.data();
  double* const gradients = workspace.gradients_.data();
  if (count == 1) {
    Run<1>(workspace.plan_, workspace.parameters_, values, gradients, count, columns, p,
           with_gradient);
  } else {
    Run<kB>(workspace.plan_, workspace.parameters_, values, gradients, count, columns, p,
            with_gradient);
  }
  Check(values, with_gradient ? gradients : nullptr, workspace.result_low_,
        workspace.result_high_, workspace.checks_);
}

Outcome Workspace::Row(int i, double& value, double* gradient) const {
  value = values_[static_cast<std::size_t>(i)];
  const int parameters = program_parameters_;
  if (gradient != nullptr && with_gradient_) {
    const int low = std::min<int>(result_low_, parameters);
    const int high = std::min<int>(result_high_, parameters);
    const double* g = gradients_.data() + i;
    for (int k = 0; k < low; ++k) gradient[k] = 0.0;
    for (int k = low; k < high; ++k) gradient[k] = g[static_cast<std::ptrdiff_t>(k) * kB];
    for (int k = std::max(low, high); k < parameters; ++k) gradient[k] = 0.0;
  }
  if (checks_[i] == 0.0) return Outcome{};
  if (!std::isfinite(value)) return Outcome{Status::kValueNotFinite, -1};
  if (gradient == nullptr || !with_gradient_) return Outcome{};
  for (int k = 0; k < parameters; ++k) {
    if (!std::isfinite(gradient[k])) return Outcome{Status::kDerivativeNotFinite, k};
  }
  return Outcome{};
}

void Workspace::Rows(int count, double* values, double* gradients) const {
  for (int i = 0; i < count; ++i) values[i] = values_[static_cast<std::size_t>(i)];
  if (gradients == nullptr || !with_gradient_) return;
  const int parameters = program_parameters_;
  for (int i = 0; i < count; ++i) {
    double* row = gradients + static_cast<std::ptrdiff_t>(i) * parameters;
    const double* g = gradients_.data() + i;
    for (int k = 0; k < row_low_; ++k) row[k] = 0.0;
    for (int k = row_low_; k < row_high_; ++k) row[k] = g[k * kB];
    for (int k = row_high_; k < parameters; ++k) row[k] = 0.0;
  }
}

Outcome Evaluate(const Program& program, const double* variables, const double* p,
                 Workspace& workspace, double& value, double* gradient) {
  workspace.Ensure(program);
  for (std::size_t v = 0; v < workspace.point_variables_.size(); ++v) {
    workspace.point_variables_[v] = variables + v;
  }
  EvaluateBlock(program, 1, workspace.point_variables_.data(), p, workspace,
                gradient != nullptr);
  return workspace.Row(0, value, gradient);
}

}  // namespace tarnex::expr
