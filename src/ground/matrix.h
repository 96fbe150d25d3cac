// One-based, column-major access to the matrices that cross the interface.
// Element (row, col) of a matrix with leading dimension ld is double number
// (col - 1) * ld + row, counting from 1. All index arithmetic on such matrices
// goes through At().
#ifndef TARNEX_GROUND_MATRIX_H_
#define TARNEX_GROUND_MATRIX_H_

#include <cstddef>

#include "ground/limits.h"

namespace tarnex {

constexpr std::size_t Index(int row, int col, int ld = kLeadingDimension) {
  return static_cast<std::size_t>(col - 1) * static_cast<std::size_t>(ld) +
         static_cast<std::size_t>(row - 1);
}

inline double& At(double* m, int row, int col, int ld = kLeadingDimension) {
  return m[Index(row, col, ld)];
}

inline double At(const double* m, int row, int col, int ld = kLeadingDimension) {
  return m[Index(row, col, ld)];
}

}  // namespace tarnex

#endif  // TARNEX_GROUND_MATRIX_H_
