// LMSOLV: inverse and solution against known ones, several right-hand sides,
// the pivot rule (last of equal candidates) and what a singular matrix leaves.
#include "fit/lmsolv.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "ground/matrix.h"
#include "support/random.h"

namespace tarnex {
namespace {

using Matrix = std::array<double, 400>;  // leading dimension 20

Matrix FromRows(std::initializer_list<std::initializer_list<double>> rows) {
  Matrix m;
  m.fill(-777.0);
  int r = 1;
  for (const auto& row : rows) {
    int c = 1;
    for (const double v : row) At(m.data(), r, c++) = v;
    ++r;
  }
  return m;
}

void ExpectBlock(const Matrix& m, std::initializer_list<std::initializer_list<double>> rows) {
  int r = 1;
  for (const auto& row : rows) {
    int c = 1;
    for (const double v : row) {
      EXPECT_DOUBLE_EQ(At(m.data(), r, c), v) << "(" << r << ", " << c << ")";
      ++c;
    }
    ++r;
  }
}

TEST(Lmsolv, InvertsTheHilbertMatrixOfOrderFour) {
  // H(i, j) = 1 / (i + j - 1); its inverse has the known integer entries below.
  Matrix a;
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j) At(a.data(), i, j) = 1.0 / (i + j - 1);
  }
  // Right-hand side for the solution x = (1, -2, 3, -4): b = H x.
  std::array<double, 20> b{};
  const double x[] = {1, -2, 3, -4};
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j) b[i - 1] += At(a.data(), i, j) * x[j - 1];
  }
  ASSERT_EQ(LMSOLV(a.data(), 4, 20, b.data(), 1), ErrorCode::kOk);
  const double inverse[4][4] = {{16, -120, 240, -140},
                                {-120, 1200, -2700, 1680},
                                {240, -2700, 6480, -4200},
                                {-140, 1680, -4200, 2800}};
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j) {
      EXPECT_NEAR(At(a.data(), i, j), inverse[i - 1][j - 1], 1e-9 * 6480);
    }
    EXPECT_NEAR(b[i - 1], x[i - 1], 1e-9);
  }
}

TEST(Lmsolv, SolvesEveryRightHandSideOfALargeSystem) {
  // A random 20 x 20 system with three right-hand sides: A x_c = b_c. The
  // inverse is checked by its product with A.
  test_support::Random random(7);
  Matrix a, original, b;
  for (double& v : a) v = random.Between(-1.0, 1.0);
  original = a;
  Matrix x{};
  for (int c = 1; c <= 3; ++c) {
    for (int r = 1; r <= 20; ++r) At(x.data(), r, c) = random.Between(-1.0, 1.0);
  }
  for (int c = 1; c <= 3; ++c) {
    for (int r = 1; r <= 20; ++r) {
      double sum = 0.0;
      for (int k = 1; k <= 20; ++k) sum += At(original.data(), r, k) * At(x.data(), k, c);
      At(b.data(), r, c) = sum;
    }
  }
  ASSERT_EQ(LMSOLV(a.data(), 20, 20, b.data(), 3), ErrorCode::kOk);
  for (int r = 1; r <= 20; ++r) {
    for (int c = 1; c <= 20; ++c) {
      double product = 0.0;
      for (int k = 1; k <= 20; ++k) product += At(a.data(), r, k) * At(original.data(), k, c);
      EXPECT_NEAR(product, r == c ? 1.0 : 0.0, 1e-10) << "(" << r << ", " << c << ")";
    }
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(At(b.data(), r, c), At(x.data(), r, c), 1e-10);
  }
}

TEST(Lmsolv, HonoursALeadingDimensionOtherThanTwenty) {
  // Order 2 stored with leading dimension 3: A = rows (2, 1), (1, 1), inverse
  // rows (1, -1), (-1, 2); the padding row is never touched.
  std::array<double, 6> a = {2, 1, -5, 1, 1, -5};
  std::array<double, 3> b = {3, 2, -5};  // solution (1, 1)
  ASSERT_EQ(LMSOLV(a.data(), 2, 3, b.data(), 1), ErrorCode::kOk);
  const std::array<double, 6> inverse = {1, -1, -5, -1, 2, -5};
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_DOUBLE_EQ(a[i], inverse[i]) << i;
  EXPECT_DOUBLE_EQ(b[0], 1.0);
  EXPECT_DOUBLE_EQ(b[1], 1.0);
  EXPECT_EQ(b[2], -5.0);
}

TEST(Lmsolv, SmallOrders) {
  Matrix a = FromRows({{4}});
  std::array<double, 20> b{2};
  ASSERT_EQ(LMSOLV(a.data(), 1, 20, b.data(), 1), ErrorCode::kOk);
  EXPECT_EQ(At(a.data(), 1, 1), 0.25);
  EXPECT_EQ(b[0], 0.5);

  // Order 0 does nothing at all.
  Matrix untouched = FromRows({{4}});
  std::array<double, 20> rhs{2};
  ASSERT_EQ(LMSOLV(untouched.data(), 0, 20, rhs.data(), 1), ErrorCode::kOk);
  EXPECT_EQ(At(untouched.data(), 1, 1), 4.0);
  EXPECT_EQ(rhs[0], 2.0);
}

