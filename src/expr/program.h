// Model expressions compiled into a flat program: a vector of instructions on
// a value stack, evaluated together with the exact gradient in the parameters
// by forward mode. Which parameters each stack entry depends on is known from
// the program alone, so the workspace turns the program once into a plan in
// which every step knows the stack entries it reads and writes and where each
// of their derivatives is kept; evaluating runs the plan with no bookkeeping
// left for run time. Constants and data cost no gradient work.
//
// The plan runs on a block of up to kBlockPoints points at a time, each step
// over all of them: one point, as Evaluate() does, or many, as EvaluateBlock()
// does. A point's value and gradient do not depend on the other points of its
// block: the same operations in the same order give the same bits.
//
// A program knows nothing of the text it came from: the reader (parser.h)
// builds it from an expression, and any other front end that emits the same
// instructions (a translator of the library's prepared formula steps, say) gets
// the same evaluator. A Program is immutable once built and may be evaluated on
// many threads at once; the plan and the scratch stack belong to the caller
// (Workspace).
#ifndef TARNEX_EXPR_PROGRAM_H_
#define TARNEX_EXPR_PROGRAM_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "expr/functions.h"

namespace tarnex::expr {

inline constexpr int kMaxExpressionParameters = 20;  // as the engine allows

// Points evaluated together by one run of the plan.
inline constexpr int kBlockPoints = 32;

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

// One step of a plan: an instruction with the stack entry where its operands
// start and its result goes, and the row operations [first_op, end_op) of
// the workspace that give the result's derivatives. Each derivative of each
// entry lives in a row of kBlockPoints values, assigned when the plan is made:
// a derivative that one operand alone has is passed on in its row, in place,
// and a parameter on which an entry does not depend has no row at all.
struct PlanStep {
  Op op;
  uint16_t index = 0;
  double constant = 0.0;
  int16_t at = 0;
  int16_t row = -1;  // the row that a parameter or a fused step fills
  int32_t first_op = 0;
  int32_t end_op = 0;
  bool active_a = false;  // kPower: the base, the exponent depend on parameters
  bool active_b = false;
  bool exp = false;  // a call of exp, run inline
  // A binary step of a parameter, p[index] or -p[index], and a datum,
  // variables[data] or the constant (data < 0), in place of the three or four
  // instructions that push them and combine them: it pushes the result.
  bool fused = false;
  bool negated = false;
  bool parameter_first = false;
  int16_t data = -1;
};

// out = f(out, in) over a row, f by kind; factor picks the step's factor
// (0: of the first operand, 1: of the second, j: of argument j).
struct RowOp {
  enum Kind : uint8_t {
    kOne,         // out = 1
    kSet,         // out = factor (a unit row scaled)
    kNegate,      // out = -out
    kAdd,         // out = out + in
    kSubtract,    // out = out - in
    kScale,       // out = factor * out
    kCombine,     // out = factor0 * out + factor1 * in
    kAccumulate,  // out = out + factor * in
    kSelectBoth,  // out = c != 0 ? out : in (c: the condition's values)
    kSelectFirst,   // out = c != 0 ? out : 0
    kSelectSecond,  // out = c != 0 ? 0 : out
  };
  Kind kind;
  uint8_t factor = 0;
  int16_t out = 0;
  int16_t in = -1;
};

// The plan of a program and the scratch for running it on blocks of points;
// one per thread. Reserve() makes the plan of a program; Evaluate() and
// EvaluateBlock() make it again when the program's code is not that of the
// plan, which they compare instruction by instruction. Everything it holds is
// its own (no pointer into itself), so a copy is a workspace with the same
// plan, ready to run without planning again.
class Workspace {
 public:
  void Reserve(const Program& program);

  // The value of point i (< the count of the latest block) and, when gradient
  // is not null, its derivatives in gradient[0..parameters-1]; the outcome
  // says whether they are finite. The value is checked first, then the
  // derivatives in order.
  Outcome Row(int i, double& value, double* gradient) const;

