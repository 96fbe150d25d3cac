// The evaluator of compiled expressions. Making the plan walks the program
// once on a stack whose entries know, for each parameter, the row that holds
// their derivative in it, or none: a constant or a variable has no row, p[k]
// a new row (of ones) for k, and every other step combines its operands' rows
// parameter by parameter (both operands have one: the combination goes into
// the first one's row and the second's row is free again; one has one: it is
// scaled in place, or passed on as it is). The rows of a step's result are
// so fixed with the plan, and running it does, for each step, the value over
// the block's points and then its row operations, each one loop over the
// points (plan_kernels.h: those loops, compiled here for the baseline
// instruction set and in program_avx2.cpp for AVX2). Keeps nothing between
// calls but the workspace's plan and the latest block.
#include "expr/program.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "expr/plan_kernels.h"
#include "ground/wide_instructions.h"

namespace tarnex::expr {
namespace {

constexpr int kB = kBlockPoints;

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

void RunBlockBaseline(const BlockRun& block, int count, const double* const* columns,
                      const double* p, bool with_gradient) {
  kernels::RunOnLanes(block, count, columns, p, with_gradient);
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
  const bool hosted = !workspace.hosted_.empty();
  if (hosted) std::fill(workspace.refused_, workspace.refused_ + kB, false);
  const BlockRun block{plan_.data(),   plan_.size(),      row_ops_.data(), hosted_.data(),
                       result_rows_.data(), result_rows_.size(), values_.data(),
                       gradients_.data(), checks_,            refused_};
#if TARNEX_EXPR_AVX2
  if (count > 1 && wide_ && HasAvx2()) {  // a single point has no lanes to widen
    RunBlockAvx2(block, count, columns, p, with_gradient);
  } else {
    RunBlockBaseline(block, count, columns, p, with_gradient);
  }
#else
  RunBlockBaseline(block, count, columns, p, with_gradient);
#endif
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
