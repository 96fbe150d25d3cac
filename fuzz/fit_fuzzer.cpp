// Fuzz target for the C++ API's Fit(): a small problem of any built-in model or
// a formula (the text up to the first newline), with any data, starting values,
// fixed parameters, one bound, driver, derivatives, tolerance and iteration
// limit (see ReadProblem and ReadOptions below).
//
// After the fit: a result that says it converged has a finite chi-square, and
// every parameter a finite value and a finite standard error; a refused problem
// says why; and Fit() returns, whatever it was given.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "harness.h"
#include "tarnex/fit.h"

namespace {

using tarnex::fuzz::ByteReader;
using tarnex::fuzz::Require;

constexpr tarnex::Model kModels[] = {
    tarnex::Model::kExponential, tarnex::Model::kPowerLaw,      tarnex::Model::kGaussian,
    tarnex::Model::kLorentzian,  tarnex::Model::kInverseSquare, tarnex::Model::kLine,
    tarnex::Model::kPolynomial,  tarnex::Model::kFormula,       tarnex::Model::kFormula,
};
constexpr double kTolerances[] = {1e-14, 1e-10, 1e-6, 1e-20, 1e-300};
constexpr int kMaxPoints = 12;
constexpr int kMaxParameters = 7;

tarnex::FitProblem ReadProblem(ByteReader& in) {
  tarnex::FitProblem problem;
  const tarnex::fuzz::Text text = in.Line();
  problem.model = kModels[in.Byte() % std::size(kModels)];
  if (problem.model == tarnex::Model::kFormula) problem.formula.assign(text.begin(), text.end());
  const int n = 1 + in.Byte() % kMaxParameters;
  const int points = in.Byte() % (kMaxPoints + 1);
  const bool sigmas = in.Byte() % 2 == 0;
  for (int i = 0; i < points; ++i) {
    problem.x.push_back(in.Double());
    problem.y.push_back(in.Double());
    if (sigmas) problem.sigma.push_back(in.Double());
  }
  for (int k = 0; k < n; ++k) problem.start.push_back(in.Double());
  const uint8_t fixed = in.Byte();
  for (int k = 0; k < n; ++k) {
    if (fixed & (1u << k)) problem.fixed.push_back(k + 1);
  }
  if (in.Byte() % 4 == 0) {
    const double a = in.Double();
    const double b = in.Double();
    problem.bounds.push_back({1 + in.Byte() % n, std::fmin(a, b), std::fmax(a, b)});
  }
  return problem;
}

tarnex::FitOptions ReadOptions(ByteReader& in) {
  tarnex::FitOptions options;
  options.driver = in.Byte() % 2 == 0 ? tarnex::Driver::kDefault : tarnex::Driver::kLegacy;
  options.derivatives =
      in.Byte() % 2 == 0 ? tarnex::Derivatives::kRichardson : tarnex::Derivatives::kLibrary;
  options.tolerance = kTolerances[in.Byte() % std::size(kTolerances)];
  options.max_iterations = 1 + in.Byte() % 60;
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const tarnex::FitProblem problem = ReadProblem(in);
  const tarnex::FitOptions options = ReadOptions(in);
  const tarnex::FitResult result = tarnex::Fit(problem, options);
  if (result.termination == tarnex::Termination::kInvalidInput) {
    Require(!result.message.empty(), "a refused problem says why");
  }
  if (!result.converged()) return 0;
  Require(std::isfinite(result.chi_square), "converged with a chi-square that is not finite");
  for (const tarnex::FittedParameter& parameter : result.parameters) {
    Require(std::isfinite(parameter.value), "converged with a parameter that is not finite");
    Require(std::isfinite(parameter.error), "converged with an error that is not finite");
  }
  return 0;
}
