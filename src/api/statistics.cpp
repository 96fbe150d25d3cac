// Confidence intervals, chi-square probability, R squared and derived peaks.
// Keeps nothing between calls.
#include "api/statistics.h"

#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>
#include <numbers>

namespace tarnex::api {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Errors become NaN, never exceptions: a result is reported whatever it holds.
using Quiet = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

// The value f(p(a), p(b), p(c)) with gradient (ga, gb, gc): its error from the
// 3 x 3 block of the covariance, cross terms included.
DerivedValue Propagated(const FitResult& result, int a, double value, const double (&gradient)[3]) {
  double variance = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (gradient[i] == 0.0 || gradient[j] == 0.0) continue;
      variance += gradient[i] * gradient[j] * result.Covariance(a + i, a + j);
    }
  }
  return {value, std::sqrt(variance)};
}

// Height h, center m and width w at p(a), p(a + 1), p(a + 2).
Peak GaussianPeak(const FitResult& result, int a) {
  const double h = result.parameters[static_cast<std::size_t>(a - 1)].value;
  const double m = result.parameters[static_cast<std::size_t>(a)].value;
  const double w = result.parameters[static_cast<std::size_t>(a + 1)].value;
  const double fwhm_factor = 2.0 * std::sqrt(std::numbers::ln2);
  const double root_pi = std::sqrt(std::numbers::pi);
  Peak peak;
  peak.center = Propagated(result, a, m, {0.0, 1.0, 0.0});
  peak.height = Propagated(result, a, h, {1.0, 0.0, 0.0});
  peak.fwhm = Propagated(result, a, fwhm_factor * w, {0.0, 0.0, fwhm_factor});
  peak.area = Propagated(result, a, root_pi * h * w, {root_pi * w, 0.0, root_pi * h});
  return peak;
}

// Amplitude A, center m and full width f at p(a), p(a + 1), p(a + 2).
Peak LorentzianPeak(const FitResult& result, int a) {
  const double amplitude = result.parameters[static_cast<std::size_t>(a - 1)].value;
  const double m = result.parameters[static_cast<std::size_t>(a)].value;
  const double f = result.parameters[static_cast<std::size_t>(a + 1)].value;
  const double half_pi = std::numbers::pi / 2.0;
  Peak peak;
  peak.center = Propagated(result, a, m, {0.0, 1.0, 0.0});
  peak.height = Propagated(result, a, amplitude / f, {1.0 / f, 0.0, -amplitude / (f * f)});
  peak.fwhm = Propagated(result, a, f, {0.0, 0.0, 1.0});
  peak.area = Propagated(result, a, half_pi * amplitude, {half_pi, 0.0, 0.0});
  return peak;
}

}  // namespace

double StudentT975(int dof) {
  if (dof < 1) return kNaN;
  const boost::math::students_t_distribution<double, Quiet> t(static_cast<double>(dof));
  return boost::math::quantile(t, 0.975);
}

double ChiSquareProbability(double chi_square, int dof) {
  if (dof < 1 || !std::isfinite(chi_square) || chi_square < 0.0) return kNaN;
  return boost::math::gamma_q(dof / 2.0, chi_square / 2.0, Quiet());
}

double RSquared(std::span<const double> y, std::span<const double> fit) {
  if (y.empty() || y.size() != fit.size()) return kNaN;
  double mean = 0.0;
  for (const double v : y) mean += v;
  mean /= static_cast<double>(y.size());
  double residual = 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    residual += (y[i] - fit[i]) * (y[i] - fit[i]);
    total += (y[i] - mean) * (y[i] - mean);
  }
  if (!std::isfinite(residual) || total == 0.0) return kNaN;
  return 1.0 - residual / total;
}

// Groups of three start at p(1), p(4), ... as long as they start below p(n),
// as the kernels sum them.
std::vector<Peak> Peaks(const FitResult& result) {
  std::vector<Peak> peaks;
  if (result.model != Model::kGaussian && result.model != Model::kLorentzian) return peaks;
  const int n = static_cast<int>(result.parameters.size());
  for (int a = 1; a <= n - 1 && a + 2 <= n; a += 3) {
    peaks.push_back(result.model == Model::kGaussian ? GaussianPeak(result, a)
                                                     : LorentzianPeak(result, a));
  }
  return peaks;
}

}  // namespace tarnex::api
