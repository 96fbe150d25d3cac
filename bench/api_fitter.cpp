// The library through its C++ API: tarnex::Fit runs the whole fit (its own
// stop rule, the closing call, the standard errors) on an engine of its own.
// Options are the API's defaults but for the driver (the default one, or the
// legacy loop of the library's own damping rule): among them, a formula fit
// takes its exact derivatives.
#include <tarnex/fit.h>

#include <algorithm>

#include "fitters.h"

namespace bench {
namespace {

class ApiFitter : public Fitter {
 public:
  ApiFitter(const Problem& problem, tarnex::Driver driver) {
    options_.driver = driver;
    problem_.x = problem.x;
    problem_.y = problem.y;
    problem_.sigma = problem.sigma;
    problem_.model = static_cast<tarnex::Model>(problem.model);
    problem_.formula = problem.formula;
    problem_.start = problem.start;
  }

  FitOutcome Fit() override {
    const tarnex::FitResult result = tarnex::Fit(problem_, options_);
    FitOutcome out;
    for (size_t j = 0; j < result.parameters.size() && j < out.p.size(); ++j) {
      out.p[j] = result.parameters[j].value;
    }
    out.chi_square = result.chi_square;
    out.iterations = result.iterations;
    out.accepted = -1;
    out.function_evaluations = -1;
    out.status = result.error_code != 0 ? result.error_code
                                        : static_cast<int>(result.termination);
    // A damping factor that runs away means that no step lowers chi-square any
    // more: the end of the fit, as "no progress" is for GSL.
    out.ok = result.converged() || result.termination == tarnex::Termination::kDampingRunaway;
    return out;
  }

 private:
  tarnex::FitProblem problem_;
  tarnex::FitOptions options_;
};

}  // namespace

std::unique_ptr<Fitter> MakeApiFitter(const Problem& problem, bool legacy) {
  return std::make_unique<ApiFitter>(problem,
                                     legacy ? tarnex::Driver::kLegacy : tarnex::Driver::kDefault);
}

}  // namespace bench
