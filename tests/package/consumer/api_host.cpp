// Fits a straight line through the C++ API, as a user's program does.
#include <cmath>
#include <cstdio>

#include "tarnex/fit.h"

// Only the public headers reach users, not the library's own (src/).
#if __has_include("fit/mrqmin.h") || __has_include("ground/limits.h")
#error "the library's internal headers reach the users of tarnex::api"
#endif

int main() {
  tarnex::FitProblem problem;
  for (int i = 0; i < 10; ++i) {
    const double x = i;
    problem.x.push_back(x);
    problem.y.push_back(2.0 * x + 1.0 + ((i % 2 == 0) ? 0.01 : -0.01));
  }
  problem.model = tarnex::Model::kFormula;
  problem.formula = "P(1)*ASIG(1)+P(2)";
  problem.start = {0.5, 0.0};
  const tarnex::FitResult result = tarnex::Fit(problem);
  if (!result.converged()) {
    std::printf("api_host: the fit did not converge: %s\n", result.message.c_str());
    return 1;
  }
  const double slope = result.parameters[0].value, offset = result.parameters[1].value;
  std::printf("api_host: slope %.6f offset %.6f chi-square %.3g (%d calls)\n", slope, offset,
              result.chi_square, result.iterations);
  return std::fabs(slope - 2.0) < 1e-2 && std::fabs(offset - 1.0) < 1e-2 ? 0 : 1;
}
