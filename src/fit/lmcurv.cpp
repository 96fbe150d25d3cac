// LMCURV: curvature matrix, gradient and chi-square in one pass over the points.
//
// The sums are kept in local accumulators (the lower triangle packed row by
// row) and written to the caller's storage when the pass ends, however it ends;
// every sum receives its terms in the same order as it would in place. For the
// built-in models the model is chosen once per pass and its kernel runs inside
// the point loop; model 8, and any call that FUNCS would refuse, go through
// FUNCS point by point; a point model is called point by point, or run by run
// where it evaluates runs of points. Kept between
// calls: the derivative vector D (FitState).
#include "fit/lmcurv.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <variant>

#include "ground/limits.h"
#include "ground/matrix.h"
#include "models/builtin_models.h"
#include "models/funcs.h"

namespace tarnex {
namespace {

constexpr std::size_t kTriangleSize = kMaxParameters * (kMaxParameters + 1) / 2;

// Offset of row j (zero-based) in the packed lower triangle.
constexpr int RowStart(int j) { return j * (j + 1) / 2; }

// One pass: the data, the selection and the sums so far.
struct Pass {
  const double* x;
  const double* y;
  const double* s;
  int points;
  const int16_t* selection;
  int m;
  std::array<double, kMaxParameters> d;  // D(1..n), as FUNCS fills it
  // Left to the point loop, which sets the fitted count's part only.
  struct Sums {
    Sums() {}  // not zeroed: the loop zeroes what it uses
    std::array<double, kTriangleSize> lower;  // M(j, k) for k <= j, row by row
    std::array<double, kMaxParameters> gradient;
    double chi_square;
  } sums;
};

// The point loop, over one way of evaluating the model. The sums live in
// locals while the loop runs, so that nothing the model writes can alias them.
// kFitted: the fitted count m when it is known at compile time (the loops over
// the selection are then unrolled whole, with the same operations in the same
// order, and the sums stay in registers), or 0.
// kNatural: L(j) = j for j = 1..m, so that the derivatives are used where they
// stand; otherwise D(L(j)) is gathered once per point.
template <int kFitted, bool kNatural, class Evaluate>
ErrorCode SumPoints(Pass& pass, Evaluate evaluate) {
  std::array<double, kMaxParameters> d = pass.d;
  // Only the fitted count's part of the sums is zeroed, used and stored: the
  // whole triangle of 210 sums is many times what a small fit uses.
  std::array<double, kTriangleSize> lower;
  std::array<double, kMaxParameters> gradient;
  std::array<double, kMaxParameters> gathered;  // D(L(j)), once per point
  double chi_square = 0.0;
  const int m = kFitted > 0 ? kFitted : pass.m;
  std::fill_n(lower.begin(), RowStart(m), 0.0);
  std::fill_n(gradient.begin(), m, 0.0);
  ErrorCode code = ErrorCode::kOk;
  for (int i = 0; i < pass.points; ++i) {
    double value;
    if constexpr (Evaluate::kSelects) {
      code = evaluate.template Select<kNatural>(static_cast<std::size_t>(i), pass.x + i, value,
                                                 d.data(), pass.selection, m, gathered.data());
    } else {
      code = evaluate(static_cast<std::size_t>(i), pass.x + i, value, d.data());
    }
    if (code != ErrorCode::kOk) break;
    const double w = 1.0 / (pass.s[i] * pass.s[i]);
    const double r = pass.y[i] - value;
    if constexpr (!kNatural && !Evaluate::kSelects) {
#pragma GCC unroll 6
      for (int j = 0; j < m; ++j) gathered[j] = d[pass.selection[j] - 1];
    }
    const std::array<double, kMaxParameters>& selected =
        kNatural && !Evaluate::kSelects ? d : gathered;
    double* row = lower.data();  // row j starts at RowStart(j)
#pragma GCC unroll 6
    for (int j = 0; j < m; ++j) {
      const double t = selected[j] * w;
#pragma GCC unroll 6
      for (int k = 0; k <= j; ++k) row[k] = row[k] + t * selected[k];
      row += j + 1;
      gradient[j] = gradient[j] + r * t;
    }
    chi_square = chi_square + (r * r) * w;
  }
  if constexpr (Evaluate::kSelects) evaluate.Finish(d.data());
  pass.d = d;
  std::copy_n(lower.begin(), RowStart(m), pass.sums.lower.begin());
  std::copy_n(gradient.begin(), m, pass.sums.gradient.begin());
  pass.sums.chi_square = chi_square;
  return code;
}

template <int kFitted, class Evaluate>
ErrorCode SumPoints(Pass& pass, Evaluate evaluate) {
  bool natural = true;
  for (int j = 0; j < pass.m; ++j) natural = natural && pass.selection[j] == j + 1;
  return natural ? SumPoints<kFitted, true>(pass, evaluate)
                 : SumPoints<kFitted, false>(pass, evaluate);
}

// Small fitted counts (a line, an exponential with an offset, a peak or two
// exponentials) get loops of their own; the others share the general one.
constexpr int kLargestUnrolled = 6;

template <class Evaluate>
ErrorCode SumPoints(Pass& pass, Evaluate evaluate) {
  static_assert(kLargestUnrolled == 6);
  switch (pass.m) {
    case 1: return SumPoints<1>(pass, evaluate);
    case 2: return SumPoints<2>(pass, evaluate);
    case 3: return SumPoints<3>(pass, evaluate);
    case 4: return SumPoints<4>(pass, evaluate);
    case 5: return SumPoints<5>(pass, evaluate);
    case 6: return SumPoints<6>(pass, evaluate);
    default: return SumPoints<0>(pass, evaluate);
  }
}

// kCount: n where it is known when the loop is compiled (the kernel's loop
// over its groups is then unrolled too), or 0.
template <models::ModelKernel kKernel, int kCount = 0>
struct Builtin {
  static constexpr bool kSelects = false;  // fills D; the loop gathers
  const double* p;
  int n;
  ErrorCode operator()(std::size_t /*point*/, const double* xi, double& value,
                       double* d) const {
    return kKernel(*xi, p, kCount > 0 ? kCount : n, value, d);
  }
};

// A built-in model's pass; where every parameter is fitted (n = m), n is
// known wherever the loop has a version for m.
template <models::ModelKernel kKernel>
ErrorCode SumBuiltin(Pass& pass, const double* p, int16_t n) {
  static_assert(kLargestUnrolled == 6);
  if (n == pass.m) {
    switch (n) {
      case 1: return SumPoints<1>(pass, Builtin<kKernel, 1>{p, n});
      case 2: return SumPoints<2>(pass, Builtin<kKernel, 2>{p, n});
      case 3: return SumPoints<3>(pass, Builtin<kKernel, 3>{p, n});
      case 4: return SumPoints<4>(pass, Builtin<kKernel, 4>{p, n});
      case 5: return SumPoints<5>(pass, Builtin<kKernel, 5>{p, n});
      case 6: return SumPoints<6>(pass, Builtin<kKernel, 6>{p, n});
      default: break;
    }
  }
  return SumPoints(pass, Builtin<kKernel>{p, n});
}

struct ThroughFuncs {
  static constexpr bool kSelects = false;  // fills D; the loop gathers
  models::ModelState& state;
  double* p;
  int16_t n;
  int16_t model;
  char* formula;
  ErrorCode operator()(std::size_t /*point*/, const double* xi, double& value,
                       double* d) const {
    int16_t code;
    FUNCS(state, xi, p, &value, d, &n, &model, formula, &code);
    return static_cast<ErrorCode>(code);
  }
};

struct ThroughPointModel {
  static constexpr bool kSelects = false;  // fills D; the loop gathers
  const models::PointModel& model;
  double* p;
  int16_t n;
  ErrorCode operator()(std::size_t point, const double* xi, double& value, double* d) const {
    return model(point, *xi, p, n, value, d);
  }
};

ErrorCode Dispatch(Pass& pass, const models::NumberedModel& numbered, double* p, int16_t n) {
  const int16_t model = numbered.number;
  if (models::CheckModelCall(model, n) == ErrorCode::kOk) {
    switch (models::SelectModel(model)) {
      case Model::kExponential: return SumBuiltin<models::ExponentialSum>(pass, p, n);
      case Model::kPowerLaw: return SumBuiltin<models::PowerLawSum>(pass, p, n);
      case Model::kGaussian: return SumBuiltin<models::GaussianSum>(pass, p, n);
      case Model::kLorentzian: return SumBuiltin<models::LorentzianSum>(pass, p, n);
      case Model::kInverseSquare: return SumBuiltin<models::InverseSquare>(pass, p, n);
      case Model::kLine: return SumBuiltin<models::StraightLine>(pass, p, n);
      case Model::kPolynomial: return SumBuiltin<models::Polynomial>(pass, p, n);
      case Model::kFormula: break;
    }
  }
  return SumPoints(pass, ThroughFuncs{*numbered.state, p, n, model, numbered.formula});
}

// A point model that evaluates runs of points: each run is evaluated when the
// loop reaches its first point, and a point past the run's usable ones is
// evaluated alone. A point of a run hands the loop its fitted derivatives
// straight from the run's columns; D receives the derivatives of the last
// point of a run when the pass ends or a point is evaluated alone (Finish), so
// that it holds what it would point by point.
struct ThroughRuns {
  static constexpr bool kSelects = true;
  const models::PointModel& model;
  const double* x;
  std::size_t points;
  double* p;
  int16_t n;
  std::size_t begin = 0;
  std::size_t end = 0;
  models::PointRun run{};
  std::array<const double*, kMaxParameters> columns{};  // of the run: D(k + 1) at [k][i]
  std::size_t last = 0;        // of the run, the last point handed out from it
  bool last_in_run = false;   // the last point came from the run, not alone

