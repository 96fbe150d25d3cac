// The loops that run a plan (see program.cpp), for the two files that compile
// them: program.cpp for the processor's baseline instruction set and
// program_avx2.cpp for AVX2, chosen at run time (ground/wide_instructions.h).
// Everything here is in an unnamed namespace, so that each of the two files
// has its own copy, compiled its own way, and neither can stand in for the
// other's at link time; the entry points take plain pointers, so that no
// shared inline function of a container is compiled into the AVX2 file. The
// loops are plain element-wise arithmetic with a fixed count that the
// compiler vectorises; every point gets the operations of a single-point
// evaluation, in the same order, whatever the width of the vectors.
#ifndef TARNEX_EXPR_PLAN_KERNELS_H_
#define TARNEX_EXPR_PLAN_KERNELS_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "expr/functions.h"
#include "expr/program.h"

namespace tarnex::expr {

// What one run of a workspace's plan reads and writes.
struct BlockRun {
  const PlanStep* plan;
  std::size_t plan_size;
  const RowOp* row_ops;
  const HostedOperation* hosted;
  const int16_t* result_rows;
  std::size_t result_row_count;
  double* values;
  double* gradients;
  double* checks;
  bool* refused;
};

// The block's points 0..count-1 through the plan, then the checks.
void RunBlockBaseline(const BlockRun& block, int count, const double* const* columns,
                      const double* p, bool with_gradient);
#if TARNEX_EXPR_AVX2
void RunBlockAvx2(const BlockRun& block, int count, const double* const* columns,
                  const double* p, bool with_gradient);
#endif

namespace kernels {
namespace {

constexpr int kB = kBlockPoints;

// The widest operation: a function, or an operation that a front end hosts.
constexpr int kMaxOperands = std::max(kMaxArguments, kMaxHostedArguments);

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

// One row operation on kW points.
template <int kW>
[[gnu::always_inline]] inline void RowLoop(RowOp::Kind kind, double* __restrict out,
                                           const double* __restrict in,
                                           const double* __restrict factor,
                                           const double* __restrict factor1,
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
           const int16_t* rows, std::size_t row_count, double* __restrict check) {
  for (int i = 0; i < kW; ++i) check[i] = values[i] - values[i];
  if (gradients == nullptr) return;
  for (std::size_t k = 0; k < row_count; ++k) {
    const int16_t row = rows[k];
    if (row < 0) continue;
    const double* __restrict g = gradients + static_cast<std::ptrdiff_t>(row) * kB;
    for (int i = 0; i < kW; ++i) check[i] = check[i] + (g[i] - g[i]);
  }
}

// The plan on kW points (1, 8, 16 or kBlockPoints): every step on all kW lanes, so
// that the loops have a fixed count, but data and functions only on the first
// `count`; the lanes beyond hold what they hold and are never read back.
template <int kW>
void Run(const PlanStep* plan, std::size_t plan_size, const RowOp* row_ops, double* values,
         double* gradients, int count, const double* const* columns, const double* p,
         bool with_gradient, const HostedOperation* hosted, bool* refused) {
  auto value = [&](int s) { return values + static_cast<std::ptrdiff_t>(s) * kB; };
  // A row operation without a second row (-1) never reads it: any row will
  // do, and none is null.
  auto row = [&](int16_t r) {
    return gradients + static_cast<std::ptrdiff_t>(r < 0 ? 0 : r) * kB;
  };
  double factors[kMaxOperands][kB];
  double* const da = factors[0];
  double* const db = factors[1];
  // c: the condition's values, which only a select's row operations read (any
  // other step passes its own values: no pointer is null).
  auto run_rows = [&](const PlanStep& step, const double* c) __attribute__((always_inline)) {
    if (!with_gradient) return;
    for (int32_t o = step.first_op; o < step.end_op; ++o) {
      const RowOp& op = row_ops[o];
      RowLoop<kW>(op.kind, row(op.out), row(op.in), factors[op.factor], db, c);
    }
  };
  for (std::size_t s = 0; s < plan_size; ++s) {
    const PlanStep& step = plan[s];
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
        run_rows(step, v);
        break;
      }
      case Op::kNegate:
        for (int i = 0; i < kW; ++i) v[i] = -v[i];
        run_rows(step, v);
        break;
      case Op::kAdd: {
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) v[i] = v[i] + vb[i];
        run_rows(step, v);
        break;
      }
      case Op::kSubtract: {
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) v[i] = v[i] - vb[i];
        run_rows(step, v);
        break;
      }
      case Op::kMultiply: {
        const double* __restrict vb = value(at + 1);
        for (int i = 0; i < kW; ++i) {
          da[i] = vb[i];
          db[i] = v[i];
          v[i] = v[i] * vb[i];
        }
        run_rows(step, v);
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
        run_rows(step, v);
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
            // 0^b is 0 for every b > 0: no change with b there, where
            // r log(a) would be 0 times -infinity.
            db[i] = step.active_b ? (a == 0.0 && r == 0.0 ? 0.0 : r * std::log(a)) : 0.0;
          }
          v[i] = r;
        }
        run_rows(step, v);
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
        run_rows(step, v);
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
          run_rows(step, v);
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
        run_rows(step, v);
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
        run_rows(step, v);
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

// The block on the fewest lanes that hold its points: a short block (the last
// of the data, or all of a small data set) is not run on all 32.
inline void RunOnLanes(const BlockRun& block, int count, const double* const* columns,
                       const double* p, bool with_gradient) {
  const double* const checked = with_gradient ? block.gradients : nullptr;
  const auto run = [&]<int kW>() {
    Run<kW>(block.plan, block.plan_size, block.row_ops, block.values, block.gradients, count,
            columns, p, with_gradient, block.hosted, block.refused);
    Check<kW>(block.values, checked, block.result_rows, block.result_row_count, block.checks);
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
}

}  // namespace
}  // namespace kernels
}  // namespace tarnex::expr

#endif  // TARNEX_EXPR_PLAN_KERNELS_H_
