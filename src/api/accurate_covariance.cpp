// The accurate covariance: the curvature, gradient and chi-square summed by the
// core's point pass (LMCURV) on derivatives that are exact (a point model's
// own, a built-in model's analytic ones) or Richardson-extrapolated central
// differences of the engine's model values, the Gauss-Newton polish on them
// solved by the core's solver (LMSOLV), and the covariance spread into natural
// order by LMCOVS. Keeps nothing between calls; an AccurateCovariance lives for
// one polish and holds only the engine and the data it works on.
#include "api/accurate_covariance.h"

#include <cmath>

#include "api/richardson.h"
#include "fit/fit_state.h"
#include "fit/lmcovs.h"
#include "fit/lmcurv.h"
#include "fit/lmsolv.h"
#include "ground/matrix.h"
#include "tarnex/model.h"

namespace tarnex::api {
namespace {

// Gauss-Newton steps converge linearly where the residuals are large enough
// for the curvature they leave out to matter: NIST MGH09 from where the
// legacy driver stops takes some twenty, each gaining 0.4 times the last.
constexpr int kPolishSteps = 30;
// Gauss-Newton steps on accurate derivatives converge fast near the minimum, so
// the polish goes further than the engine's stop rule at little cost.
constexpr double kPolishTolerance = 1e-4;
constexpr int kStepAttempts = 4;          // a full step, then halved up to three times

// The curvature, gradient and chi-square at one point of the polish.
struct Sums {
  SquareMatrix h;
  SmallVector g;
  double chi_square = 0.0;
};

// The engine's model with Richardson-extrapolated central differences of its
// values as the derivatives of the fitted parameters (the others are 0), as a
// point model for the core's point pass. p is the polish's parameter vector,
// which the pass is given as well.
class DifferencedModel {
 public:
  DifferencedModel(Engine& engine, const FitData& data, ParameterVector& p)
      : engine_(engine), data_(data), p_(p) {}

  ErrorCode operator()(std::size_t point, double x, double* /*p*/, int16_t n, double& value,
                       double* d) {
    const auto i = static_cast<int16_t>(point);
    const int16_t code = engine_.Value(i, x, p_, n, &value);
    if (code != 0) return static_cast<ErrorCode>(code);
    for (int k = 0; k < n; ++k) d[k] = 0.0;
    for (int j = 0; j < data_.m; ++j) {
      const int k = data_.Selected(j);
      const double saved = p_[k];
      auto value_at = [&](double t) -> std::optional<double> {
        p_[k] = t;
        double at = 0.0;
        const int16_t failed = engine_.Value(i, x, p_, n, &at);
        p_[k] = saved;
        if (failed != 0) return std::nullopt;
        return at;
      };
      const std::optional<double> derivative = RichardsonDerivative(value_at, saved);
      if (!derivative) return ErrorCode::kBadModel;
      d[k - 1] = *derivative;
    }
    return ErrorCode::kOk;
  }

 private:
  Engine& engine_;
  const FitData& data_;
  ParameterVector& p_;
};

class AccurateCovariance {
 public:
  AccurateCovariance(Engine& engine, const FitData& data) : engine_(engine), data_(data) {}

  std::optional<AccurateFit> Polish(const ParameterVector& start, double tolerance,
                                    double floor, double rounding, const KnownSums* known);

 private:
  // The engine's own pass gives exact derivatives: a point model's, or a
  // built-in model's analytic ones; a formula through FUNCS gives forward
  // differences, in place of which the polish takes Richardson's.
  bool ExactDerivatives() const {
    return engine_.HasPointModel() || engine_.model() != static_cast<int16_t>(Model::kFormula);
  }
  bool AccurateSums(ParameterVector& p, Sums& sums);
  bool TryStep(ParameterVector& p, const SmallVector& step, Sums& sums, bool& summed,
               double allowance);

