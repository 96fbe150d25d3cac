// LMCURV: the sums of a weighted straight line by hand, the selection order,
// the empty cases, a failing point, the sums of every built-in model against a
// plain loop over FUNCS, and a point model that evaluates runs of points
// against the same model point by point.
#include "fit/lmcurv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ground/matrix.h"
#include "library/library_state.h"
#include "models/builtin_models.h"
#include "models/funcs.h"
#include "models/point_model.h"

namespace tarnex {
namespace {

constexpr double kUnwritten = -777.0;

struct Sums {
  std::array<double, 400> matrix;
  std::array<double, 20> gradient;
  double chi_square = kUnwritten;
  ErrorCode code = ErrorCode::kOk;
};

struct Data {
  std::vector<double> x, y, s;
};

Sums Curve(LibraryState& state, const Data& data, std::vector<double> p, int16_t model,
           std::vector<int16_t> selection, int16_t n = -1) {
  Sums out;
  out.matrix.fill(kUnwritten);
  out.gradient.fill(kUnwritten);
  if (n < 0) n = static_cast<int16_t>(p.size());
  char formula[80] = {};
  out.code = LMCURV(state.fit, models::NumberedModel{&state.models, model, formula},
                    data.x.data(), data.y.data(), data.s.data(),
                    static_cast<int16_t>(data.x.size()), p.data(), n, selection.data(),
                    static_cast<int16_t>(selection.size()), out.matrix.data(),
                    out.gradient.data(), 20, out.chi_square);
  return out;
}

// Straight line p(1) x + p(2) at p = (2, 1): model values 3, 5, 7, 9, so the
// residuals are 0, 0, 1, 0; sigmas 1, 2, 0.5, 1 give weights 1, 0.25, 4, 1.
const Data kLine = {{1, 2, 3, 4}, {3, 5, 8, 9}, {1, 2, 0.5, 1}};

TEST(Lmcurv, WeightedStraightLineByHand) {
  LibraryState state{};
  const Sums sums = Curve(state, kLine, {2, 1}, 6, {1, 2});
  ASSERT_EQ(sums.code, ErrorCode::kOk);
  // M(1,1) = sum w x^2 = 1 + 1 + 36 + 16; M(1,2) = sum w x = 1 + 0.5 + 12 + 4;
  // M(2,2) = sum w = 6.25; G = (sum r w x, sum r w) = (12, 4); chi-square = 4.
  EXPECT_EQ(At(sums.matrix.data(), 1, 1), 54.0);
  EXPECT_EQ(At(sums.matrix.data(), 1, 2), 17.5);
  EXPECT_EQ(At(sums.matrix.data(), 2, 1), 17.5);
  EXPECT_EQ(At(sums.matrix.data(), 2, 2), 6.25);
  EXPECT_EQ(sums.gradient[0], 12.0);
  EXPECT_EQ(sums.gradient[1], 4.0);
  EXPECT_EQ(sums.gradient[2], kUnwritten);
  EXPECT_EQ(sums.chi_square, 4.0);
  EXPECT_EQ(At(sums.matrix.data(), 3, 1), kUnwritten);
  EXPECT_EQ(At(sums.matrix.data(), 1, 3), kUnwritten);
}

TEST(Lmcurv, NegativeSigmasCountLikeTheirMagnitudes) {
  LibraryState state{};
  Data negative = kLine;
  for (double& s : negative.s) s = -s;
  const Sums plus = Curve(state, kLine, {2, 1}, 6, {1, 2});
  const Sums minus = Curve(state, negative, {2, 1}, 6, {1, 2});
  EXPECT_EQ(plus.matrix, minus.matrix);
  EXPECT_EQ(plus.gradient, minus.gradient);
  EXPECT_EQ(plus.chi_square, minus.chi_square);
}

TEST(Lmcurv, RowsAndColumnsFollowTheSelectionList) {
  LibraryState state{};
  const Data data = {{0.5, 1, 1.5, 2, 3}, {2, 1.7, 1.1, 1.2, 0.6}, {1, 0.5, 2, 1, 1}};
  const std::vector<double> p = {1.3, 0.8, 0.4, -0.2, 0.25};  // two pairs and an offset
  const std::vector<int16_t> order = {1, 2, 3, 4, 5};
  const std::vector<int16_t> permuted = {4, 1, 5, 3};
  const Sums natural = Curve(state, data, p, 1, order);
  const Sums shuffled = Curve(state, data, p, 1, permuted);
  EXPECT_EQ(natural.chi_square, shuffled.chi_square);
  for (int j = 1; j <= 4; ++j) {
    const int pj = permuted[j - 1];
    EXPECT_EQ(shuffled.gradient[j - 1], natural.gradient[pj - 1]);
    for (int k = 1; k <= 4; ++k) {
      const int pk = permuted[k - 1];
      // The lower triangle multiplies the row's derivative by the weight first,
      // so the two orders agree to within rounding.
      EXPECT_DOUBLE_EQ(At(shuffled.matrix.data(), j, k),
                       At(natural.matrix.data(), std::max(pj, pk), std::min(pj, pk)));
    }
  }
}

TEST(Lmcurv, NoPointsGiveZeroSumsAndNoFittedParametersOnlyChiSquare) {
  LibraryState state{};
  const Sums empty = Curve(state, Data{}, {2, 1}, 6, {2, 1});
  ASSERT_EQ(empty.code, ErrorCode::kOk);
  EXPECT_EQ(empty.chi_square, 0.0);
  for (int j = 1; j <= 2; ++j) {
    EXPECT_EQ(empty.gradient[j - 1], 0.0);
    for (int k = 1; k <= 2; ++k) EXPECT_EQ(At(empty.matrix.data(), j, k), 0.0);
  }

  const Sums chi_only = Curve(state, kLine, {2, 1}, 6, {});
  ASSERT_EQ(chi_only.code, ErrorCode::kOk);
  EXPECT_EQ(chi_only.chi_square, 4.0);
  for (const double v : chi_only.matrix) EXPECT_EQ(v, kUnwritten);
  for (const double v : chi_only.gradient) EXPECT_EQ(v, kUnwritten);
}

TEST(Lmcurv, AFailingPointEndsThePassWithTheSumsOfTheEarlierPoints) {
  // Lorentzian of zero width centred at 0: the value is 0.0 wherever it exists,
  // D(3) = 1/q and D(4) = 1; at x = 0 (the third point) q is 0.0 and FUNCS fails.
  // Points 1 and 2 (q = 4 and 16, residuals 1 and 2) are summed.
  LibraryState state{};
  const Data data = {{1, 2, 0, 3}, {1, 2, 3, 4}, {1, 1, 1, 1}};
  const Sums sums = Curve(state, data, {1, 0, 0, 0}, 4, {3, 4});
  EXPECT_EQ(sums.code, ErrorCode::kBadModel);
  EXPECT_EQ(sums.chi_square, 1.0 + 4.0);
  EXPECT_EQ(At(sums.matrix.data(), 1, 1), 1.0 / 16 + 1.0 / 256);
  EXPECT_EQ(At(sums.matrix.data(), 2, 1), 1.0 / 4 + 1.0 / 16);
  EXPECT_EQ(At(sums.matrix.data(), 2, 2), 2.0);
  EXPECT_EQ(At(sums.matrix.data(), 1, 2), kUnwritten);  // the upper triangle
  EXPECT_EQ(sums.gradient[0], 1.0 / 4 + 2.0 / 16);
  EXPECT_EQ(sums.gradient[1], 3.0);

  // A refused model number fails at the first point: everything is zero.
  const Sums refused = Curve(state, data, {1, 0, 0, 0}, 9, {3, 4});
  EXPECT_EQ(refused.code, ErrorCode::kBadModel);
  EXPECT_EQ(refused.chi_square, 0.0);
  EXPECT_EQ(At(refused.matrix.data(), 2, 1), 0.0);
  EXPECT_EQ(At(refused.matrix.data(), 1, 2), kUnwritten);

  // So does a count that FUNCS refuses (a cut triple).
  EXPECT_EQ(Curve(state, data, {1, 0, 1, 0, 0}, 3, {1}).code, ErrorCode::kLimits);
}

TEST(Lmcurv, DerivativeEntriesThatAModelLeavesAloneCarryOver) {
  // The straight line writes D(1) and D(2) only; a fitted p(3) sees D(3) as the
  // last evaluation left it: 0.0 after loading, 1.0 after a sum whose offset is
  // p(3).
  const Data data = {{1, 2}, {1, 1}, {1, 1}};
  LibraryState state{};
  const Sums fresh = Curve(state, data, {1, 1, 0}, 6, {1, 2, 3});
  EXPECT_EQ(At(fresh.matrix.data(), 3, 3), 0.0);
  EXPECT_EQ(Curve(state, data, {1, 1, 0}, 1, {1}).code, ErrorCode::kOk);
  const Sums stale = Curve(state, data, {1, 1, 0}, 6, {1, 2, 3});
  EXPECT_EQ(At(stale.matrix.data(), 3, 3), 2.0);
  EXPECT_EQ(At(stale.matrix.data(), 3, 1), 3.0);  // sum of x * 1.0
}

// The sums of one pass computed plainly: FUNCS at every point, each sum in
// place in the order of its terms.
Sums PlainPass(LibraryState& state, const Data& data, std::vector<double> p, int16_t model,
               const std::vector<int16_t>& selection) {
  Sums out;
  const auto m = static_cast<int>(selection.size());
  auto n = static_cast<int16_t>(p.size());
  for (int j = 1; j <= m; ++j) {
    out.gradient[j - 1] = 0.0;
    for (int k = 1; k <= j; ++k) At(out.matrix.data(), j, k) = 0.0;
  }
  out.chi_square = 0.0;
  char formula[80] = {};
  std::array<double, 20> d{};
  for (std::size_t i = 0; i < data.x.size(); ++i) {
    double value;
    int16_t code;
    FUNCS(state.models, &data.x[i], p.data(), &value, d.data(), &n, &model, formula, &code);
    const double w = 1.0 / (data.s[i] * data.s[i]);
    const double r = data.y[i] - value;
    for (int j = 1; j <= m; ++j) {
      const double t = d[selection[j - 1] - 1] * w;
      for (int k = 1; k <= j; ++k) {
        At(out.matrix.data(), j, k) = At(out.matrix.data(), j, k) + t * d[selection[k - 1] - 1];
      }
      out.gradient[j - 1] = out.gradient[j - 1] + r * t;
    }
    out.chi_square = out.chi_square + (r * r) * w;
  }
  for (int j = 2; j <= m; ++j) {
    for (int k = 1; k < j; ++k) At(out.matrix.data(), k, j) = At(out.matrix.data(), j, k);
  }
  return out;
}

struct ModelCase {
  int16_t model;
  std::vector<double> p;
  std::vector<int16_t> selection;
};

const ModelCase kModels[] = {
    {1, {1.5, 0.7, -0.5, 0.2, 0.1}, {5, 1, 2, 4}},
    {1, {1.5, 0.7, -0.5, 0.2, 0.1}, {1, 2, 3, 4, 5}},  // every one fitted: n known in the loop
    {-3, {1.5, 0.7, 0.3}, {1, 2, 3}},
    {2, {2.0, 1.5, 0.5, -0.5, 1.0}, {1, 2, 3, 4, 5}},
    {2, {2.0, 1.5, 0.5, -0.5}, {4, 3, 2, 1}},
    {3, {3.0, 1.0, 0.5, 1.0, 2.0, 0.7, 0.2}, {7, 2, 3, 1, 5, 6, 4}},
    {3, {3.0, 1.0, 0.5, 1.0, 2.0, 0.7, 0.2}, {1, 2, 3, 4, 5, 6}},
    {3, {3.0, 1.0, 0.5, 0.2}, {1, 2, 3, 4}},
    {7, {1.0, -2.0, 0.5, 0.25, 3.0, -0.1}, {6, 5, 4, 3, 2, 1}},
    {4, {3.0, 1.0, 0.5, 1.0, 2.0, 0.7, 0.2}, {3, 2, 1}},
    {4, {3.0, 1.0, 0.5}, {1, 2, 3}},
    {5, {1.0, -0.5}, {2, 1}},
    {6, {2.0, -1.0}, {1, 2}},
    {7, {1.0, -2.0, 0.5, 0.25, 3.0}, {5, 4, 3, 2, 1}},
};

TEST(Lmcurv, EveryBuiltinModelGivesTheBitsOfAPlainLoopOverFuncs) {
  Data data;
  for (int i = 0; i < 25; ++i) {
    const double x = 0.1 + 0.12 * i;
    data.x.push_back(x);
    data.y.push_back(1.0 + 0.3 * x - 0.05 * x * x + (i % 3) * 0.01);
    data.s.push_back(0.1 + 0.01 * (i % 5));
  }
  for (const ModelCase& c : kModels) {
    SCOPED_TRACE(c.model);
    LibraryState state{}, plain_state{};
    const Sums sums = Curve(state, data, c.p, c.model, c.selection);
    const Sums plain = PlainPass(plain_state, data, c.p, c.model, c.selection);
    ASSERT_EQ(sums.code, ErrorCode::kOk);
    EXPECT_EQ(sums.chi_square, plain.chi_square);
    const int m = static_cast<int>(c.selection.size());
    for (int j = 1; j <= m; ++j) {
      EXPECT_EQ(sums.gradient[j - 1], plain.gradient[j - 1]) << j;
      for (int k = 1; k <= m; ++k) {
        EXPECT_EQ(At(sums.matrix.data(), j, k), At(plain.matrix.data(), j, k))
            << "(" << j << ", " << k << ")";
      }
    }
  }
}

// The Gaussian kernel as a point model, point by point and, with Run(), a run
// at a time, laid out as the expression adapter lays its blocks out: value i
// at values[i], derivative k at derivatives[offsets[k] + i], rows in reverse
// order so that an offset that is ignored shows. A point listed in `bad`
// fails, alone or in a run.
struct GaussianRuns {
  std::vector<std::size_t> bad;
  int runs = 0;
  int single_points = 0;
  std::array<double, models::PointModel::kRunPoints> values{};
  std::array<double, models::PointModel::kRunPoints * 20> derivatives{};
  std::array<int, 20> offsets{};

