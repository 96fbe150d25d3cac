// Nothing allocates on the heap while an exported routine runs: whole fits
// through MRQMIN (starting, iteration and closing calls), FUNCS calls and CASE,
// for every model in the table, with the global allocation functions counting.
// A model 8 case is one more row with its formula.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "library/library_state.h"
#include "support/allocation_counter.h"
#include "support/formula_text.h"
#include "tarnex.h"

namespace tarnex {
namespace {

struct FitCase {
  const char* what;
  int16_t model;
  std::vector<double> truth;     // parameters that generate the data
  std::vector<double> start;     // starting values of the fit
  std::vector<int16_t> fitted;   // L(1..m)
  double x_low, x_high;
  const char* formula;           // the formula text of model 8, else nullptr
};

const FitCase kFits[] = {
    {"exponential sum", 1, {3.0, 1.2, 1.0, 0.3, 0.5}, {2.5, 1.0, 1.2, 0.25, 0.4},
     {1, 2, 3, 4, 5}, 0.0, 5.0, nullptr},
    {"power-law sum", 2, {2.0, 1.5, 0.5}, {1.5, 1.2, 0.4}, {1, 2, 3}, 0.5, 3.0, nullptr},
    {"gaussian sum", 3, {5.0, 2.0, 0.8, 1.0}, {4.0, 1.8, 1.0, 0.5}, {1, 2, 3, 4}, 0.0, 4.0,
     nullptr},
    {"lorentzian sum", 4, {2.0, 1.0, 0.6, 0.2}, {1.6, 1.2, 0.8, 0.1}, {4, 3, 2, 1}, -1.0, 3.0,
     nullptr},
    {"inverse square", 5, {1.0, -1.0}, {0.8, -0.8}, {1, 2}, 1.0, 4.0, nullptr},
    {"straight line", 6, {2.0, -1.0}, {0.0, 0.0}, {2, 1}, -2.0, 2.0, nullptr},
    {"polynomial, one coefficient held", 7, {0.5, -0.2, 0.1, 1.0}, {0.0, 0.0, 0.1, 0.0},
     {4, 1, 2}, -2.0, 2.0, nullptr},
    {"user formula", 8, {3.0, 0.5, 1.0}, {2.5, 0.4, 0.8}, {1, 2, 3}, 0.0, 4.0,
     "p[1] * exp[-1*p[2]*asig[1]] + [p[3]*sin[asig[1]]]"},
};

constexpr int kPoints = 40;
constexpr int kIterations = 12;

class NoAllocation : public ::testing::TestWithParam<FitCase> {
 protected:
  void SetUp() override { Library() = {}; }
};

TEST_P(NoAllocation, AWholeFitThroughTheExportedRoutines) {
  const FitCase& c = GetParam();
  // Everything the calls need, prepared before counting starts.
  test_support::FormulaText text =
      test_support::PaddedText(c.formula != nullptr ? c.formula : "");
  char* const formula = text.data();
  const auto n = static_cast<int16_t>(c.truth.size());
  const auto m = static_cast<int16_t>(c.fitted.size());
  std::array<double, kPoints> x, y, s, curve;
  std::array<double, 20> p{}, truth{}, d{};
  std::array<int16_t, 20> selection{};
  std::array<double, 400> covariance{}, curvature{};
  for (int k = 0; k < n; ++k) {
    truth[k] = c.truth[k];
    p[k] = c.start[k];
  }
  for (int k = 0; k < m; ++k) selection[k] = c.fitted[k];
  const int16_t points = kPoints, ld = 20;
  int16_t code = 0;
  for (int i = 0; i < kPoints; ++i) {
    x[i] = c.x_low + (c.x_high - c.x_low) * i / (kPoints - 1);
    ::FUNCS(&x[i], truth.data(), &y[i], d.data(), &n, &c.model, formula, &code);
    ASSERT_EQ(code, 0);
    y[i] += 0.01 * std::sin(5.0 * x[i]);
    s[i] = 0.01;
  }
  double chi_square = 0.0, lambda = -1.0;
  std::array<int16_t, kIterations + 2> codes{};
  std::array<double, kIterations + 1> chi{};

  test_support::StartCountingAllocations();
  ::CASE(formula);
  for (int call = 0; call <= kIterations; ++call) {
    ::MRQMIN(x.data(), y.data(), s.data(), covariance.data(), &points, p.data(), &n,
             selection.data(), &m, curvature.data(), &ld, &chi_square, &lambda, &c.model,
             formula, &codes[call]);
    chi[call] = chi_square;
  }
  lambda = 0.0;
  ::MRQMIN(x.data(), y.data(), s.data(), covariance.data(), &points, p.data(), &n,
           selection.data(), &m, curvature.data(), &ld, &chi_square, &lambda, &c.model,
           formula, &codes[kIterations + 1]);
  for (int i = 0; i < kPoints; ++i) {
    ::FUNCS(&x[i], p.data(), &curve[i], d.data(), &n, &c.model, formula, &code);
  }
  const long allocations = test_support::StopCountingAllocations();

  EXPECT_EQ(allocations, 0);
  for (const int16_t each : codes) EXPECT_EQ(each, 0);
  EXPECT_EQ(code, 0);
  EXPECT_LT(chi[kIterations], chi[0]);  // the fit did move
  EXPECT_GT(covariance[0], 0.0);
}

INSTANTIATE_TEST_SUITE_P(EveryModel, NoAllocation, ::testing::ValuesIn(kFits),
                         [](const ::testing::TestParamInfo<FitCase>& row) {
                           return "Model" + std::to_string(row.param.model) + "_" +
                                  std::to_string(row.index);
                         });

// The counter itself: an allocation in the window is seen. operator new counts
// once, and once more for the malloc it calls where malloc is replaced too;
// malloc counts where it is replaced or hooked.
TEST(CountingAllocator, SeesAllocationsInItsWindow) {
  test_support::StartCountingAllocations();
  void* from_new = ::operator new(16);
  void* volatile from_malloc = std::malloc(16);
  const long counted = test_support::StopCountingAllocations();
  ::operator delete(from_new);
  std::free(from_malloc);
  EXPECT_EQ(counted, test_support::kCountsPerNew + test_support::kCountsPerMalloc);
}

}  // namespace
}  // namespace tarnex
