// The functions of model expressions, in one table: each with its name, its
// argument count and a routine that gives the value and the partial
// derivatives in every argument. min and max take two arguments here; the
// reader chains further ones. Keeps nothing between calls.
#ifndef TARNEX_EXPR_FUNCTIONS_H_
#define TARNEX_EXPR_FUNCTIONS_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace tarnex::expr {

inline constexpr int kMaxArguments = 5;

// Fills partials[0..arguments-1] and returns the value.
using FunctionRoutine = double (*)(const double* arguments, double* partials);

struct FunctionEntry {
  std::string_view name;
  int arguments;
  bool variadic;  // takes `arguments` or more, chained pairwise (min, max)
  FunctionRoutine routine;
};

extern const std::array<FunctionEntry, 23> kFunctions;

// False in a build without libcerf, whose voigt() is refused when read.
extern const bool kHaveVoigt;

// The index of a function in kFunctions, or kFunctions.size().
std::size_t FindFunction(std::string_view name);

}  // namespace tarnex::expr

#endif  // TARNEX_EXPR_FUNCTIONS_H_
