// The NIST StRD nonlinear regression files of tests/data/nist as the API tests
// read them: both starts, the certified values and deviations, the residual sum
// of squares and the data. Keeps nothing between calls.
#ifndef TARNEX_TESTS_API_NIST_DATA_H_
#define TARNEX_TESTS_API_NIST_DATA_H_

#include <string>
#include <vector>

namespace tarnex_test {

struct Certified {
  std::vector<double> start1, start2, values, deviations;
  double residual_sum_of_squares = 0.0;
  std::vector<double> x, y;
};

// Reads tests/data/nist/<name>.dat; an unreadable file gives empty data.
Certified ReadCertified(const std::string& name);

// Significant digits in agreement, as far as the certified 11 digits go.
double Digits(double computed, double certified);

}  // namespace tarnex_test

#endif  // TARNEX_TESTS_API_NIST_DATA_H_
