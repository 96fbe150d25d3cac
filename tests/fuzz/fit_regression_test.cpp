// Regressions found by fuzzing the fitting engine.
//
// MRQMIN, models 5 and 6 with one parameter: both models read p(1) and p(2)
// whatever the parameter count says, so a fit with n = 1 read the double after
// the host's parameter vector (heap-buffer-overflow in the starting pass; found
// by fuzz_mrqmin). Such a fit is now refused with code 21 before anything is
// read, in every kind of call.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "fit/mrqmin.h"
#include "library/library_state.h"
#include "support/formula_text.h"

namespace tarnex {
namespace {

struct OneParameterCase {
  int16_t model;
  double lambda;
};

constexpr OneParameterCase kOneParameterCases[] = {
    {5, -1.0}, {6, -1.0}, {5, 0.001}, {6, 0.001}, {6, 0.0},
};

TEST(FitRegression, TwoParameterModelsRefuseAFitOfOneParameter) {
  for (const OneParameterCase& c : kOneParameterCases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << ", lambda " << c.lambda);
    LibraryState state{};
    const std::array<double, 3> x = {1.0, 2.0, 3.0};
    const std::array<double, 3> y = {2.0, 4.0, 6.0};
    const std::array<double, 3> sigma = {1.0, 1.0, 1.0};
    std::array<double, 400> covariance{};
    std::array<double, 400> curvature{};
    // Exactly the one parameter the host declares, so that the sanitizer build
    // also sees a read past it.
    const std::unique_ptr<double[]> p(new double[1]{1.5});
    int16_t selection[1] = {1};
    const int16_t points = 3, n = 1, m = 1, ld = 20;
    double chi_square = -1.0;
    double lambda = c.lambda;
    test_support::FormulaText formula = test_support::PaddedText("");
    int16_t error = 7;

    MRQMIN(state.fit, state.models, x.data(), y.data(), sigma.data(), covariance.data(), &points, p.get(), &n,
           selection, &m, curvature.data(), &ld, &chi_square, &lambda, &c.model, formula.data(),
           &error);

    EXPECT_EQ(error, 21);
    EXPECT_EQ(p[0], 1.5);
    EXPECT_EQ(lambda, c.lambda);
    EXPECT_EQ(chi_square, -1.0);
  }
}

}  // namespace
}  // namespace tarnex