TEST(Lmsolv, WithoutRightHandSidesOnlyTheInverseIsFormed) {
  Matrix a = FromRows({{2, 1}, {1, 1}});
  std::array<double, 40> b;
  b.fill(-777.0);
  ASSERT_EQ(LMSOLV(a.data(), 2, 20, b.data(), 0), ErrorCode::kOk);
  ExpectBlock(a, {{1, -1}, {-1, 2}});
  for (const double v : b) EXPECT_EQ(v, -777.0);
}

TEST(Lmsolv, ASwapMatrixIsItsOwnInverse) {
  // The first pivot is (2, 1), tying with (1, 2) and met later; the row exchange
  // and the final column exchange undo each other.
  Matrix a = FromRows({{0, 1}, {1, 0}});
  std::array<double, 20> b{3, 5};
  ASSERT_EQ(LMSOLV(a.data(), 2, 20, b.data(), 1), ErrorCode::kOk);
  ExpectBlock(a, {{0, 1}, {1, 0}});
  EXPECT_EQ(b[0], 5.0);
  EXPECT_EQ(b[1], 3.0);
}

struct SingularCase {
  const char* what;
  Matrix a;
  std::array<double, 3> b;
  int order;
  std::vector<std::vector<double>> a_after;  // rows of the order x order block
  std::array<double, 3> b_after;
};

// What a singular matrix leaves, worked by hand step by step.
const SingularCase kSingular[] = {
    {"zero matrix: the pivot of step 1 is zero", FromRows({{0, 0}, {0, 0}}), {1, 2, 0}, 2,
     {{0, 0}, {0, 0}}, {1, 2, 0}},
    // Step 1: pivot 4 at (2, 2); row 2 becomes (0.5, 0.25), b(2) = 0.5; row 1:
    // factor 2 gives (1 - 1, -0.5), b(1) = 1 - 1. Step 2: the pivot (1, 1) is 0.
    {"rank one: the pivot of step 2 is zero", FromRows({{1, 2}, {2, 4}}), {1, 2, 0}, 2,
     {{0, -0.5}, {0.5, 0.25}}, {0, 0.5, 0}},
    // All four candidates tie: the last one met, (2, 2), is the pivot. Row 2
    // becomes (1, 0.5), b(2) = 1.5; row 1: (2 - 2, 0 - 1), b(1) = 1 - 3. The
    // first candidate would have left rows (0.5, 1), (-1, 0) instead.
    {"equal candidates: the last one wins", FromRows({{2, 2}, {2, 2}}), {1, 3, 0}, 2,
     {{0, -1}, {1, 0.5}}, {-2, 1.5, 0}},
    // Step 1: pivot 5 at (2, 3): rows 2 and 3 (and b(2), b(3)) are exchanged and
    // row 3 divided by 5. Step 2: every candidate is zero.
    {"row exchange before the zero pivot", FromRows({{0, 0, 0}, {0, 0, 5}, {0, 0, 0}}),
     {1, 2, 3}, 3, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0.2}}, {1, 3, 0.4}},
};

TEST(Lmsolv, SingularMatricesLeaveTheStepsDoneSoFar) {
  for (const SingularCase& c : kSingular) {
    SCOPED_TRACE(c.what);
    Matrix a = c.a;
    std::array<double, 20> b{};
    for (int i = 0; i < 3; ++i) b[i] = c.b[i];
    EXPECT_EQ(LMSOLV(a.data(), static_cast<int16_t>(c.order), 20, b.data(), 1),
              ErrorCode::kSingular);
    for (int r = 1; r <= c.order; ++r) {
      for (int col = 1; col <= c.order; ++col) {
        EXPECT_DOUBLE_EQ(At(a.data(), r, col), c.a_after[r - 1][col - 1])
            << "(" << r << ", " << col << ")";
      }
    }
    for (int i = 0; i < c.order; ++i) EXPECT_DOUBLE_EQ(b[i], c.b_after[i]) << i;
  }
}

TEST(Lmsolv, AMatrixOfNaNsGivesNaNsAndNoCode) {
  Matrix a;
  a.fill(std::nan(""));
  std::array<double, 20> b{1, 2, 3};
  EXPECT_EQ(LMSOLV(a.data(), 3, 20, b.data(), 1), ErrorCode::kOk);
  EXPECT_TRUE(std::isnan(At(a.data(), 1, 1)));
  EXPECT_TRUE(std::isnan(b[0]));
}

}  // namespace
}  // namespace tarnex
