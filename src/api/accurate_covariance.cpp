// The accurate covariance: Richardson-extrapolated central differences, the
// sums they give (curvature, gradient, chi-square) and the Gauss-Newton polish
// on them. Keeps nothing between calls; an AccurateCovariance lives for one
// polish and holds only the engine and the data it works on.
#include "api/accurate_covariance.h"

#include <cmath>

#include "api/richardson.h"
#include "ground/matrix.h"

namespace tarnex::api {
namespace {

constexpr int kPolishSteps = 10;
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

class AccurateCovariance {
 public:
  AccurateCovariance(Engine& engine, const FitData& data) : engine_(engine), data_(data) {}

  std::optional<AccurateFit> Polish(const ParameterVector& start, double tolerance,
                                    double floor);

 private:
  std::optional<double> Derivative(int16_t i, ParameterVector& p, int k);
  bool AddPoint(int16_t i, ParameterVector& p, Sums& sums);
  bool AccurateSums(ParameterVector& p, Sums& sums);
  bool TryStep(ParameterVector& p, const SmallVector& step, double chi_square);
  void ScatterInverse(const SquareMatrix& factor, SquareMatrix& covariance) const;

  Engine& engine_;
  const FitData& data_;
};

double Dot(const SmallVector& a, const SmallVector& b, int m) {
  double sum = 0.0;
  for (int j = 0; j < m; ++j) sum += a[static_cast<std::size_t>(j)] * b[static_cast<std::size_t>(j)];
  return sum;
}

// The derivative of the model value at point i in parameter k.
std::optional<double> AccurateCovariance::Derivative(int16_t i, ParameterVector& p, int k) {
  const double saved = p[k];
  auto value_at = [&](double t) -> std::optional<double> {
    p[k] = t;
    double value = 0.0;
    const int16_t code = engine_.Value(i, data_.x[i], p, data_.n, &value);
    p[k] = saved;
    if (code != 0) return std::nullopt;
    return value;
  };
  return RichardsonDerivative(value_at, saved);
}

// Adds point i to the lower triangle of the curvature, the gradient and chi-square.
bool AccurateCovariance::AddPoint(int16_t i, ParameterVector& p, Sums& sums) {
  double value = 0.0;
  if (engine_.Value(i, data_.x[i], p, data_.n, &value) != 0) return false;
  SmallVector d{};
  for (int j = 0; j < data_.m; ++j) {
    if (engine_.HasPointModel()) {  // its own derivatives, exact for an expression
      d[static_cast<std::size_t>(j)] = engine_.derivatives()[data_.Selected(j) - 1];
      continue;
    }
    const std::optional<double> derivative = Derivative(i, p, data_.Selected(j));
    if (!derivative) return false;
    d[static_cast<std::size_t>(j)] = *derivative;
  }
  const double w = data_.Weight(i);
  const double r = data_.y[i] - value;
  for (int j = 1; j <= data_.m; ++j) {
    const double t = d[static_cast<std::size_t>(j - 1)] * w;
    for (int k = 1; k <= j; ++k) At(sums.h.data(), j, k) += t * d[static_cast<std::size_t>(k - 1)];
    sums.g[static_cast<std::size_t>(j - 1)] += r * t;
  }
  sums.chi_square = sums.chi_square + (r * r) * w;
  return true;
}

// Curvature, gradient and chi-square at p from accurate derivatives.
bool AccurateCovariance::AccurateSums(ParameterVector& p, Sums& sums) {
  sums.h.fill(0.0);
  sums.g.fill(0.0);
  sums.chi_square = 0.0;
  for (int16_t i = 0; i < data_.points; ++i) {
    if (!AddPoint(i, p, sums)) return false;
  }
  for (int j = 2; j <= data_.m; ++j) {
    for (int k = 1; k < j; ++k) At(sums.h.data(), k, j) = At(sums.h.data(), j, k);
  }
  return true;
}

// A Gauss-Newton step, shortened up to three times until chi-square drops.
bool AccurateCovariance::TryStep(ParameterVector& p, const SmallVector& step, double chi_square) {
  double fraction = 1.0;
  for (int attempt = 0; attempt < kStepAttempts; ++attempt, fraction *= 0.5) {
    ParameterVector trial = p;
    for (int j = 0; j < data_.m; ++j) {
      trial[data_.Selected(j)] += fraction * step[static_cast<std::size_t>(j)];
    }
    const std::optional<double> trial_chi_square = ChiSquare(engine_, data_, trial);
    if (trial_chi_square && *trial_chi_square < chi_square) {
      p = trial;
      return true;
    }
  }
  return false;
}

// The inverse of the curvature from its factor, in natural parameter order.
void AccurateCovariance::ScatterInverse(const SquareMatrix& factor,
                                        SquareMatrix& covariance) const {
  SquareMatrix inverse;
  CholeskyInverse(factor, data_.m, inverse);
  covariance.fill(0.0);
  for (int a = 1; a <= data_.m; ++a) {
    for (int b = 1; b <= data_.m; ++b) {
      At(covariance.data(), data_.Selected(a - 1), data_.Selected(b - 1)) =
          At(inverse.data(), a, b);
    }
  }
}

// Gauss-Newton steps on the accurate curvature, then its inverse as covariance.
std::optional<AccurateFit> AccurateCovariance::Polish(const ParameterVector& start,
                                                      double tolerance, double floor) {
  AccurateFit fit;
  fit.p = start;
  Sums sums;
  SquareMatrix factor;
  SmallVector step;
  for (int pass = 0; pass <= kPolishSteps; ++pass) {
    if (!AccurateSums(fit.p, sums) || !Cholesky(sums.h.data(), data_.m, factor)) {
      return std::nullopt;
    }
    CholeskySolve(factor, data_.m, sums.g.data(), step.data());
    const double gain = Dot(sums.g, step, data_.m);
    if (gain <= kPolishTolerance * tolerance * sums.chi_square + floor) {
      fit.settled = true;
      break;
    }
    if (pass == kPolishSteps || !TryStep(fit.p, step, sums.chi_square)) break;
    fit.moved = true;
  }
  ScatterInverse(factor, fit.covariance);
  fit.chi_square = sums.chi_square;
  return fit;
}

}  // namespace

std::optional<AccurateFit> PolishWithAccurateDerivatives(Engine& engine, const FitData& data,
                                                         const ParameterVector& p,
                                                         double tolerance, double floor) {
  return AccurateCovariance(engine, data).Polish(p, tolerance, floor);
}

}  // namespace tarnex::api
