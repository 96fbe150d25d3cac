// The checks that a fit passes before its engine runs: everything that lies
// outside the library's limits or cannot be fitted is refused here, with a
// message that says what and where.
#ifndef TARNEX_API_VALIDATION_H_
#define TARNEX_API_VALIDATION_H_

#include <cstdint>
#include <optional>
#include <string>

#include "tarnex/fit.h"

namespace tarnex::api {

struct Refusal {
  std::string message;
  int point = 0;        // one-based point the refusal is about, 0 if none
  int16_t code = 0;     // library code behind it (a formula's syntax error), 0 if none
};

std::optional<Refusal> CheckProblem(const FitProblem& problem, const FitOptions& options);

// The problem with its starting values and fixed parameters given by name
// turned into positions (start, fixed); a refusal names a missing, unknown or
// doubled name.
std::optional<Refusal> ResolveNames(const FitProblem& problem, FitProblem& resolved);

}  // namespace tarnex::api

#endif  // TARNEX_API_VALIDATION_H_