  template <bool kNatural>
  ErrorCode Select(std::size_t point, const double* xi, double& value, double* d,
                   const int16_t* selection, int m, double* selected) {
    if (point >= end) {
      begin = point;
      end = point + std::min(models::PointModel::kRunPoints, points - point);
      run = model.Run(begin, end - begin, x, p, n);
      for (int k = 0; k < n; ++k) columns[k] = run.derivatives + run.offsets[k];
    }
    const std::size_t i = point - begin;
    if (i >= run.usable) {
      Finish(d);  // a model called alone writes on top of the last point's D
      last_in_run = false;
      const ErrorCode code = model(point, *xi, p, n, value, d);
      if (code != ErrorCode::kOk) return code;
#pragma GCC unroll 6
      for (int j = 0; j < m; ++j) selected[j] = d[kNatural ? j : selection[j] - 1];
      return ErrorCode::kOk;
    }
    value = run.values[i];
#pragma GCC unroll 6
    for (int j = 0; j < m; ++j) selected[j] = columns[kNatural ? j : selection[j] - 1][i];
    last = i;
    last_in_run = true;
    return ErrorCode::kOk;
  }

  void Finish(double* d) const {
    if (!last_in_run) return;
    for (int k = 0; k < n; ++k) d[k] = columns[k][last];
  }
};

ErrorCode Dispatch(Pass& pass, const models::PointModel& model, double* p, int16_t n) {
  if (model.evaluates_runs()) {
    return SumPoints(pass, ThroughRuns{model, pass.x, static_cast<std::size_t>(pass.points), p, n});
  }
  return SumPoints(pass, ThroughPointModel{model, p, n});
}

// Writes the sums: the lower triangle with the diagonal, the gradient and
// chi-square.
void Store(const Pass& pass, double* matrix, double* gradient, int ld, double& chi_square) {
  for (int j = 1; j <= pass.m; ++j) {
    for (int k = 1; k <= j; ++k) At(matrix, j, k, ld) = pass.sums.lower[RowStart(j - 1) + k - 1];
    gradient[j - 1] = pass.sums.gradient[j - 1];
  }
  chi_square = pass.sums.chi_square;
}

void MirrorLowerTriangle(double* matrix, int m, int ld) {
  for (int j = 2; j <= m; ++j) {
    for (int k = 1; k <= j - 1; ++k) At(matrix, k, j, ld) = At(matrix, j, k, ld);
  }
}

}  // namespace

ErrorCode LMCURV(fit::FitState& fit, const models::FitModel& model, const double* x,
                 const double* y, const double* s, int16_t points, double* p, int16_t n,
                 const int16_t* selection, int16_t m, double* matrix, double* gradient,
                 int16_t ld, double& chi_square) {
  Pass pass{x, y, s, points, selection, m, fit.derivatives, {}};
  const ErrorCode code =
      std::visit([&](const auto& chosen) { return Dispatch(pass, chosen, p, n); }, model);
  fit.derivatives = pass.d;
  Store(pass, matrix, gradient, ld, chi_square);
  if (code != ErrorCode::kOk) return code;
  MirrorLowerTriangle(matrix, m, ld);
  return ErrorCode::kOk;
}

}  // namespace tarnex
