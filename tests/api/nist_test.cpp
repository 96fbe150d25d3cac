// The NIST StRD nonlinear regression problems (tests/data/nist), fitted by both
// drivers from both starting points: a table of drivers x problems. Where a fit
// converges, the parameters, their standard deviations and the residual sum of
// squares must agree with the certified values to at least 8.5 significant
// digits (the legacy driver's: 7); where the driver does not converge from a
// start, the fit must say so.
// Over the table, the default driver needs at most half the legacy driver's
// calls. Certified values are read from the files themselves. The test prints
// the table that the README carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "nist_data.h"
#include "tarnex/expression.h"
#include "tarnex/fit.h"

namespace {

using tarnex::Driver;
using tarnex_test::Certified;
using tarnex_test::Digits;
using tarnex_test::ReadCertified;

constexpr double kDigits = 7.0;
// The default driver's fits, polished on exact derivatives until chi-square's
// rounding and then on the gradient alone, reach more.
constexpr double kPolishedDigits = 8.5;

struct Problem {
  const char* name;
  tarnex::Model model;
  const char* formula;  // model 8; written for the left-to-right rule
  int extra;            // built-in models: an offset held fixed at 0 after b1..bk
  // Pinned: whether each driver converges from start 1 and from start 2.
  bool default_1, default_2, legacy_1, legacy_2;
};

// Lanczos3 and DanWood are built-in models whose offset is fixed at 0; the
// others are formulas. Only brackets group, so every product that is to bind
// before a sum is bracketed, and a negated product is written -1*(...).
// The default driver converges everywhere. The legacy one does not, and says so:
//  - MGH10 from start 1: b1 crawls toward 1e-31 while b2 stays some 60 times
//    its value at the minimum, until the iteration limit;
//  - MGH17 from start 1: b4 grows until b2 exp(-x b4) is too small for
//    the forward differences to register, its derivatives vanish and the damped
//    matrix is singular (the default driver's scaling keeps b4 in check);
//  - Eckerle4 from start 1: drifts away from the minimum (at the limit of
//    1000 calls b1 has grown by orders of magnitude and chi-square is some
//    hundreds of times the certified one);
//  - BoxBOD from start 1: the damped matrix is singular at the fifth call.
// MGH09 from start 2 is where the polish must go on below chi-square's
// rounding: a step that chi-square cannot confirm is taken on the gradient's
// word (stopping where chi-square no longer fell left b2 at 6.9 digits).
constexpr Problem kProblems[] = {
    {"Misra1a", tarnex::Model::kFormula, "p[1]*[1-exp[-1*p[2]*asig[1]]]", 0, true, true, true,
     true},
    {"Chwirut2", tarnex::Model::kFormula, "exp[-1*p[1]*asig[1]]/[p[2]+[p[3]*asig[1]]]", 0, true,
     true, true, true},
    {"Lanczos3", tarnex::Model::kExponential, "", 1, true, true, true, true},
    {"DanWood", tarnex::Model::kPowerLaw, "", 1, true, true, true, true},
    {"Misra1c", tarnex::Model::kFormula, "p[1]*[1-[[1+[2*p[2]*asig[1]]]^-0.5]]", 0, true, true,
     true, true},
    {"Kirby2", tarnex::Model::kFormula,
     "asig[1]^2*p[3]+[asig[1]*p[2]]+p[1]/[asig[1]^2*p[5]+[asig[1]*p[4]]+1]", 0, true, true, true,
     true},
    {"MGH10", tarnex::Model::kFormula, "p[1]*exp[p[2]/[asig[1]+p[3]]]", 0, true, true, false,
     true},
    {"MGH17", tarnex::Model::kFormula,
     "p[1]+[p[2]*exp[-1*asig[1]*p[4]]]+[p[3]*exp[-1*asig[1]*p[5]]]", 0, true, true, false, true},
    {"Eckerle4", tarnex::Model::kFormula, "p[1]/p[2]*exp[-0.5*[[[asig[1]-p[3]]/p[2]]^2]]", 0,
     true, true, false, true},
    {"Rat43", tarnex::Model::kFormula, "p[1]/[[1+exp[p[2]-[p[3]*asig[1]]]]^[1/p[4]]]", 0, true,
     true, true, true},
    {"MGH09", tarnex::Model::kFormula,
     "p[1]*[asig[1]^2+[asig[1]*p[2]]]/[asig[1]^2+[asig[1]*p[3]]+p[4]]", 0, true, true, true, true},
    {"BoxBOD", tarnex::Model::kFormula, "p[1]*[1-exp[-1*p[2]*asig[1]]]", 0, true, true, false,
     true},
};

bool Expected(const Problem& problem, Driver driver, int start) {
  if (driver == Driver::kDefault) return start == 1 ? problem.default_1 : problem.default_2;
  return start == 1 ? problem.legacy_1 : problem.legacy_2;
}

tarnex::FitProblem MakeFit(const Problem& problem, const Certified& certified, int start) {
  tarnex::FitProblem fit;
  fit.x = certified.x;
  fit.y = certified.y;
  fit.model = problem.model;
  fit.formula = problem.formula;
  fit.start = start == 1 ? certified.start1 : certified.start2;
  const int k = static_cast<int>(fit.start.size());
  for (int e = 1; e <= problem.extra; ++e) {
    fit.start.push_back(0.0);
    fit.fixed.push_back(k + e);
  }
  return fit;
}

// The smallest number of agreeing digits over the certified parameters, their
// deviations and the residual sum of squares; each must reach `wanted`.
double CheckCertified(const tarnex::FitResult& result, const Certified& certified,
                      double wanted) {
  EXPECT_EQ(result.error_scaling, tarnex::ErrorScaling::kResiduals);
  double digits = Digits(result.chi_square, certified.residual_sum_of_squares);
  EXPECT_GE(digits, wanted) << "residual sum of squares " << result.chi_square;
  for (std::size_t j = 0; j < certified.values.size(); ++j) {
    const tarnex::FittedParameter& p = result.parameters[j];
    const double value_digits = Digits(p.value, certified.values[j]);
    const double error_digits = Digits(p.error, certified.deviations[j]);
    EXPECT_GE(value_digits, wanted) << "b" << j + 1 << " = " << p.value;
    EXPECT_GE(error_digits, wanted) << "sd(b" << j + 1 << ") = " << p.error;
    digits = std::min({digits, value_digits, error_digits});
  }
  return digits;
}

std::string Cell(const tarnex::FitResult& result, double digits) {
  char text[64];
  if (result.converged()) {
    std::snprintf(text, sizeof text, "yes, %.1f digits, %d calls", digits, result.iterations);
  } else {
    std::snprintf(text, sizeof text, "no (%s), %d calls",
                  result.termination == tarnex::Termination::kDampingRunaway ? "runaway"
                  : result.termination == tarnex::Termination::kIterationLimit
                      ? "iteration limit"
                      : "library error",
                  result.iterations);
  }
  return text;
}

TEST(Nist, BothDriversReachTheCertifiedValuesWhereTheyConverge) {
  int calls[2] = {0, 0};
  std::printf("| problem | start | default driver | legacy driver |\n|---|---|---|---|\n");
  for (const Problem& problem : kProblems) {
    const Certified certified = ReadCertified(problem.name);
    ASSERT_FALSE(certified.x.empty()) << problem.name;
    for (int start = 1; start <= 2; ++start) {
      std::string cells[2];
      for (const Driver driver : {Driver::kDefault, Driver::kLegacy}) {
        SCOPED_TRACE(std::string(problem.name) + " from start " + std::to_string(start) +
                     ", driver " + std::string(tarnex::DriverName(driver)));
        tarnex::FitOptions options;
        options.driver = driver;
        const tarnex::FitResult result = tarnex::Fit(MakeFit(problem, certified, start), options);
        EXPECT_EQ(result.driver, driver);
        EXPECT_EQ(result.converged(), Expected(problem, driver, start))
            << tarnex::TerminationText(result.termination) << " " << result.message;
        const double wanted = driver == Driver::kDefault ? kPolishedDigits : kDigits;
        const double digits =
            result.converged() ? CheckCertified(result, certified, wanted) : 0.0;
        const int d = driver == Driver::kDefault ? 0 : 1;
        calls[d] += result.iterations;
        cells[d] = Cell(result, digits);
      }
      std::printf("| %s | %d | %s | %s |\n", problem.name, start, cells[0].c_str(),
                  cells[1].c_str());
    }
  }
  std::printf("calls over the table: default %d, legacy %d\n", calls[0], calls[1]);
  EXPECT_LE(2 * calls[0], calls[1]);
}

// The same problems with their models written as in the NIST files, in the
// expression language (b1, b2, ...; ^ for **). Exact derivatives, and the
// polish on them: wherever the fit converges, the certified values must agree
// to at least 8.5 digits.
struct ExpressionProblem {
  const char* name;
  const char* model;
  bool converges_from_1;  // pinned: what the driver does from each start
  bool converges_from_2;
};

constexpr ExpressionProblem kExpressionProblems[] = {
    {"Misra1a", "b1*(1-exp(-b2*x))", true, true},
    {"Chwirut2", "exp(-b1*x)/(b2+b3*x)", true, true},
    {"Lanczos3", "b1*exp(-b2*x) + b3*exp(-b4*x) + b5*exp(-b6*x)", true, true},
    {"DanWood", "b1*x^b2", true, true},
    {"Misra1c", "b1 * (1-(1+2*b2*x)^(-.5))", true, true},
    {"Kirby2", "(b1 + b2*x + b3*x^2) / (1 + b4*x + b5*x^2)", true, true},
    {"MGH10", "b1 * exp(b2/(x+b3))", true, true},
    {"MGH17", "b1 + b2*exp(-x*b4) + b3*exp(-x*b5)", true, true},
    {"Eckerle4", "(b1/b2) * exp(-0.5*((x-b3)/b2)^2)", true, true},
    {"Rat43", "b1 / ((1+exp(b2-b3*x))^(1/b4))", true, true},
    {"MGH09", "b1*(x^2+x*b2) / (x^2+x*b3+b4)", true, true},
    {"BoxBOD", "b1*(1-exp(-b2*x))", true, true},
};

TEST(Nist, ExpressionModelsAsWrittenInTheFilesReachTheCertifiedValues) {
  std::printf("| problem | expression | start | converged | digits (min) | iterations |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const ExpressionProblem& problem : kExpressionProblems) {
    const Certified certified = ReadCertified(problem.name);
    ASSERT_FALSE(certified.x.empty()) << problem.name;
    tarnex::ExpressionError error;
    const std::optional<tarnex::Expression> expression =
        tarnex::Expression::Compile(problem.model, {}, &error);
    ASSERT_TRUE(expression) << problem.name << ": " << error.message;
    const std::size_t k = certified.values.size();
    ASSERT_EQ(expression->parameters().size(), k) << problem.name;
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(std::string(problem.name) + " from start " + std::to_string(start));
      tarnex::FitProblem fit;
      fit.x = certified.x;
      fit.y = certified.y;
      fit.expression = expression;
      // By name: the expression numbers its parameters by first appearance.
      const std::vector<double>& values = start == 1 ? certified.start1 : certified.start2;
      for (std::size_t j = 0; j < k; ++j) {
        fit.named_start.push_back({"b" + std::to_string(j + 1), values[j]});
      }
      const tarnex::FitResult result = tarnex::Fit(fit);
      const bool expected = start == 1 ? problem.converges_from_1 : problem.converges_from_2;
      EXPECT_EQ(result.converged(), expected)
          << tarnex::TerminationText(result.termination) << " " << result.message;
      constexpr double wanted = kPolishedDigits;
      double digits = 11.0;
      if (result.converged()) {
        EXPECT_EQ(result.derivatives, tarnex::Derivatives::kExact);
        for (std::size_t p = 0; p < k; ++p) {
          const tarnex::FittedParameter& parameter = result.parameters[p];
          const std::size_t j = static_cast<std::size_t>(std::stoi(parameter.name.substr(1))) - 1;
          const double value_digits = Digits(parameter.value, certified.values[j]);
          const double error_digits = Digits(parameter.error, certified.deviations[j]);
          EXPECT_GE(value_digits, wanted) << parameter.name << " = " << parameter.value;
          EXPECT_GE(error_digits, wanted) << "sd(" << parameter.name << ") = " << parameter.error;
          digits = std::min({digits, value_digits, error_digits});
        }
        const double rss_digits = Digits(result.chi_square, certified.residual_sum_of_squares);
        EXPECT_GE(rss_digits, wanted) << "residual sum of squares " << result.chi_square;
        digits = std::min(digits, rss_digits);
      }
      std::printf("| %s | `%s` | %d | %s | %s | %d |\n", problem.name, problem.model, start,
                  result.converged() ? "yes"
                                     : std::string(TerminationText(result.termination)).c_str(),
                  result.converged() ? std::to_string(digits).substr(0, 4).c_str() : "-",
                  result.iterations);
    }
  }
}

}  // namespace
