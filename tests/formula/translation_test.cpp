// The translated program against the library's evaluator. On random formulas
// of the whole language from fixed seeds and random points, the program's
// value equals the evaluator's first result bit for bit wherever the evaluator
// gives no code, and the program refuses the point exactly where it gives
// one; its gradient agrees with eighth-order central differences of the
// evaluator's values wherever those are smooth. A formula without a program
// is one that gives no value, or one whose result depends on what earlier
// evaluations left in the value list. A few fixed cases show the derivatives
// at the guards and clamps.
#include "formula/translation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formula/prepared_evaluator.h"
#include "support/formula_text.h"
#include "support/random_formula.h"

namespace tarnex::formula {
namespace {

using test_support::FormulaWriter;
using test_support::PaddedText;
using test_support::Random;

constexpr int kParameters = 3;
constexpr std::size_t kAbscissae = 20;  // as the formula model hands them over

// A formula with the library's evaluator beside its program.
class Formula {
 public:
  explicit Formula(const std::string& text) : text_(PaddedText(text)) {
    PrepareFormula(state_->prepared, text_);
    translation_ = Translate(state_->prepared, kParameters, kAbscissae);
    if (translation_.program) workspace_.Reserve(*translation_.program);
  }

  const Translation& translation() const { return translation_; }

  // The evaluator's code, and its first result where the code is 0.
  int16_t Library(double x, const std::vector<double>& p, double& value) {
    std::array<double, kAbscissae> abscissae{};
    abscissae[0] = x;
    std::array<double, kMaxResults> results{};
    int16_t count = 0;
    int16_t error = 0;
    EvaluatePrepared(*state_, text_, p, abscissae, results, count, error);
    value = results[0];
    return error;
  }

  expr::Outcome Program(double x, const std::vector<double>& p, double& value,
                        std::vector<double>& gradient) {
    gradient.assign(p.size(), 0.0);
    return expr::Evaluate(*translation_.program, &x, p.data(), workspace_, value,
                          gradient.data());
  }

  // Fills the value list with copies of v, as earlier evaluations leave it.
  void FillList(double v) {
    std::string literals = std::to_string(v);
    while (literals.size() + 1 + std::to_string(v).size() <= kFormulaLength) {
      literals += "," + std::to_string(v);
    }
    auto filler = PaddedText(literals);
    std::array<double, kMaxResults> results{};
    int16_t count = 0;
    int16_t error = 0;
    const std::array<double, 1> none{};
    for (int i = 0; i < 3; ++i) {
      EvaluatePrepared(*state_, filler, none, none, results, count, error);
    }
  }