  // Points 0..count-1 at once: values[i] and, when gradients is not null, the
  // row of point i at gradients[i * parameters]; the same numbers as Row().
  // Finite(i) says whether point i's are all finite; Row() says which is not.
  void Rows(int count, double* values, double* gradients) const;
  bool Finite(int i) const { return checks_[i] == 0.0; }

  // EvaluateBlock() and Evaluate() on the plan of the latest Reserve(), without
  // comparing the program with it: for a caller whose program cannot change
  // (an Expression's) and that reserved for it.
  void RunPlan(int count, const double* const* columns, const double* p, bool with_gradient);
  Outcome EvaluatePoint(const double* variables, const double* p, double& value,
                        double* gradient);
  // The latest block's numbers where FiniteRow() reads them: point i's value
  // at values()[i] and, for a block run with the gradient, its derivative in
  // parameter k (< parameters()) at gradients()[offsets()[k] + i].
  const double* values() const { return values_.data(); }
  const double* gradients() const { return gradients_.data(); }
  const int* offsets() const { return result_offsets_.data(); }
  int parameters() const { return program_parameters_; }

  // Runs the plan with the processor's wider vector instructions where it has
  // them (the default) or with the baseline ones alone; the bits are the same.
  void set_wide_instructions(bool allowed) { wide_ = allowed; }

  // Row() of a point known to be finite, without the checks.
  void FiniteRow(int i, double& value, double* gradient) const {
    value = values_[static_cast<std::size_t>(i)];
    if (gradient == nullptr || !with_gradient_) return;
    const double* g = gradients_.data() + i;
    for (int k = 0; k < program_parameters_; ++k) {
      gradient[k] = g[result_offsets_[static_cast<std::size_t>(k)]];
    }
  }

 private:
  friend void EvaluateBlock(const Program& program, int count, const double* const* columns,
                            const double* p, Workspace& workspace, bool with_gradient);
  friend Outcome Evaluate(const Program& program, const double* variables, const double* p,
                          Workspace& workspace, double& value, double* gradient);

  // Reserves for the program unless the plan is already that of its code.
  void Ensure(const Program& program) {
    if (!Planned(program)) Reserve(program);
  }
  bool Planned(const Program& program) const;

  std::vector<Instruction> code_;  // that the plan was made of
  std::vector<HostedOperation> hosted_;  // and its hosted operations
  std::vector<PlanStep> plan_;
  std::vector<RowOp> row_ops_;
  std::vector<int16_t> result_rows_;  // the result's row of each parameter, or -1
  // Where FiniteRow() reads each parameter's derivative in gradients_: its
  // row's start, or the zero row's for a parameter without one.
  std::vector<int> result_offsets_;
  int program_parameters_ = 0;
  int program_variables_ = 0;
  int parameters_ = 0;  // the program's, or more for a higher p[k]
  int depth_ = 0;
  bool with_gradient_ = false;  // of the latest block
  bool wide_ = true;            // may run on the wider instructions
  double checks_[kBlockPoints] = {};  // zero where the latest block's point is finite
  bool refused_[kBlockPoints] = {};   // where a hosted operation gave no value
  std::vector<double> values_;     // entry s, point i at [s * kBlockPoints + i]
  std::vector<double> gradients_;  // row r, point i at [r * kBlockPoints + i]
  std::vector<const double*> point_variables_;  // for Evaluate()
};

// Runs the program on points 0..count-1 (1 <= count <= kBlockPoints) whose
// variable v is columns[v][i]; with_gradient false gives the values alone.
// The results are read with workspace.Row().
void EvaluateBlock(const Program& program, int count, const double* const* columns,
                   const double* p, Workspace& workspace, bool with_gradient);

// Value and gradient (gradient[0..parameters-1]; may be null for the value
// alone) at one point.
Outcome Evaluate(const Program& program, const double* variables, const double* p,
                 Workspace& workspace, double& value, double* gradient);

}  // namespace tarnex::expr

#endif  // TARNEX_EXPR_PROGRAM_H_
