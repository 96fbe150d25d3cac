// Eigen's unsupported LevenbergMarquardt (a port of MINPACK's lmder) with the
// analytic Jacobian. The solver object is kept from fit to fit, so its
// matrices are allocated once.
#include <unsupported/Eigen/LevenbergMarquardt>

#include "fitters.h"
#include "peers/residuals.h"

namespace bench {
namespace {

// Gives the solver the sizes (n inputs, one value per point) and the two callbacks it needs:
// operator() for residuals and df for their derivatives. A negative return value would stop the
// fit, so both return 0.
struct Functor : Eigen::DenseFunctor<double> {
  explicit Functor(const Residuals& r) : DenseFunctor(r.problem.n, r.points()), residuals(r) {}
  int operator()(const InputType& p, ValueType& r) const {
    residuals.Values(p.data(), r.data());
    return 0;
  }
  int df(const InputType& p, JacobianType& jac) const {
    // Eigen stores this matrix by columns, so neighbouring points are 1 apart and neighbouring
    // parameters one outer stride apart. With an outer stride of 200, point 3 and parameter 2 meet
    // at element 403.
    residuals.Jacobian(p.data(), jac.data(), 1, static_cast<int>(jac.outerStride()));
    return 0;
  }
  const Residuals& residuals;
};

class EigenFitter : public Fitter {
 public:
  explicit EigenFitter(const Problem& problem)
      : residuals_(problem), functor_(residuals_), solver_(functor_), p_(problem.n) {
    solver_.setFtol(kRelativeTolerance);
    solver_.setXtol(kRelativeTolerance);
    solver_.setGtol(0.0);
    solver_.setMaxfev(100000);
  }

  FitOutcome Fit() override {
    const Problem& problem = residuals_.problem;
    // minimize replaces p_ with its end point, so each fit has to load the start values again.
    for (int j = 0; j < problem.n; ++j) p_[j] = problem.start[j];
    const Eigen::LevenbergMarquardtSpace::Status status = solver_.minimize(p_);
    FitOutcome out;
    for (int j = 0; j < problem.n; ++j) out.p[j] = p_[j];
    out.iterations = static_cast<int>(solver_.njev());
    out.function_evaluations = static_cast<int>(solver_.nfev());
    out.accepted = -1;
    out.status = static_cast<int>(status);
    using Eigen::LevenbergMarquardtSpace::Status;
    // The last three statuses say that a tolerance is too small for rounding to allow more
    // progress, which counts as an end point here. Running out of function evaluations or improper
    // input does not.
    out.ok = status == Status::RelativeReductionTooSmall ||
             status == Status::RelativeErrorTooSmall ||
             status == Status::RelativeErrorAndReductionTooSmall ||
             status == Status::CosinusTooSmall || status == Status::FtolTooSmall ||
             status == Status::XtolTooSmall || status == Status::GtolTooSmall;
    return out;
  }

 private:
  // The order of these members matters: functor_ refers to residuals_ and solver_ refers to
  // functor_, so each must be built before the next.
  Residuals residuals_;
  Functor functor_;
  Eigen::LevenbergMarquardt<Functor> solver_;
  Eigen::VectorXd p_;
};

}  // namespace

std::unique_ptr<Fitter> MakeEigenFitter(const Problem& problem) {
  return std::make_unique<EigenFitter>(problem);
}

}  // namespace bench
