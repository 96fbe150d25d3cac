// The formula model: the value of a user formula, forward-difference
// derivatives with their steps, the codes raised by 10, the result array kept
// from the last completed evaluation, and the parameters restored bit for bit.
#include "models/formula_model.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fit/mrqmin.h"
#include "ground/matrix.h"
#include "library/library_state.h"
#include "models/funcs.h"
#include "support/formula_text.h"
#include "text/case.h"

namespace tarnex {
namespace {

constexpr double kUntouched = -12345.0;

using test_support::Padded;

struct Call {
  double value = kUntouched;
  std::vector<double> derivatives;
  int16_t error = 7;  // a stale code: every call must set its own
  std::string text;
};

// Calls the formula model with its own text buffer; p is changed and restored
// in place, as the caller's vector is.
Call CallModel(models::ModelState& state, std::string_view formula, std::vector<double>& p, double x) {
  Call call;
  call.text = Padded(formula);
  call.derivatives.assign(p.size(), kUntouched);
  const int16_t n = static_cast<int16_t>(p.size());
  FormulaModel(state, &x, p.data(), &call.value, call.derivatives.data(), &n, call.text.data(),
               &call.error);
  return call;
}

class FormulaModelTest : public testing::Test {
 protected:
  models::ModelState state_{};
};

TEST_F(FormulaModelTest, GivesTheValueAndForwardDifferenceDerivatives) {
  std::vector<double> p = {2.0, 3.0};
  const Call call = CallModel(state_, "p[1]*asig[1]+p[2]", p, 5.0);
  EXPECT_EQ(call.error, 0);
  EXPECT_DOUBLE_EQ(call.value, 13.0);
  // Exact derivatives 5 and 1; a forward difference of a linear formula is off
  // only by the rounding of 13 + 5h against 13, about 1e-15 / h.
  EXPECT_NEAR(call.derivatives[0], 5.0, 1e-8);
  EXPECT_NEAR(call.derivatives[1], 1.0, 1e-8);
  EXPECT_EQ(p, (std::vector<double>{2.0, 3.0}));
}

TEST_F(FormulaModelTest, RaisesEachParameterByItsOwnStep) {
  // For p^2 the forward difference is ((p + h)^2 - p^2) / h = 2p + h, which
  // shows the step h: 1e-06 for 0.0, |p| / 1e6 otherwise, always upwards.
  struct Case {
    double p, h;
  };
  const Case cases[] = {{0.0, 1e-06}, {-4.0, 4e-06}, {4.0, 4e-06}, {1000.0, 1e-03}, {-0.5, 5e-07}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    std::vector<double> p = {c.p};
    const Call call = CallModel(state_, "p[1]*p[1]", p, 0.0);
    ASSERT_EQ(call.error, 0);
    EXPECT_NEAR(call.derivatives[0], 2.0 * c.p + c.h, 1e-3 * c.h);
  }
}

TEST_F(FormulaModelTest, ReadsOnlyTheAbscissaAsAsigOne) {
  for (const double x : {-3.0, 0.0, 2.5}) {
    SCOPED_TRACE(x);
    std::vector<double> p = {2.0, 3.0};
    const Call zero = CallModel(state_, "asig[2]", p, x);
    EXPECT_EQ(zero.error, 0);
    EXPECT_EQ(zero.value, 0.0);

    const Call abscissa = CallModel(state_, "asig[1]", p, x);
    EXPECT_EQ(abscissa.error, 0);
    EXPECT_EQ(abscissa.value, x);
    EXPECT_EQ(abscissa.derivatives, (std::vector<double>{0.0, 0.0}));
  }
}

TEST_F(FormulaModelTest, TakesTheFirstExpressionAsTheModelValue) {
  std::vector<double> p = {2.0, 3.0};
  const Call call = CallModel(state_, "p[1],p[2]", p, 1.0);
  EXPECT_EQ(call.error, 0);
  EXPECT_EQ(call.value, 2.0);
  EXPECT_NEAR(call.derivatives[0], 1.0, 1e-8);
  EXPECT_EQ(call.derivatives[1], 0.0);
}

TEST_F(FormulaModelTest, RaisesEveryEvaluatorCodeByTen) {
  struct Case {
    std::string_view formula;
    int16_t error;
  };
  const Case cases[] = {
      {"P[1]", 11},    {"2]", 12},        {"[p[1]2]", 13}, {"p[3]", 14}, {"1/p[1]-2", 15},
      {"10^74", 16},   {"2*-3", 17},      {"p[1]+", 19},   {"log[0]", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    models::ModelState state{};
    std::vector<double> p = {0.0, 3.0};
    const Call call = CallModel(state, c.formula, p, 1.0);
    EXPECT_EQ(call.error, c.error);
    // A failed value evaluation computes no derivative.
    EXPECT_EQ(call.derivatives, (std::vector<double>{kUntouched, kUntouched}));
  }
}

TEST_F(FormulaModelTest, AFailedEvaluationYieldsTheLastCompletedValue) {
  std::vector<double> p = {2.0, 3.0};
  const Call fresh = CallModel(state_, "p[1]+", p, 5.0);
  EXPECT_EQ(fresh.error, 19);
  EXPECT_EQ(fresh.value, 0.0);  // nothing has completed since the library was loaded

  CallModel(state_, "p[1]*asig[1]+p[2]", p, 5.0);
  const Call later = CallModel(state_, "p[1]+", p, 5.0);
  EXPECT_EQ(later.error, 19);
  // The derivative loop of the completed call evaluated last with p(2) raised
  // by 3e-06: element 1 of the results holds 13 + 3e-06.
  EXPECT_DOUBLE_EQ(later.value, 13.000003);
  EXPECT_EQ(later.text, Padded("p[1]+"));
}

TEST_F(FormulaModelTest, ARecoverableCodeKeepsTheValueComputedWithZero) {
  std::vector<double> p = {2.0};
  const Call division = CallModel(state_, "1/asig[1]", p, 0.0);
  EXPECT_EQ(division.error, 15);
  EXPECT_EQ(division.value, 0.0);
  EXPECT_EQ(division.derivatives[0], kUntouched);

  const Call sum = CallModel(state_, "1/asig[1]+p[1]", p, 0.0);
  EXPECT_EQ(sum.error, 15);
  EXPECT_EQ(sum.value, 2.0);
  EXPECT_EQ(sum.derivatives[0], kUntouched);
}

// p[2.499999] selects p(2); raised by 2.5e-06 it selects p(3), which does not
// exist: that one evaluation fails with code 4.
TEST_F(FormulaModelTest, AFailureForOneParameterLeavesItsDerivativeAndGoesOn) {
  std::vector<double> first_fails = {2.499999, 5.0};
  const Call early = CallModel(state_, "p[p[1]]", first_fails, 0.0);
  EXPECT_EQ(early.error, 0);  // the code of the last evaluation, which succeeded
  EXPECT_EQ(early.value, 5.0);
  EXPECT_EQ(early.derivatives[0], kUntouched);
  EXPECT_NEAR(early.derivatives[1], 1.0, 1e-8);

  std::vector<double> last_fails = {5.0, 2.499999};
  const Call late = CallModel(state_, "p[p[2]]", last_fails, 0.0);
  EXPECT_EQ(late.error, 14);
  EXPECT_EQ(late.value, 2.499999);
  EXPECT_EQ(late.derivatives[0], 0.0);
  EXPECT_EQ(late.derivatives[1], kUntouched);
  EXPECT_EQ(last_fails, (std::vector<double>{5.0, 2.499999}));
}

TEST_F(FormulaModelTest, WithNoParametersEvaluatesOnlyTheValue) {
  std::vector<double> p;
  std::array<double, 1> untouched = {kUntouched};
  const double x = 4.0;
  double value = 0.0;
  int16_t error = 7;
  const int16_t n = 0;
  std::string text = Padded("asig[1]*2");
  FormulaModel(state_, &x, p.data(), &value, untouched.data(), &n, text.data(), &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(value, 8.0);
  EXPECT_EQ(untouched[0], kUntouched);
}

TEST_F(FormulaModelTest, HandsTheCallerItsTextInNormalisedForm) {
  std::vector<double> p = {2.0};
  const Call call = CallModel(state_, "p[1] * asig[1]", p, 3.0);
  EXPECT_EQ(call.error, 0);
  EXPECT_EQ(call.value, 6.0);
  EXPECT_EQ(call.text, Padded("p[1]*asig[1]"));
}

TEST_F(FormulaModelTest, RestoresEveryParameterBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> passed = {0.1, -0.0, 1e300, -7.3e-5, 5e-324, nan, 1.0 / 3.0};
  for (const std::string_view formula :
       {"p[1]+p[2]+p[3]+p[4]+p[5]+p[6]+p[7]", "p[1]+", "p[8]", "sin[p[3]]/p[2]"}) {
    SCOPED_TRACE(formula);
    std::vector<double> p = passed;
    CallModel(state_, formula, p, 1.0);
    for (std::size_t k = 0; k < p.size(); ++k) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(p[k]), std::bit_cast<std::uint64_t>(passed[k])) << k;
    }
  }
}

TEST(FormulaModelThroughFuncs, ModelEightReachesTheFormulaModel) {
  LibraryState state{};
  std::array<double, 2> p = {2.0, 3.0};
  std::array<double, 2> d = {kUntouched, kUntouched};
  const double x = 5.0;
  double value = 0.0;
  const int16_t n = 2;
  const int16_t model = 8;
  int16_t error = 7;
  std::string text = Padded("p[1] * asig[1] + p[2]");
  FUNCS(state.models, &x, p.data(), &value, d.data(), &n, &model, text.data(), &error);
  EXPECT_EQ(error, 0);
  EXPECT_DOUBLE_EQ(value, 13.0);
  EXPECT_NEAR(d[0], 5.0, 1e-8);
  EXPECT_NEAR(d[1], 1.0, 1e-8);
  EXPECT_EQ(text, Padded("p[1]*asig[1]+p[2]"));

  text = Padded("p[1]/0");
  FUNCS(state.models, &x, p.data(), &value, d.data(), &n, &model, text.data(), &error);
  EXPECT_EQ(error, 15);
  EXPECT_EQ(value, 0.0);
}

// A user formula fitted end to end: typed with round brackets and upper case,
// normalised by CASE, fitted through MRQMIN to exact data from y = 3 e^(-0.5 x),
// and closed. The fit must land on (3, 0.5); its covariance must be (J^T W J)^-1
// with the analytic Jacobian at that point, to the accuracy of the forward
// differences that build the curvature matrix.
TEST(FormulaFit, FitsAUserFormulaThroughMrqminToItsKnownParameters) {
  constexpr double kAmplitude = 3.0;
  constexpr double kRate = 0.5;
  constexpr int16_t kPoints = 10;
  std::array<double, kPoints> x{}, y{}, sigma{};
  for (int i = 0; i < kPoints; ++i) {
    x[i] = i;
    y[i] = kAmplitude * std::exp(-kRate * x[i]);
    sigma[i] = 0.1 * (1 + i % 3);
  }
  std::string formula = Padded("P(1) * EXP(-1*P(2)*ASIG(1))");
  CASE(formula.data());
  ASSERT_EQ(formula, Padded("p[1] * exp[-1*p[2]*asig[1]]"));

  LibraryState state{};
  std::array<double, 2> p = {2.0, 0.3};
  const int16_t n = 2, m = 2, ld = 20, model = 8;
  std::array<int16_t, 2> selection = {1, 2};
  std::array<double, 400> covariance{}, curvature{};
  double chi_square = -1.0;
  double lambda = -1.0;
  int16_t error = 7;
  auto step = [&] {
    MRQMIN(state.fit, state.models, x.data(), y.data(), sigma.data(), covariance.data(), &kPoints, p.data(), &n,
           selection.data(), &m, curvature.data(), &ld, &chi_square, &lambda, &model,
           formula.data(), &error);
  };
  for (int iteration = 0; iteration < 40; ++iteration) {
    step();
    if (error != 0) break;
  }
  ASSERT_EQ(error, 0);
  EXPECT_LT(chi_square, 1e-16);
  lambda = 0.0;
  step();
  ASSERT_EQ(error, 0);

  EXPECT_NEAR(p[0], kAmplitude, 1e-9);
  EXPECT_NEAR(p[1], kRate, 1e-9);
  EXPECT_EQ(formula, Padded("p[1]*exp[-1*p[2]*asig[1]]"));  // the caller's buffer, normalised

  // J(i, 1) = e^(-b x), J(i, 2) = -a x e^(-b x); weights 1 / sigma^2.
  double s11 = 0.0, s12 = 0.0, s22 = 0.0;
  for (int i = 0; i < kPoints; ++i) {
    const double w = 1.0 / (sigma[i] * sigma[i]);
    const double j1 = std::exp(-kRate * x[i]);
    const double j2 = -kAmplitude * x[i] * j1;
    s11 += w * j1 * j1;
    s12 += w * j1 * j2;
    s22 += w * j2 * j2;
  }
  const double det = s11 * s22 - s12 * s12;
  const double expected[2][2] = {{s22 / det, -s12 / det}, {-s12 / det, s11 / det}};
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= 2; ++c) {
      SCOPED_TRACE(testing::Message() << "V(" << r << ", " << c << ")");
      const double want = expected[r - 1][c - 1];
      EXPECT_NEAR(At(covariance.data(), r, c), want, 1e-5 * std::fabs(want));
    }
  }
}

}  // namespace
}  // namespace tarnex
