// The library as a host program drives it: MRQMIN through the C interface,
// with the benchmark's own convergence loop.
//
// Stop rule. Only an accepted step that follows an accepted step can end the
// fit: after a rejection the damping factor is large and a small step says
// nothing about the distance to the minimum. With r the relative lowering of
// chi-square by the latest step and r' that of the step before it, the fit
// ends when r < kRelativeTolerance, or, once the damping factor has fallen
// below its start value (the steps are close to Gauss-Newton steps, which
// converge at least linearly), when the next lowering, estimated as r * r / r',
// would be. Ten rejections in a row (the damping factor has grown
// ten-billion-fold) end it too. Then the closing call computes the covariance,
// as a host would.
#include <algorithm>
#include <array>
#include <cstring>

#include "fitters.h"
#include "tarnex.h"

namespace bench {
namespace {

constexpr int kMaxCalls = 1000;
constexpr int kMaxRejections = 10;
constexpr double kDampingStart = 0.001;

bool Converged(double lowering, double previous_lowering, double lambda) {
  if (lowering < kRelativeTolerance) return true;
  return lambda < kDampingStart && previous_lowering > 0.0 &&
         lowering * lowering / previous_lowering < kRelativeTolerance;
}

class MrqminFitter : public Fitter {
 public:
  explicit MrqminFitter(const Problem& problem)
      : problem_(problem),
        points_(static_cast<int16_t>(problem.x.size())),
        n_(static_cast<int16_t>(problem.n)),
        m_(n_) {
    formula_.fill(' ');
    std::copy_n(problem.formula.begin(), std::min<size_t>(problem.formula.size(), 80),
                formula_.begin());
    CASE(formula_.data());
  }

  FitOutcome Fit() override {
    FitOutcome out;
    std::copy(problem_.start.begin(), problem_.start.end(), out.p.begin());
    for (int16_t j = 0; j < n_; ++j) selection_[j] = static_cast<int16_t>(j + 1);
    double lambda = -1.0;
    double chi_square = 0.0;
    int16_t error = 0;
    int rejections = 0;
    double previous_lowering = -1.0;  // < 0: the previous call was no accepted step
    while (out.iterations < kMaxCalls) {
      const double before = chi_square;
      const double lambda_before = lambda;
      Call(out.p.data(), &chi_square, &lambda, &error);
      ++out.iterations;
      if (error != 0) break;
      const bool initial = lambda_before < 0.0;
      if (initial ? lambda < kDampingStart : lambda < lambda_before) {
        ++out.accepted;
        rejections = 0;
        const double lowering = initial ? -1.0 : (before - chi_square) / chi_square;
        if (previous_lowering >= 0.0 && Converged(lowering, previous_lowering, lambda)) break;
        previous_lowering = lowering;
      } else {
        previous_lowering = -1.0;
        if (++rejections >= kMaxRejections) break;
      }
    }
    if (error == 0) {
      lambda = 0.0;
      Call(out.p.data(), &chi_square, &lambda, &error);
    }
    out.chi_square = chi_square;
    out.status = error;
    out.ok = error == 0;
    out.function_evaluations = -1;
    return out;
  }

  // Runs a fit and leaves the library's fit state at its end point.
  void PrepareIterations() {
    const FitOutcome fit = Fit();
    std::copy(fit.p.begin(), fit.p.end(), p_.begin());
    lambda_ = -1.0;
    Call(p_.data(), &chi_square_, &lambda_, &error_);
  }

  int16_t Iterate() {
    lambda_ = 0.001;
    Call(p_.data(), &chi_square_, &lambda_, &error_);
    return error_;
  }

 private:
  void Call(double* p, double* chi_square, double* lambda, int16_t* error) {
    MRQMIN(problem_.x.data(), problem_.y.data(), problem_.sigma.data(), covariance_.data(),
           &points_, p, &n_, selection_.data(), &m_, curvature_.data(), &kLd, chi_square,
           lambda, &problem_.model, formula_.data(), error);
  }

  static constexpr int16_t kLd = 20;
  const Problem& problem_;
  const int16_t points_;
  const int16_t n_;
  const int16_t m_;
  std::array<char, 80> formula_;
  std::array<int16_t, 20> selection_{};
  std::array<double, 400> covariance_{};
  std::array<double, 400> curvature_{};
  std::array<double, 20> p_{};
  double chi_square_ = 0.0;
  double lambda_ = 0.0;
  int16_t error_ = 0;
};

// One iteration call after another at the end point of a fit, each with the
// damping factor set back to its start value: the steady cost of an iteration.
class MrqminIteration : public IterationTimer {
 public:
  explicit MrqminIteration(const Problem& problem) : fitter_(problem) {}
  void Prepare() override { fitter_.PrepareIterations(); }
  int16_t Step() override { return fitter_.Iterate(); }

 private:
  MrqminFitter fitter_;
};

}  // namespace

std::unique_ptr<IterationTimer> MakeMrqminIteration(const Problem& problem) {
  return std::make_unique<MrqminIteration>(problem);
}

std::unique_ptr<Fitter> MakeMrqminFitter(const Problem& problem) {
  return std::make_unique<MrqminFitter>(problem);
}

}  // namespace bench
