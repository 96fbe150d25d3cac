// The NIST StRD nonlinear regression problems (tests/data/nist): each is fitted
// from both of its starting points, and where the fit converges, the parameters,
// their standard deviations and the residual sum of squares must agree with the
// certified values to at least 6 significant digits. Where the method does not
// converge from a start, the fit must say so. Certified values are read from the
// files themselves. The test prints the table that the README carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "nist_data.h"
#include "tarnex/fit.h"

namespace {

using tarnex_test::Certified;
using tarnex_test::Digits;
using tarnex_test::ReadCertified;

struct Problem {
  const char* name;
  tarnex::Model model;
  const char* formula;     // model 8; written for the left-to-right rule
  int extra;               // built-in models: an offset held fixed at 0 after b1..bk
  bool converges_from_1;   // pinned: what the method does from each start
  bool converges_from_2;
};

// Lanczos3 and DanWood are built-in models whose offset is fixed at 0; the
// others are formulas. Only brackets group, so every product that is to bind
// before a sum is bracketed, and a negated product is written -1*(...).
// Not converging, and saying so: MGH10 from start 1 (b1 crawls toward 1e-31
// until the iteration limit; a little later the damping factor runs away); MGH17 from start 1 (b4 grows until b2 exp(-x b4)
// is too small for the forward differences to register, its derivatives
// vanish and the damped matrix is singular); Eckerle4 from start 1 (crawls; it reaches the minimum
// after some 4100 calls, beyond the default limit of 1000).
constexpr Problem kProblems[] = {
    {"Misra1a", tarnex::Model::kFormula, "p[1]*[1-exp[-1*p[2]*asig[1]]]", 0, true, true},
    {"Chwirut2", tarnex::Model::kFormula, "exp[-1*p[1]*asig[1]]/[p[2]+[p[3]*asig[1]]]", 0, true,
     true},
    {"Lanczos3", tarnex::Model::kExponential, "", 1, true, true},
    {"DanWood", tarnex::Model::kPowerLaw, "", 1, true, true},
    {"Misra1c", tarnex::Model::kFormula, "p[1]*[1-[[1+[2*p[2]*asig[1]]]^-0.5]]", 0, true, true},
    {"Kirby2", tarnex::Model::kFormula,
     "asig[1]^2*p[3]+[asig[1]*p[2]]+p[1]/[asig[1]^2*p[5]+[asig[1]*p[4]]+1]", 0, true, true},
    {"MGH10", tarnex::Model::kFormula, "p[1]*exp[p[2]/[asig[1]+p[3]]]", 0, false, true},
    {"MGH17", tarnex::Model::kFormula,
     "p[1]+[p[2]*exp[-1*asig[1]*p[4]]]+[p[3]*exp[-1*asig[1]*p[5]]]", 0, false, true},
    {"Eckerle4", tarnex::Model::kFormula, "p[1]/p[2]*exp[-0.5*[[[asig[1]-p[3]]/p[2]]^2]]", 0,
     false, true},
    {"Rat43", tarnex::Model::kFormula, "p[1]/[[1+exp[p[2]-[p[3]*asig[1]]]]^[1/p[4]]]", 0, true,
     true},
};

TEST(Nist, CertifiedValuesAreReachedWhereTheFitConverges) {
  std::printf("| problem | model | start | converged | digits (min) | iterations |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const Problem& problem : kProblems) {
    const Certified certified = ReadCertified(problem.name);
    ASSERT_FALSE(certified.x.empty()) << problem.name;
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(std::string(problem.name) + " from start " + std::to_string(start));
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
      const tarnex::FitResult result = tarnex::Fit(fit);
      const bool expected = start == 1 ? problem.converges_from_1 : problem.converges_from_2;
      EXPECT_EQ(result.converged(), expected)
          << tarnex::TerminationText(result.termination) << " " << result.message;
      double digits = 11.0;
      if (result.converged()) {
        EXPECT_EQ(result.error_scaling, tarnex::ErrorScaling::kResiduals);
        for (int j = 0; j < k; ++j) {
          const tarnex::FittedParameter& p = result.parameters[static_cast<std::size_t>(j)];
          const double value_digits = Digits(p.value, certified.values[static_cast<std::size_t>(j)]);
          const double error_digits =
              Digits(p.error, certified.deviations[static_cast<std::size_t>(j)]);
          EXPECT_GE(value_digits, 6.0) << "b" << j + 1 << " = " << p.value;
          EXPECT_GE(error_digits, 6.0) << "sd(b" << j + 1 << ") = " << p.error;
          digits = std::min({digits, value_digits, error_digits});
        }
        const double rss_digits = Digits(result.chi_square, certified.residual_sum_of_squares);
        EXPECT_GE(rss_digits, 6.0) << "residual sum of squares " << result.chi_square;
        digits = std::min(digits, rss_digits);
      }
      std::printf("| %s | %s | %d | %s | %s | %d |\n", problem.name,
                  problem.model == tarnex::Model::kFormula ? "formula"
                                                           : std::string(tarnex::ModelName(problem.model)).c_str(),
                  start, result.converged() ? "yes" : std::string(TerminationText(result.termination)).c_str(),
                  result.converged() ? std::to_string(digits).substr(0, 4).c_str() : "-",
                  result.iterations);
    }
  }
}

}  // namespace