 private:
  std::array<char, kFormulaLength> text_;
  std::unique_ptr<EvaluatorState> state_ = std::make_unique<EvaluatorState>();
  Translation translation_;
  expr::Workspace workspace_;
};

bool SameBits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

double Draw(Random& random) {
  static constexpr double kEdges[] = {0.0, 1.0, 2.0, -1.0, 0.5, 1.5, 99.0, 80.5, 1e-300, 3.0};
  if (random.OneIn(6)) return random.Pick(kEdges);
  return random.Between(-4.0, 4.0);
}

// Eighth-order central differences of the evaluator's value in p[k] at steps
// h and h/2, or nothing where a stencil point fails.
bool CentralDifferences(Formula& formula, double x, std::vector<double> p, int k, double h,
                        double& coarse, double& fine) {
  static constexpr double kWeights[] = {4.0 / 5.0, -1.0 / 5.0, 4.0 / 105.0, -1.0 / 280.0};
  const double at = p[static_cast<std::size_t>(k)];
  auto difference = [&](double step, double& d) {
    d = 0.0;
    for (int j = 1; j <= 4; ++j) {
      double up = 0.0;
      double down = 0.0;
      p[static_cast<std::size_t>(k)] = at + j * step;
      if (formula.Library(x, p, up) != 0 || !std::isfinite(up)) return false;
      p[static_cast<std::size_t>(k)] = at - j * step;
      if (formula.Library(x, p, down) != 0 || !std::isfinite(down)) return false;
      d += kWeights[j - 1] * (up - down) / step;
    }
    return true;
  };
  return difference(h, coarse) && difference(0.5 * h, fine);
}

// What a translation says of a formula without a program holds at the point.
void ExpectWhyHolds(Formula& formula, const std::string& text, double x,
                    const std::vector<double>& p) {
  double first = 0.0;
  double second = 0.0;
  switch (formula.translation().why) {
    case Untranslated::kNoValue:  // a blank text gives no code, and no result either
      EXPECT_TRUE(formula.Library(x, p, first) != 0 ||
                  text.find_first_not_of(' ') == std::string::npos)
          << text;
      break;
    case Untranslated::kNoElement:
      EXPECT_NE(formula.Library(x, p, first), 0) << text;
      break;
    case Untranslated::kReadsEarlierValues: {
      formula.FillList(3.25);
      const int16_t a = formula.Library(x, p, first);
      formula.FillList(-7.5);
      const int16_t b = formula.Library(x, p, second);
      EXPECT_TRUE(a != 0 || b != 0 || !SameBits(first, second)) << text;
      break;
    }
    default: ADD_FAILURE() << text; break;
  }
}

TEST(TranslationTest, RandomFormulasGiveTheLibrarysValuesAndCodesAndTheirGradient) {
  Random random(20261221);
  FormulaWriter writer(random);
  int translated = 0;
  int values = 0;
  int refusals = 0;
  int gradients = 0;
  int untranslated = 0;
  constexpr int kFormulas = 3000;
  for (int f = 0; f < kFormulas; ++f) {
    const std::string text = writer.Formula();
    if (text.size() > kFormulaLength) continue;
    Formula formula(text);
    const Translation& translation = formula.translation();
    if (!translation.program) {
      for (int point = 0; point < 4; ++point) {
        const std::vector<double> p = {Draw(random), Draw(random), Draw(random)};
        ExpectWhyHolds(formula, text, Draw(random), p);
      }
      ++untranslated;
      continue;
    }
    ++translated;
    for (int point = 0; point < 6; ++point) {
      const double x = Draw(random);
      const std::vector<double> p = {Draw(random), Draw(random), Draw(random)};
      double expected = 0.0;
      double value = 0.0;
      std::vector<double> gradient;
      const int16_t code = formula.Library(x, p, expected);
      const expr::Outcome outcome = formula.Program(x, p, value, gradient);
      ASSERT_EQ(code != 0, outcome.status == expr::Status::kRefused)
          << text << " at x = " << x << ", p = " << p[0] << ", " << p[1] << ", " << p[2];
      if (code != 0) {
        ++refusals;
        continue;
      }
      ASSERT_TRUE(SameBits(value, expected)) << text << ": " << value << " against " << expected;
      ++values;
      if (outcome.status != expr::Status::kOk) continue;
      for (int k = 0; k < kParameters; ++k) {
        const double at = p[static_cast<std::size_t>(k)];
        const double h = 1e-3 * std::max(1.0, std::fabs(at));
        double coarse = 0.0;
        double fine = 0.0;
        if (!CentralDifferences(formula, x, p, k, h, coarse, fine)) continue;
        const double scale = std::max({1.0, std::fabs(fine), std::fabs(value)});
        // Where the two steps disagree the function is not smooth around the
        // point (a clamp, a rounded exponent or index, a pole): no test there.
        if (std::fabs(coarse - fine) > 1e-7 * scale) continue;
        EXPECT_NEAR(gradient[static_cast<std::size_t>(k)], fine, 1e-6 * scale)
            << text << ", parameter " << k + 1 << " at x = " << x;
        ++gradients;
      }
    }
  }
  // The fixed seed draws all of these in good numbers.
  EXPECT_GT(translated, kFormulas / 2);
  EXPECT_GT(values, 2000);
  EXPECT_GT(refusals, 100);
  EXPECT_GT(gradients, 2000);
  EXPECT_GT(untranslated, 0);
  std::printf("%d formulas translated, %d not; %d values, %d codes, %d derivatives compared\n",
              translated, untranslated, values, refusals, gradients);
}

struct DerivativeCase {
  const char* formula;
  std::vector<double> p;
  double x;
  std::vector<double> gradient;  // expected, exactly
};

// The derivative as the operation computes it: zero past the clamp of exp, none
// in a computed index or a rounded exponent's integer, the power's own
// derivative in a computed exponent.
TEST(TranslationTest, DerivativesAtTheGuardsAndClamps) {
  const double e80 = std::exp(80.0);
  const DerivativeCase cases[] = {
      {"exp[p[1]*asig[1]]", {100.0, 0.0, 0.0}, 1.0, {0.0, 0.0, 0.0}},
      {"exp[p[1]*asig[1]]", {2.0, 0.0, 0.0}, 1.0, {std::exp(2.0), 0.0, 0.0}},
      {"p[1]*exp[80]", {3.0, 0.0, 0.0}, 1.0, {e80, 0.0, 0.0}},
      {"p[p[2]]*p[3]", {5.0, 3.4, 2.0}, 1.0, {0.0, 0.0, 4.0}},
      {"p[1]^p[2]", {2.0, 3.0, 0.0}, 1.0, {12.0, 8.0 * std::log(2.0), 0.0}},
      {"p[1]^2.000000001", {3.0, 0.0, 0.0}, 1.0, {6.0, 0.0, 0.0}},
      {"p[1]e p[2]", {1.5, 2.0, 0.0}, 1.0, {100.0, 150.0 * std::log(10.0), 0.0}},
      {"p[1],p[2]", {1.5, 2.0, 0.0}, 1.0, {1.0, 0.0, 0.0}},
      {"asig[2]+p[1]*asig[1+0]", {1.5, 2.0, 0.0}, 4.0, {4.0, 0.0, 0.0}},
  };
  for (const DerivativeCase& c : cases) {
    Formula formula(c.formula);
    ASSERT_TRUE(formula.translation().program) << c.formula;
    double value = 0.0;
    double expected = 0.0;
    std::vector<double> gradient;
    ASSERT_EQ(formula.Library(c.x, c.p, expected), 0) << c.formula;
    ASSERT_EQ(formula.Program(c.x, c.p, value, gradient).status, expr::Status::kOk) << c.formula;
    EXPECT_TRUE(SameBits(value, expected)) << c.formula;
    for (std::size_t k = 0; k < c.gradient.size(); ++k) {
      EXPECT_DOUBLE_EQ(gradient[k], c.gradient[k]) << c.formula << ", parameter " << k + 1;
    }
  }
}

TEST(TranslationTest, FormulasWithoutAProgramSayWhy) {
  const struct {
    const char* formula;
    Untranslated why;
  } cases[] = {
      {"", Untranslated::kNoValue},
      {"p[1]*", Untranslated::kNoValue},
      {"p[1]+p[4]", Untranslated::kNoElement},
      {"asig[21]", Untranslated::kNoElement},
      {"1,*2,3", Untranslated::kReadsEarlierValues},
  };
  for (const auto& c : cases) {
    Formula formula(c.formula);
    EXPECT_FALSE(formula.translation().program) << c.formula;
    EXPECT_EQ(formula.translation().why, c.why) << c.formula;
    ExpectWhyHolds(formula, c.formula, 1.5, {2.0, 3.0, 4.0});
  }
}

}  // namespace
}  // namespace tarnex::formula
