// The library-wide error codes. 0 is success, every failure a positive code.
// Codes 1 to 10 of the formula evaluator travel inside the evaluator; the formula
// model adds 10 to them on their way out of FUNCS.
#ifndef TARNEX_FRAME_ERROR_CODE_H_
#define TARNEX_FRAME_ERROR_CODE_H_

#include <cstdint>

namespace tarnex {

enum class ErrorCode : int16_t {
  kOk = 0,
  kBadSelection = 1,   // MRQMIN: an index twice in L(1..m), or outside 1..n
  kSingular = 2,       // LMSOLV: the chosen pivot is exactly zero
  kBadModel = 3,       // FUNCS: model above 8, or a zero Lorentzian denominator
  kLimits = 21,        // MRQMIN, FUNCS: an argument outside the library's limits
};

// Offset that FUNCS adds to a positive code of the formula evaluator.
inline constexpr int16_t kFormulaCodeOffset = 10;

}  // namespace tarnex

#endif  // TARNEX_FRAME_ERROR_CODE_H_
