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
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tarnex/fit.h"

namespace {

struct Certified {
  std::vector<double> start1, start2, values, deviations;
  double residual_sum_of_squares = 0.0;
  std::vector<double> x, y;
};

// The file layout: lines "b1 = start1 start2 value deviation", a line
// "Residual Sum of Squares: value", and the data, y then x, after "Data:  y  x".
Certified ReadCertified(const std::string& name) {
  std::ifstream in(std::string(TARNEX_TEST_DATA_DIR) + "/nist/" + name + ".dat");
  EXPECT_TRUE(in) << name;
  Certified c;
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    words.imbue(std::locale::classic());
    std::string first;
    words >> first;
    if (data) {
      double y = 0.0;
      double x = 0.0;
      std::istringstream values(line);
      values.imbue(std::locale::classic());
      if (values >> y >> x) {
        c.y.push_back(y);
        c.x.push_back(x);
      }
    } else if (first.size() >= 2 && first[0] == 'b' && std::isdigit(first[1])) {
      std::string equals;
      double s1 = 0, s2 = 0, value = 0, deviation = 0;
      words >> equals >> s1 >> s2 >> value >> deviation;
      c.start1.push_back(s1);
      c.start2.push_back(s2);
      c.values.push_back(value);
      c.deviations.push_back(deviation);
    } else if (line.find("Residual Sum of Squares:") != std::string::npos) {
      std::istringstream value(line.substr(line.find(':') + 1));
      value.imbue(std::locale::classic());
      value >> c.residual_sum_of_squares;
    } else if (first == "Data:" && line.find(" y ") != std::string::npos &&
               line.find('x') != std::string::npos) {
      data = true;
    }
  }
  return c;
}

// Significant digits in agreement, as far as the certified 11 digits go.
double Digits(double computed, double certified) {
  if (computed == certified) return 11.0;
  return std::min(11.0, -std::log10(std::abs(computed - certified) / std::abs(certified)));
}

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

// The same problems with their models written as in the NIST files, in the
// expression language (b1, b2, ...; ^ for **). Exact derivatives, and the
// polish on them: wherever the fit converges, every certified digit up to the
// seventh must agree.
struct ExpressionProblem {
  const char* name;
  const char* model;
  bool converges_from_1;  // pinned: what the driver does from each start
  bool converges_from_2;
};

// Not converging with the default driver, and saying so: MGH10 and Eckerle4
// from start 1 crawl along their valleys and settle only after some 13000 and
// 4000 calls, beyond the default limit of 1000; MGH17 from start 1 drives b4
// to some 4e8, where exp(-x b4) vanishes, and the damped matrix turns singular.
constexpr ExpressionProblem kExpressionProblems[] = {
    {"Misra1a", "b1*(1-exp(-b2*x))", true, true},
    {"Chwirut2", "exp(-b1*x)/(b2+b3*x)", true, true},
    {"Lanczos3", "b1*exp(-b2*x) + b3*exp(-b4*x) + b5*exp(-b6*x)", true, true},
    {"DanWood", "b1*x^b2", true, true},
    {"Misra1c", "b1 * (1-(1+2*b2*x)^(-.5))", true, true},
    {"Kirby2", "(b1 + b2*x + b3*x^2) / (1 + b4*x + b5*x^2)", true, true},
    {"MGH10", "b1 * exp(b2/(x+b3))", false, true},
    {"MGH17", "b1 + b2*exp(-x*b4) + b3*exp(-x*b5)", false, true},
    {"Eckerle4", "(b1/b2) * exp(-0.5*((x-b3)/b2)^2)", false, true},
    {"Rat43", "b1 / ((1+exp(b2-b3*x))^(1/b4))", true, true},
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
      constexpr double wanted = 7.0;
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
