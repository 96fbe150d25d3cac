// Ceres Solver: Levenberg-Marquardt trust region with a dense QR solve, the
// analytic Jacobian given as one cost function over all points.
#include <ceres/ceres.h>

#include <vector>

#include "fitters.h"
#include "peers/residuals.h"

namespace bench {
namespace {

// Presents the whole data set to Ceres as one residual block with a single parameter block of n
// values, so one Evaluate call covers every point. It keeps only a reference, so the Residuals
// object has to outlive it.
class Cost : public ceres::CostFunction {
 public:
  explicit Cost(const Residuals& residuals) : residuals_(residuals) {
    set_num_residuals(residuals.points());
    mutable_parameter_block_sizes()->push_back(residuals.problem.n);
  }
  bool Evaluate(double const* const* p, double* r, double** jac) const override {
    // Ceres passes a null Jacobian when it wants residuals alone, as for a trial step, and the
    // cheaper kernel call is enough then.
    if (jac != nullptr && jac[0] != nullptr) {
      // With n = 5, the derivative of point 2 by parameter 3 goes to jac[0][2 * 5 + 3], element
      // 13.
      residuals_.Both(p[0], r, jac[0], residuals_.problem.n, 1);  // row-major
    } else {
      residuals_.Values(p[0], r);
    }
    return true;
  }

 private:
  const Residuals& residuals_;
};

class CeresFitter : public Fitter {
 public:
  explicit CeresFitter(const Problem& problem) : residuals_(problem), p_(problem.n) {
    // The Ceres problem takes ownership of the Cost and remembers the address of p_. Fit may
    // overwrite the values in p_ but must not resize it. The null loss function leaves plain least
    // squares.
    problem_.AddResidualBlock(new Cost(residuals_), nullptr, p_.data());
    options_.linear_solver_type = ceres::DENSE_QR;
    options_.minimizer_type = ceres::TRUST_REGION;
    options_.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options_.logging_type = ceres::SILENT;
    options_.minimizer_progress_to_stdout = false;
    options_.max_num_iterations = 1000;
    options_.function_tolerance = kRelativeTolerance;
    options_.parameter_tolerance = kRelativeTolerance;
    options_.gradient_tolerance = 0.0;
    options_.num_threads = 1;
  }

  FitOutcome Fit() override {
    const Problem& problem = residuals_.problem;
    std::copy(problem.start.begin(), problem.start.end(), p_.begin());
    ceres::Solver::Summary summary;
    ceres::Solve(options_, &problem_, &summary);
    FitOutcome out;
    std::copy(p_.begin(), p_.end(), out.p.begin());
    out.iterations = summary.num_jacobian_evaluations;
    out.function_evaluations = summary.num_residual_evaluations;
    out.accepted = summary.num_successful_steps;
    out.status = static_cast<int>(summary.termination_type);
    // A fit that uses up its 1000 iterations ends as NO_CONVERGENCE and so is not ok.
    out.ok = summary.termination_type == ceres::CONVERGENCE;
    return out;
  }

 private:
  // Members are destroyed in reverse order, so problem_ and the Cost it owns go before the
  // residuals and parameters they point to.
  Residuals residuals_;
  std::vector<double> p_;
  ceres::Problem problem_;
  ceres::Solver::Options options_;
};

}  // namespace

std::unique_ptr<Fitter> MakeCeresFitter(const Problem& problem) {
  return std::make_unique<CeresFitter>(problem);
}

}  // namespace bench
