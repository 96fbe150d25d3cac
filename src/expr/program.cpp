// The evaluator of compiled expressions. Making the plan walks the program
// once on a stack whose entries know, for each parameter, the row that holds
// their derivative in it, or none: a constant or a variable has no row, p[k]
// a new row (of ones) for k, and every other step combines its operands' rows
// parameter by parameter (both operands have one: the combination goes into
// the first one's row and the second's row is free again; one has one: it is
// scaled in place, or passed on as it is). The rows of a step's result are
// so fixed with the plan, and running it does, for each step, the value over
// the block's points and then its row operations, each one loop over the
// points. The loops are plain element-wise arithmetic with a fixed count that
// the compiler vectorises; every point gets the operations of a single-point
// evaluation, in the same order. Keeps nothing between calls but the
// workspace's plan and the latest block.
#include "expr/program.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tarnex::expr {
namespace {

constexpr int kB = kBlockPoints;

// The widest operation: a function, or an operation that a front end hosts.
constexpr int kMaxOperands = std::max(kMaxArguments, kMaxHostedArguments);

int OperandsOf(const Instruction& in, const std::vector<HostedOperation>& hosted) {
  switch (in.op) {
    case Op::kConstant:
    case Op::kVariable:
    case Op::kParameter: return 0;
    case Op::kNegate:
    case Op::kPowerConstant: return 1;
    case Op::kSelect: return 3;
    case Op::kCall: return kFunctions[in.index].arguments;
    case Op::kHosted: return hosted[in.index].arguments;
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

// The rows of a plan being made: each stack entry's row per parameter (-1:
// none), the free rows, and the row operations emitted so far.
class RowPlanner {
 public:
  RowPlanner(int parameters, std::vector<RowOp>& ops) : parameters_(parameters), ops_(ops) {}

  using Rows = std::vector<int16_t>;
  Rows None() const { return Rows(static_cast<std::size_t>(parameters_), -1); }
  int16_t Allocate() {
    int16_t row;
    if (free_.empty()) {
      row = rows_++;
      unit_.push_back(false);
    } else {
      row = free_.back();
      free_.pop_back();
    }
    return row;
  }
  // A parameter's row, of ones: written only when first used, so that a
  // factor that scales it is written in its place.
  int16_t AllocateUnit() {
    const int16_t row = Allocate();
    unit_[static_cast<std::size_t>(row)] = true;
    return row;
  }
  void Release(int16_t row) {
    if (row < 0) return;
    unit_[static_cast<std::size_t>(row)] = false;
    free_.push_back(row);
  }
  void Release(const Rows& rows) {
    for (const int16_t row : rows) Release(row);
  }
  void Emit(RowOp::Kind kind, int16_t out, int16_t in = -1, int factor = 0) {
    if (in >= 0) WriteUnit(in);
    if (out >= 0 && unit_[static_cast<std::size_t>(out)] && kind == RowOp::kScale) {
      unit_[static_cast<std::size_t>(out)] = false;
      kind = RowOp::kSet;  // factor * 1 is factor
    } else if (out >= 0) {
      WriteUnit(out);
    }
    ops_.push_back(RowOp{kind, static_cast<uint8_t>(factor), out, in});
  }
  // Writes the ones of a unit row not yet written.
  void WriteUnit(int16_t row) {
    if (!unit_[static_cast<std::size_t>(row)]) return;
    unit_[static_cast<std::size_t>(row)] = false;
    ops_.push_back(RowOp{RowOp::kOne, 0, row, -1});
  }
  int rows() const { return rows_; }
  int parameters() const { return parameters_; }

  // The result's rows of a binary step from its operands' rows a and b.
  Rows Binary(Op op, const Rows& a, const Rows& b) {
    Rows result = None();
    for (std::size_t k = 0; k < a.size(); ++k) {
      const int16_t ra = a[k];
      const int16_t rb = b[k];
      if (ra >= 0 && rb >= 0) {
        const RowOp::Kind kind = op == Op::kAdd        ? RowOp::kAdd
                                 : op == Op::kSubtract ? RowOp::kSubtract
                                                       : RowOp::kCombine;
        Emit(kind, ra, rb);
        Release(rb);
        result[k] = ra;
      } else if (ra >= 0) {
        if (op != Op::kAdd && op != Op::kSubtract) Emit(RowOp::kScale, ra, -1, 0);
        result[k] = ra;
      } else if (rb >= 0) {
        if (op == Op::kSubtract) Emit(RowOp::kNegate, rb);
        if (op != Op::kAdd && op != Op::kSubtract) Emit(RowOp::kScale, rb, -1, 1);
        result[k] = rb;
      }
    }
    return result;
  }

 private:
  int parameters_;
  std::vector<RowOp>& ops_;
  std::vector<int16_t> free_;
  std::vector<bool> unit_;  // by row: ones not yet written
  int16_t rows_ = 0;
};

// One row operation on kW points.
template <int kW>
[[gnu::always_inline]] inline void RowLoop(RowOp::Kind kind, double* __restrict out, const double* __restrict in,
             const double* __restrict factor, const double* __restrict factor1,
             const double* __restrict c) {
  switch (kind) {
    case RowOp::kOne:
      for (int i = 0; i < kW; ++i) out[i] = 1.0;
      break;
    case RowOp::kSet:
      for (int i = 0; i < kW; ++i) out[i] = factor[i];
      break;
    case RowOp::kNegate:
      for (int i = 0; i < kW; ++i) out[i] = -out[i];
      break;
    case RowOp::kAdd:
      for (int i = 0; i < kW; ++i) out[i] = out[i] + in[i];
      break;
    case RowOp::kSubtract:
      for (int i = 0; i < kW; ++i) out[i] = out[i] - in[i];
      break;
    case RowOp::kScale:
      for (int i = 0; i < kW; ++i) out[i] = factor[i] * out[i];
      break;
    case RowOp::kCombine:
      for (int i = 0; i < kW; ++i) out[i] = factor[i] * out[i] + factor1[i] * in[i];
      break;
    case RowOp::kAccumulate:
      for (int i = 0; i < kW; ++i) out[i] = out[i] + factor[i] * in[i];
      break;
    case RowOp::kSelectBoth:
      for (int i = 0; i < kW; ++i) out[i] = c[i] != 0.0 ? out[i] : in[i];
      break;
    case RowOp::kSelectFirst:
      for (int i = 0; i < kW; ++i) out[i] = c[i] != 0.0 ? out[i] : 0.0;
      break;
    case RowOp::kSelectSecond:
      for (int i = 0; i < kW; ++i) out[i] = c[i] != 0.0 ? 0.0 : out[i];
      break;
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
              double* v, double* g) {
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
  FusedLoops<kW>(step.op, step.parameter_first, step.negated ? -1.0 : 1.0, pk, d, v, g);
}

// x - x is 0 for a finite x and NaN otherwise: a zero sum says that the
// point's value and derivatives are all finite.
template <int kW>
void Check(const double* __restrict values, const double* __restrict gradients,
           const std::vector<int16_t>& rows, double* __restrict check) {
  for (int i = 0; i < kW; ++i) check[i] = values[i] - values[i];
  if (gradients == nullptr) return;
  for (const int16_t row : rows) {
    if (row < 0) continue;
    const double* __restrict g = gradients + static_cast<std::ptrdiff_t>(row) * kB;
    for (int i = 0; i < kW; ++i) check[i] = check[i] + (g[i] - g[i]);
  }
}

}  // namespace

bool Workspace::Planned(const Program& program) const {
  if (code_.size() != program.code.size() || program_parameters_ != program.parameters ||
      program_variables_ != program.variables || code_.empty() ||
      hosted_.size() != program.hosted.size()) {
    return false;
  }
  for (std::size_t j = 0; j < hosted_.size(); ++j) {
    if (hosted_[j].routine != program.hosted[j].routine ||
        hosted_[j].arguments != program.hosted[j].arguments) {
      return false;
    }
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
  row_ops_.clear();
  static const std::size_t exp = FindFunction("exp");
  RowPlanner rows(parameters_, row_ops_);
  std::vector<RowPlanner::Rows> stack;
  std::size_t depth = 1;
  code_ = program.code;
  hosted_ = program.hosted;
  std::fill(refused_, refused_ + kB, false);
  const std::vector<Instruction>& code = program.code;
  auto binary = [](Op op) {
    return op == Op::kAdd || op == Op::kSubtract || op == Op::kMultiply || op == Op::kDivide;
  };
  auto datum = [](Op op) { return op == Op::kVariable || op == Op::kConstant; };
  for (std::size_t pc = 0; pc < code.size(); ++pc) {
    PlanStep step;
    step.first_op = static_cast<int32_t>(row_ops_.size());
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
      step.op = code[end].op;
      step.fused = true;
      step.index = parameter->index;
      step.negated = negated;
      step.parameter_first = parameter_first;
      step.data = data->op == Op::kVariable ? static_cast<int16_t>(data->index) : int16_t{-1};
      step.constant = data->constant;
      step.at = static_cast<int16_t>(stack.size());
      RowPlanner::Rows result = rows.None();
      step.row = rows.Allocate();
      result[parameter->index] = step.row;
      stack.push_back(std::move(result));
      depth = std::max(depth, stack.size());
      step.end_op = static_cast<int32_t>(row_ops_.size());
      plan_.push_back(step);
      pc = end;
      continue;
    }
    const Instruction& in = code[pc];
    step.op = in.op;
    step.index = in.index;
    step.constant = in.constant;
    const int operands = OperandsOf(in, program.hosted);
    const std::size_t first = stack.size() - static_cast<std::size_t>(operands);
    step.at = static_cast<int16_t>(first);
    auto operand = [&](int j) -> RowPlanner::Rows& {
      return stack[first + static_cast<std::size_t>(j)];
    };
    RowPlanner::Rows result = rows.None();
    switch (in.op) {
      case Op::kConstant:
      case Op::kVariable: break;
      case Op::kParameter:
        step.row = rows.AllocateUnit();
        result[in.index] = step.row;
        break;
      case Op::kNegate:
        result = operand(0);
        for (const int16_t row : result) {
          if (row >= 0) rows.Emit(RowOp::kNegate, row);
        }
        break;
      case Op::kPowerConstant:
        result = operand(0);
        for (const int16_t row : result) {
          if (row >= 0) rows.Emit(RowOp::kScale, row, -1, 0);
        }
        break;
      case Op::kAdd:
      case Op::kSubtract:
      case Op::kMultiply:
      case Op::kDivide:
      case Op::kPower:
        step.active_a = std::any_of(operand(0).begin(), operand(0).end(),
                                    [](int16_t row) { return row >= 0; });
        step.active_b = std::any_of(operand(1).begin(), operand(1).end(),
                                    [](int16_t row) { return row >= 0; });
        result = rows.Binary(in.op, operand(0), operand(1));
        break;
      case Op::kSelect:
        rows.Release(operand(0));
        for (std::size_t k = 0; k < result.size(); ++k) {
          const int16_t ra = operand(1)[k];
          const int16_t rb = operand(2)[k];
          if (ra >= 0 && rb >= 0) {
            rows.Emit(RowOp::kSelectBoth, ra, rb);
            rows.Release(rb);
            result[k] = ra;
          } else if (ra >= 0) {
            rows.Emit(RowOp::kSelectFirst, ra);
            result[k] = ra;
          } else if (rb >= 0) {
            rows.Emit(RowOp::kSelectSecond, rb);
            result[k] = rb;
          }
        }
        break;
      case Op::kCall:
      case Op::kHosted:
        step.exp = in.op == Op::kCall && in.index == exp;
        for (std::size_t k = 0; k < result.size(); ++k) {
          for (int j = 0; j < operands; ++j) {
            const int16_t row = operand(j)[k];
            if (row < 0) continue;
            if (result[k] < 0) {
              rows.Emit(RowOp::kScale, row, -1, j);
              result[k] = row;
            } else {
              rows.Emit(RowOp::kAccumulate, result[k], row, j);
              rows.Release(row);
            }
          }
        }
        break;
      default:  // the comparisons
        rows.Release(operand(0));
        rows.Release(operand(1));
        break;
    }
    stack.resize(first);
    stack.push_back(std::move(result));
    depth = std::max(depth, stack.size());
    step.end_op = static_cast<int32_t>(row_ops_.size());
    plan_.push_back(step);
  }
  result_rows_ = stack.empty() ? rows.None() : stack.front();
  if (!plan_.empty()) {  // a result that is a parameter's row: its ones, with the last step
    for (const int16_t row : result_rows_) {
      if (row >= 0) rows.WriteUnit(row);
    }
    plan_.back().end_op = static_cast<int32_t>(row_ops_.size());
  }
  result_rows_.resize(static_cast<std::size_t>(program.parameters));
  depth_ = static_cast<int>(depth);
  values_.assign(depth * kB, 0.0);
  // The rows, then one of zeros that no step writes: the row read for a
  // parameter the result has none of.
  const int zero_row = std::max(rows.rows(), 1);
  gradients_.assign(static_cast<std::size_t>(zero_row + 1) * kB, 0.0);
  result_offsets_.resize(result_rows_.size());
  for (std::size_t k = 0; k < result_rows_.size(); ++k) {
    result_offsets_[k] = (result_rows_[k] < 0 ? zero_row : result_rows_[k]) * kB;
  }
  point_variables_.assign(static_cast<std::size_t>(program.variables), nullptr);
}

// The plan on kW points (1, 8, 16 or kBlockPoints): every step on all kW lanes, so
// that the loops have a fixed count, but data and functions only on the first
// `count`; the lanes beyond hold what they hold and are never read back.
template <int kW>
void Run(const std::vector<PlanStep>& plan, const std::vector<RowOp>& row_ops, double* values,
         double* gradients, int count, const double* const* columns, const double* p,
         bool with_gradient, const std::vector<HostedOperation>& hosted, bool* refused) {
  auto value = [&](int s) { return values + static_cast<std::ptrdiff_t>(s) * kB; };
  auto row = [&](int16_t r) {
    return r < 0 ? nullptr : gradients + static_cast<std::ptrdiff_t>(r) * kB;
  };
  double factors[kMaxOperands][kB];
  double* const da = factors[0];
  double* const db = factors[1];
  auto run_rows = [&](const PlanStep& step, const double* c) __attribute__((always_inline)) {
    if (!with_gradient) return;
    for (int32_t o = step.first_op; o < step.end_op; ++o) {
      const RowOp& op = row_ops[static_cast<std::size_t>(o)];
      RowLoop<kW>(op.kind, row(op.out), row(op.in), factors[op.factor], db, c);
    }
  };
  for (const PlanStep& step : plan) {
    const int at = step.at;
    double* __restrict v = value(at);
    if (step.fused) {
      RunFused<kW>(step, count, columns, p, v, with_gradient ? row(step.row) : nullptr);
      continue;
    }
    switch (step.op) {
      case Op::kConstant:
        for (int i = 0; i < kW; ++i) v[i] = step.constant;
        break;
      case Op::kVariable:
        if (count == kW) {
          std::memcpy(v, columns[step.index], sizeof(double) * kW);
        } else {
          std::memcpy(v, columns[step.index], sizeof(double) * static_cast<std::size_t>(count));
        }
        break;
      case Op::kParameter: {
        const double pk = p[step.index];
        for (int i = 0; i < kW; ++i) v[i] = pk;
        run_rows(step, nullptr);
        break;
      }
      case Op::kNegate:
        for (int i = 0; i < kW; ++i) v[i] = -v[i];
        run_rows(step, nullptr);
        break;
      case Op::kAdd: {
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) v[i] = v[i] + vb[i];
        run_rows(step, nullptr);
        break;
      }
      case Op::kSubtract: {
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) v[i] = v[i] - vb[i];
        run_rows(step, nullptr);
        break;
      }
      case Op::kMultiply: {
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) {
          da[i] = vb[i];
          db[i] = v[i];
          v[i] = v[i] * vb[i];
        }
        run_rows(step, nullptr);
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
        run_rows(step, nullptr);
        break;
      }
      case Op::kPower: {
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) {
          const double a = v[i];
          const double b = vb[i];
          const double r = std::pow(a, b);
          if (with_gradient) {
            da[i] = step.active_a && b != 0.0 ? b * std::pow(a, b - 1.0) : 0.0;
            db[i] = step.active_b ? r * std::log(a) : 0.0;
          }
          v[i] = r;
        }
        run_rows(step, nullptr);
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
        run_rows(step, nullptr);
        break;
      }
      case Op::kSelect: {
        const double* __restrict va = value(at + 1);
        const double* __restrict vb = value(at + 2);
        run_rows(step, v);  // while v still holds the condition
        for (int i = 0; i < kW; ++i) v[i] = v[i] != 0.0 ? va[i] : vb[i];
        break;
      }
      case Op::kCall: {
        const FunctionEntry& function = kFunctions[step.index];
        const int arguments = function.arguments;
        if (arguments == 1) {  // the partial is a factor of the argument's rows
          if (step.exp) {
            for (int i = 0; i < count; ++i) da[i] = v[i] = std::exp(v[i]);
          } else {
            for (int i = 0; i < count; ++i) v[i] = function.routine(v + i, da + i);
          }
          for (int i = count; i < kW; ++i) da[i] = 0.0;
          run_rows(step, nullptr);
          break;
        }
        for (int i = 0; i < count; ++i) {
          double in[kMaxArguments];
          double out[kMaxArguments];
          for (int j = 0; j < arguments; ++j) in[j] = value(at + j)[i];
          v[i] = function.routine(in, out);
          for (int j = 0; j < arguments; ++j) factors[j][i] = out[j];
        }
        for (int j = 0; j < arguments; ++j) {
          for (int i = count; i < kW; ++i) factors[j][i] = 0.0;
        }
        run_rows(step, nullptr);
        break;
      }
      case Op::kHosted: {  // point by point; a point it refuses is marked
        const HostedOperation& operation = hosted[step.index];
        const int arguments = operation.arguments;
        for (int i = 0; i < count; ++i) {
          double in[kMaxHostedArguments];
          double out[kMaxHostedArguments];
          for (int j = 0; j < arguments; ++j) in[j] = value(at + j)[i];
          double result = 0.0;
          if (!operation.routine(in, step.constant, out, result)) {
            refused[i] = true;
            for (int j = 0; j < arguments; ++j) out[j] = 0.0;
          }
          v[i] = result;
          for (int j = 0; j < arguments; ++j) factors[j][i] = out[j];
        }
        for (int j = 0; j < arguments; ++j) {
          for (int i = count; i < kW; ++i) factors[j][i] = 0.0;
        }
        run_rows(step, nullptr);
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
  workspace.RunPlan(count, columns, p, with_gradient);
}

void Workspace::RunPlan(int count, const double* const* columns, const double* p,
                        bool with_gradient) {
  Workspace& workspace = *this;
  workspace.with_gradient_ = with_gradient;
  double* const values = workspace.values_.data();
  double* const gradients = workspace.gradients_.data();
  const double* const checked = with_gradient ? gradients : nullptr;
  const bool hosted = !workspace.hosted_.empty();
  if (hosted) std::fill(workspace.refused_, workspace.refused_ + kB, false);
  // The block on the fewest lanes that hold its points: a short block (the
  // last of the data, or all of a small data set) is not run on all 32.
  const auto run = [&]<int kW>() {
    Run<kW>(workspace.plan_, workspace.row_ops_, values, gradients, count, columns, p,
            with_gradient, workspace.hosted_, workspace.refused_);
    Check<kW>(values, checked, workspace.result_rows_, workspace.checks_);
  };
  static_assert(kB == 32);
  if (count == 1) {
    run.template operator()<1>();
  } else if (count <= 8) {
    run.template operator()<8>();
  } else if (count <= 16) {
    run.template operator()<16>();
  } else {
    run.template operator()<kB>();
  }
  if (hosted) {  // a refused point is not finite, whatever its numbers
    for (int i = 0; i < count; ++i) {
      if (workspace.refused_[i]) workspace.checks_[i] = std::numeric_limits<double>::quiet_NaN();
    }
  }
}

Outcome Workspace::Row(int i, double& value, double* gradient) const {
  FiniteRow(i, value, gradient);
  if (checks_[i] == 0.0) return Outcome{};
  if (refused_[i]) return Outcome{Status::kRefused, -1};
  if (!std::isfinite(value)) return Outcome{Status::kValueNotFinite, -1};
  if (gradient == nullptr || !with_gradient_) return Outcome{};
  for (int k = 0; k < program_parameters_; ++k) {
    if (!std::isfinite(gradient[k])) return Outcome{Status::kDerivativeNotFinite, k};
  }
  return Outcome{};
}

void Workspace::Rows(int count, double* values, double* gradients) const {
  for (int i = 0; i < count; ++i) {
    double value = 0.0;
    FiniteRow(i, value, gradients == nullptr ? nullptr
                                             : gradients + static_cast<std::ptrdiff_t>(i) *
                                                               program_parameters_);
    values[i] = value;
  }
}

Outcome Workspace::EvaluatePoint(const double* variables, const double* p, double& value,
                                 double* gradient) {
  for (std::size_t v = 0; v < point_variables_.size(); ++v) point_variables_[v] = variables + v;
  RunPlan(1, point_variables_.data(), p, gradient != nullptr);
  return Row(0, value, gradient);
}

Outcome Evaluate(const Program& program, const double* variables, const double* p,
                 Workspace& workspace, double& value, double* gradient) {
  workspace.Ensure(program);
  return workspace.EvaluatePoint(variables, p, value, gradient);
}

}  // namespace tarnex::expr
