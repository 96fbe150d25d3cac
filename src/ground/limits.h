// The fixed limits of the library's storage. MRQMIN and FUNCS check the
// arguments that would reach past them and refuse them with code 21.
#ifndef TARNEX_GROUND_LIMITS_H_
#define TARNEX_GROUND_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace tarnex {

inline constexpr int16_t kMaxParameters = 20;      // parameter count n
inline constexpr int16_t kLeadingDimension = 20;   // of every matrix at the interface
inline constexpr std::size_t kMatrixSize = 400;    // doubles in a full matrix
inline constexpr std::size_t kFormulaLength = 80;  // characters of a formula text
inline constexpr std::size_t kMaxResults = 10;     // values of one formula evaluation
inline constexpr std::size_t kValueListSize = 101; // entries of the evaluator's value list

}  // namespace tarnex

#endif  // TARNEX_GROUND_LIMITS_H_