  Engine& engine_;
  const FitData& data_;
};

double Dot(const SmallVector& a, const SmallVector& b, int m) {
  double sum = 0.0;
  for (int j = 0; j < m; ++j) sum += a[static_cast<std::size_t>(j)] * b[static_cast<std::size_t>(j)];
  return sum;
}

// Curvature, gradient and chi-square at p from accurate derivatives: one pass
// of the core's point loop, on a derivative vector of its own.
bool AccurateCovariance::AccurateSums(ParameterVector& p, Sums& sums) {
  fit::FitState scratch{};
  DifferencedModel differenced(engine_, data_, p);
  const models::FitModel model = ExactDerivatives()
                                     ? engine_.fit_model()
                                     : models::FitModel{models::PointModel::Of(differenced)};
  const ErrorCode code = LMCURV(scratch, model, data_.x, data_.y, data_.sigma, data_.points,
                                p.data(), data_.n, data_.selection.data(), data_.m,
                                sums.h.data(), sums.g.data(), kLeadingDimension,
                                sums.chi_square);
  return code == ErrorCode::kOk;
}

// A Gauss-Newton step, shortened up to three times until chi-square drops.
// With an allowance (a step that promises no more than chi-square's rounding)
// the whole step alone, taken unless chi-square rises by more than the
// allowance: chi-square cannot tell such points apart, the gradient can, and
// the Gauss-Newton point is the better estimate of the minimum. A point
// model's trial points are summed in full (its pass costs little more than its
// chi-square, which the pass sums alike): an accepted one leaves its sums, and
// summed, for the next step; so are a built-in model's. Others take
// chi-square alone, their differenced sums being far dearer.
bool AccurateCovariance::TryStep(ParameterVector& p, const SmallVector& step, Sums& sums,
                                 bool& summed, double allowance) {
  const double chi_square = sums.chi_square;
  const bool shorten = allowance == 0.0;
  const auto lower = [&](double trial) {
    return shorten ? trial < chi_square : trial <= chi_square + allowance;
  };
  double fraction = 1.0;
  for (int attempt = 0; attempt < (shorten ? kStepAttempts : 1); ++attempt, fraction *= 0.5) {
    ParameterVector trial = p;
    for (int j = 0; j < data_.m; ++j) {
      trial[data_.Selected(j)] += fraction * step[static_cast<std::size_t>(j)];
    }
    if (ExactDerivatives()) {
      Sums trial_sums{};
      if (AccurateSums(trial, trial_sums) && lower(trial_sums.chi_square)) {
        p = trial;
        sums = trial_sums;
        summed = true;
        return true;
      }
      continue;
    }
    const std::optional<double> trial_chi_square = ChiSquare(engine_, data_, trial);
    if (trial_chi_square && lower(*trial_chi_square)) {
      p = trial;
      return true;
    }
  }
  return false;
}

// Gauss-Newton steps on the accurate curvature, then its inverse as covariance.
// The inverse must have a positive diagonal: a curvature that is singular, or
// not positive definite to working precision, gives nothing.
std::optional<AccurateFit> AccurateCovariance::Polish(const ParameterVector& start,
                                                      double tolerance, double floor,
                                                      double rounding,
                                                      const KnownSums* known) {
  AccurateFit fit;
  fit.p = start;
  Sums sums{};
  bool summed = known != nullptr;  // sums holds the sums at fit.p
  if (known) {
    for (int j = 1; j <= data_.m; ++j) {
      sums.g[static_cast<std::size_t>(j - 1)] = known->gradient[j - 1];
      for (int k = 1; k <= data_.m; ++k) {
        At(sums.h.data(), j, k) = At(known->curvature.data(), j, k);
      }
    }
    sums.chi_square = known->chi_square;
  }
  SquareMatrix inverse{};
  SmallVector step;
  for (int pass = 0; pass <= kPolishSteps; ++pass) {
    if (!summed && !AccurateSums(fit.p, sums)) return std::nullopt;
    summed = false;
    inverse = sums.h;
    step = sums.g;
    if (LMSOLV(inverse.data(), data_.m, kLeadingDimension, step.data(), 1) != ErrorCode::kOk) {
      return std::nullopt;
    }
    for (int j = 1; j <= data_.m; ++j) {
      if (!(At(inverse.data(), j, j) > 0.0)) return std::nullopt;
    }
    const double gain = Dot(sums.g, step, data_.m);
    if (gain <= kPolishTolerance * tolerance * sums.chi_square + floor) {
      fit.settled = true;
      break;
    }
    // A step that promises no more than chi-square's rounding is not worth
    // shortening: chi-square cannot tell the shorter ones apart either.
    if (pass == kPolishSteps ||
        !TryStep(fit.p, step, sums, summed, gain > rounding ? 0.0 : rounding)) {
      break;
    }
    fit.moved = true;
  }
  LMCOVS(inverse.data(), kLeadingDimension, data_.n, data_.selection.data(), data_.m);
  fit.covariance = inverse;
  fit.chi_square = sums.chi_square;
  return fit;
}

}  // namespace

std::optional<AccurateFit> PolishWithAccurateDerivatives(Engine& engine, const FitData& data,
                                                         const ParameterVector& p,
                                                         double tolerance, double floor,
                                                         double rounding,
                                                         const KnownSums* known) {
  return AccurateCovariance(engine, data).Polish(p, tolerance, floor, rounding, known);
}

}  // namespace tarnex::api