  bool Bad(std::size_t point) const { return std::find(bad.begin(), bad.end(), point) != bad.end(); }

  ErrorCode operator()(std::size_t point, double x, double* p, int16_t n, double& value,
                       double* d) {
    ++single_points;
    if (Bad(point)) return ErrorCode::kBadModel;
    return models::GaussianSum(x, p, n, value, d);
  }

  models::PointRun Run(std::size_t first, std::size_t count, const double* x, const double* p,
                       int16_t n) {
    ++runs;
    constexpr auto kRow = static_cast<int>(models::PointModel::kRunPoints);
    for (int k = 0; k < n; ++k) offsets[k] = (n - 1 - k) * kRow;
    std::size_t usable = count;
    std::array<double, 20> d{};
    for (std::size_t i = 0; i < count; ++i) {
      if (Bad(first + i) ||
          models::GaussianSum(x[first + i], p, n, values[i], d.data()) != ErrorCode::kOk) {
        usable = std::min(usable, i);
        continue;
      }
      for (int k = 0; k < n; ++k) derivatives[offsets[k] + i] = d[k];
    }
    return {usable, values.data(), derivatives.data(), offsets.data()};
  }
};

struct RunCase {
  int points;
  std::vector<int16_t> selection;
  std::vector<std::size_t> bad;
  int runs;           // Run() calls expected
  int single_points;  // point-by-point calls expected
};

const RunCase kRunCases[] = {
    {70, {1, 2, 3, 4, 5, 6, 7}, {}, 3, 0},  // two whole runs and a short one
    {70, {7, 2, 5, 1}, {}, 3, 0},
    {70, {3, 1, 2}, {}, 3, 0},
    {32, {1, 2, 3, 4, 5, 6}, {}, 1, 0},
    {1, {2, 1}, {}, 1, 0},
    {70, {1, 2, 3, 4, 5, 6, 7}, {40, 45}, 2, 1},  // the pass ends at the second run's failure
    {70, {7, 2, 5, 1}, {0}, 1, 1},
    {70, {3, 1, 2}, {69}, 3, 1},
};

TEST(Lmcurv, APointModelThatEvaluatesRunsGivesTheBitsOfItsPointByPointCalls) {
  const std::vector<double> p = {3.0, 1.0, 0.5, 1.0, 2.0, 0.7, 0.2};
  for (const RunCase& c : kRunCases) {
    SCOPED_TRACE(testing::Message() << c.points << " points, " << c.selection.size()
                                    << " fitted, " << c.bad.size() << " bad");
    Data data;
    for (int i = 0; i < c.points; ++i) {
      const double x = 0.05 * i;
      data.x.push_back(x);
      data.y.push_back(2.0 * std::exp(-(x - 1.2) * (x - 1.2)) + 0.1 * (i % 4));
      data.s.push_back(0.1 + 0.01 * (i % 5));
    }
    GaussianRuns running{c.bad};
    GaussianRuns alone{c.bad};
    auto point_by_point = [&alone](std::size_t point, double x, double* q, int16_t n,
                                   double& value, double* d) {
      return alone(point, x, q, n, value, d);
    };
    const models::PointModel with_runs = models::PointModel::Of(running);
    const models::PointModel without = models::PointModel::Of(point_by_point);
    ASSERT_TRUE(with_runs.evaluates_runs());
    ASSERT_FALSE(without.evaluates_runs());
    Sums sums[2];
    fit::FitState states[2] = {};
    const models::PointModel* models_[2] = {&with_runs, &without};
    for (int v = 0; v < 2; ++v) {
      std::vector<double> q = p;
      std::vector<int16_t> selection = c.selection;
      sums[v].matrix.fill(kUnwritten);
      sums[v].gradient.fill(kUnwritten);
      states[v].derivatives.fill(kUnwritten);
      sums[v].code = LMCURV(states[v], *models_[v], data.x.data(), data.y.data(), data.s.data(),
                            static_cast<int16_t>(c.points), q.data(), 7, selection.data(),
                            static_cast<int16_t>(selection.size()), sums[v].matrix.data(),
                            sums[v].gradient.data(), 20, sums[v].chi_square);
    }
    EXPECT_EQ(sums[0].code, c.bad.empty() ? ErrorCode::kOk : ErrorCode::kBadModel);
    EXPECT_EQ(sums[0].code, sums[1].code);
    EXPECT_EQ(sums[0].matrix, sums[1].matrix);
    EXPECT_EQ(sums[0].gradient, sums[1].gradient);
    EXPECT_EQ(sums[0].chi_square, sums[1].chi_square);
    EXPECT_EQ(states[0].derivatives, states[1].derivatives);
    EXPECT_EQ(running.runs, c.runs);
    EXPECT_EQ(running.single_points, c.single_points);
  }
}

}  // namespace
}  // namespace tarnex
