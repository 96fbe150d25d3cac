// Model expressions compiled into a flat program: a vector of instructions on
// a value stack, evaluated per point together with the exact gradient in the
// parameters by forward mode. Each stack entry carries its value and the
// partial derivatives in the parameters, kept only over the range of
// parameters it depends on, so constants and data cost no gradient work.
//
// A program knows nothing of the text it came from: the reader (parser.h)
// builds it from an expression, and any other front end that emits the same
// instructions (a translator of the library's prepared formula steps, say) gets
// the same evaluator. A Program is immutable once built and may be evaluated on
// many threads at once; the scratch stack belongs to the caller (Workspace).
#ifndef TARNEX_EXPR_PROGRAM_H_
#define TARNEX_EXPR_PROGRAM_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "expr/functions.h"

namespace tarnex::expr {

inline constexpr int kMaxExpressionParameters = 20;  // as the engine allows

enum class Op : uint8_t {
  kConstant,   // push constant
  kVariable,   // push variables[index] (0 is x, then the data columns)
  kParameter,  // push p[index] (zero-based), with a unit derivative
  kNegate,
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kPower,          // a^b; the derivative in b (v log a) only where b depends on p
  kPowerConstant,  // a^constant: no logarithm, and a square is a product
  kLess,       // comparisons give 1 or 0, with a zero derivative
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kEqual,
  kNotEqual,
  kSelect,     // c, a, b -> a where c != 0, else b; the derivative of the one taken
  kCall,       // the function kFunctions[index] on its arguments
  kHosted,     // the operation Program::hosted[index] on its arguments (below)
};

struct Instruction {
  Op op;
  uint16_t index = 0;     // variable, parameter or function
  double constant = 0.0;  // kConstant
};

// An operation that a program's front end brings with it, for a language
// whose operations have guards of their own: the value of `arguments` stack
// entries and the partial derivative in each, or false where the language
// gives no value there (the evaluation then ends with Status::kRefused).
// constant is the instruction's, for the routine to tell its cases apart.
inline constexpr int kMaxHostedArguments = kMaxExpressionParameters + 1;
using HostedRoutine = bool (*)(const double* arguments, double constant, double* partials,
                               double& value);
struct HostedOperation {
  HostedRoutine routine = nullptr;
  int arguments = 1;  // at most kMaxHostedArguments
};

struct Program {
  std::vector<Instruction> code;
  int parameters = 0;  // p[0..parameters-1]
  int variables = 0;   // variables[0..variables-1]
  int depth = 0;       // stack entries needed
  std::vector<HostedOperation> hosted;  // what kHosted instructions name; mostly none
};

// Scratch for evaluating programs of up to a given depth and parameter count;
// one per thread.
class Workspace {
 public:
  void Reserve(const Program& program);

  double* values() { return values_.data(); }
  double* gradients() { return gradients_.data(); }
  int16_t* low() { return low_.data(); }
  int16_t* high() { return high_.data(); }
  int16_t* slots() { return slots_.data(); }

 private:
  std::vector<double> values_;
  std::vector<double> gradients_;  // entry s's derivative k at [s * parameters + k]
  std::vector<int16_t> low_;       // entry s depends on parameters [low, high) at most
  std::vector<int16_t> high_;
  std::vector<int16_t> slots_;     // a permutation of 0..depth-1: entry s's gradient slot
};

enum class Status : uint8_t {
  kOk,
  kValueNotFinite,       // the value is NaN or infinite
  kDerivativeNotFinite,  // a derivative is; Outcome::parameter says which
  kRefused,              // a hosted operation gave no value
};

struct Outcome {
  Status status = Status::kOk;
  int parameter = -1;  // zero-based, for kDerivativeNotFinite
};

// Value and gradient (gradient[0..parameters-1]; may be null for the value
// alone) at one point. The workspace must have been reserved for the program.
Outcome Evaluate(const Program& program, const double* variables, const double* p,
                 Workspace& workspace, double& value, double* gradient);

}  // namespace tarnex::expr

#endif  // TARNEX_EXPR_PROGRAM_H_
