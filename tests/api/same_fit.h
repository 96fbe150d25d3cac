// Whether two fits came out the same, bit for bit: the tests of fits run side
// by side on threads compare each with the same fit made alone.
#ifndef TARNEX_TESTS_API_SAME_FIT_H_
#define TARNEX_TESTS_API_SAME_FIT_H_

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tarnex/fit.h"

namespace tarnex::testing_support {

inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

inline void ExpectSameFit(const FitResult& got, const FitResult& want) {
  EXPECT_EQ(got.termination, want.termination);
  EXPECT_EQ(got.message, want.message);
  EXPECT_EQ(got.error_code, want.error_code);
  EXPECT_EQ(got.iterations, want.iterations);
  EXPECT_EQ(got.model_errors, want.model_errors);
  EXPECT_EQ(got.formula, want.formula);
  EXPECT_EQ(got.derivatives, want.derivatives);
  EXPECT_TRUE(SameBits(got.chi_square, want.chi_square));
  ASSERT_EQ(got.parameters.size(), want.parameters.size());
  for (std::size_t i = 0; i < got.parameters.size(); ++i) {
    EXPECT_TRUE(SameBits(got.parameters[i].value, want.parameters[i].value)) << i;
    EXPECT_TRUE(SameBits(got.parameters[i].error, want.parameters[i].error)) << i;
  }
  EXPECT_TRUE(SameBits(got.covariance, want.covariance));
  EXPECT_TRUE(SameBits(got.correlation, want.correlation));
}

}  // namespace tarnex::testing_support

#endif  // TARNEX_TESTS_API_SAME_FIT_H_
