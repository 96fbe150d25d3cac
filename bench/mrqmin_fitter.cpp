// The library as a host program drives it: MRQMIN through the C interface,
// with the benchmark's own convergence loop.
//
// Stop rule: a call whose step is accepted but lowers chi-square by less than
// kRelativeTolerance of its value ends the fit, and so do ten rejections in a
// row (the damping factor has grown ten-billion-fold: the steps no longer move
// chi-square). Then the closing call computes the covariance, as a host would.
#include <algorithm>
#include <array>
#include <cstring>

#include "fitters.h"
#include "tarnex.h"

namespace bench {
namespace {

constexpr int kMaxCalls = 1000;
constexpr int kMaxRejections = 10;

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
    while (out.iterations < kMaxCalls) {
      const double before = chi_square;
      const double lambda_before = lambda;
      Call(out.p.data(), &chi_square, &lambda, &error);
      ++out.iterations;
      if (error != 0) break;
      if (lambda_before < 0.0 ? lambda < 0.001 : lambda < lambda_before) {
        ++out.accepted;
        rejections = 0;
        if (lambda_before > 0.0 && before - chi_square < kRelativeTolerance * chi_square) break;
      } else if (++rejections >= kMaxRejections) {
        break;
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
