// The result of a fit, built from what its session ends with: the outcome, the
// statistics, the parameters with their errors, the covariance scaled as the
// options ask and the correlation; and the result of a problem refused before
// the engine ran. Keeps nothing between calls.
#ifndef TARNEX_API_RESULT_ASSEMBLY_H_
#define TARNEX_API_RESULT_ASSEMBLY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "api/engine.h"
#include "api/fit_data.h"
#include "api/small_matrix.h"
#include "api/validation.h"
#include "tarnex/fit.h"

namespace tarnex::api {

// What a session ends with.
struct SessionOutcome {
  Termination termination = Termination::kConverged;
  int16_t error_code = 0;
  std::string message;
  std::vector<std::string> notes;
  std::string formula;  // normalised text of a formula fit, else empty
  Driver driver = Driver::kDefault;
  int iterations = 0;
  int model_errors = 0;
  ParameterVector p;
  double chi_square = 0.0;  // at p; NaN when the start fails
  bool has_covariance = false;
  SquareMatrix covariance{};  // natural parameter order, unscaled
  Derivatives derivatives = Derivatives::kLibrary;
  bool polished = false;
  bool not_finite_failure = false;  // the model failed for a value or derivative not finite
};

void AssembleResult(const SessionOutcome& outcome, const FitData& data,
                    const FitProblem& problem, const FitOptions& options, FitResult& result);

// The result of a problem refused before the engine ran.
void AssembleRefusal(const Refusal& refusal, FitResult& result);

}  // namespace tarnex::api

#endif  // TARNEX_API_RESULT_ASSEMBLY_H_
