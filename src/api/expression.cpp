// Expression: the public face of the expression reader and its compiled
// program (src/expr). Compile() reads once; Evaluate() runs the shared,
// immutable program on a workspace of the call's own. Keeps nothing between
// calls.
#include "tarnex/expression.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "api/formula_translation.h"
#include "expr/program.h"
#include "expr/reader.h"
#include "tarnex/fit.h"

namespace tarnex {

// Turns formula text into a compiled program and evaluates it at one point or over many.
// Expression::Evaluate checks its spans and sets up a workspace for each call, while
// ExpressionEvaluator prepares one workspace in its constructor and reuses it. The array forms cut
// the points into blocks of at most kBlockPoints, run the program on a block, then read values and
// finiteness from the workspace before the next block replaces them.
std::optional<Expression> Expression::Compile(std::string_view text,
                                              const std::vector<std::string>& columns,
                                              ExpressionError* error) {
  auto compiled = std::make_shared<expr::CompiledExpression>();
  expr::ReadError read_error;
  // On failure the partly filled program is dropped with this pointer, and the details are copied
  // out only if the caller passed an error to fill.
  if (!expr::ReadExpression(text, columns, *compiled, read_error)) {
    if (error != nullptr) {
      *error = ExpressionError{read_error.column, read_error.what, read_error.Message()};
    }
    return std::nullopt;
  }
  Expression expression;
  expression.text_ = std::string(text);
  expression.compiled_ = std::move(compiled);
  return expression;
}

const std::vector<std::string>& Expression::parameters() const { return compiled_->parameters; }
const std::vector<std::string>& Expression::variables() const { return compiled_->variables; }
const std::string& Expression::reading() const { return compiled_->reading; }

bool Expression::Evaluate(std::span<const double> variables, std::span<const double> p,
                          double& value, std::span<double> gradient) const {
  const expr::Program& program = compiled_->program;
  // Longer spans are accepted and an empty gradient means none is wanted. A short span gives NaN
  // and false before the program runs, with the gradient left untouched.
  if (variables.size() < static_cast<std::size_t>(program.variables) ||
      p.size() < static_cast<std::size_t>(program.parameters) ||
      (!gradient.empty() && gradient.size() < static_cast<std::size_t>(program.parameters))) {
    value = std::numeric_limits<double>::quiet_NaN();
    return false;
  }
  expr::Workspace workspace;
  workspace.Reserve(program);
  const expr::Outcome outcome =
      expr::Evaluate(program, variables.data(), p.data(), workspace, value,
                     gradient.empty() ? nullptr : gradient.data());
  return outcome.status == expr::Status::kOk;
}

ExpressionEvaluator::ExpressionEvaluator(const Expression& expression)
    : expression_(expression), workspace_(std::make_unique<expr::Workspace>()) {
  // The evaluator's later calls pass no program, so they depend on this preparation. They write to
  // the workspace although they are const, so one evaluator must not serve two threads at once.
  workspace_->Reserve(expression.compiled().program);
}

ExpressionEvaluator::~ExpressionEvaluator() = default;

// Takes bare pointers and checks no lengths: the arrays must cover the program's variables and
// parameters.
bool ExpressionEvaluator::operator()(const double* variables, const double* p, double& value,
                                     double* gradient) const {
  return workspace_->EvaluatePoint(variables, p, value, gradient).status == expr::Status::kOk;
}

// Each columns[v] must hold count values. Gradients are packed by point: with 3 parameters, a
// block beginning at point 64 writes from gradients + 192. A count of 0 returns true.
bool ExpressionEvaluator::operator()(std::size_t count, const double* const* columns,
                                     const double* p, double* values, double* gradients) const {
  const expr::Program& program = expression_.compiled().program;
  const auto parameters = static_cast<std::size_t>(program.parameters);
  std::vector<const double*>& block = workspace_columns_;
  // Kept between calls, so repeated calls need not allocate it again.
  block.resize(static_cast<std::size_t>(program.variables));
  bool finite = true;
  for (std::size_t begin = 0; begin < count; begin += expr::kBlockPoints) {
    const std::size_t points = std::min<std::size_t>(expr::kBlockPoints, count - begin);
    for (std::size_t v = 0; v < block.size(); ++v) block[v] = columns[v] + begin;
    workspace_->RunPlan(static_cast<int>(points), block.data(), p, gradients != nullptr);
    workspace_->Rows(static_cast<int>(points), values + begin,
                     gradients == nullptr ? nullptr : gradients + begin * parameters);
    for (std::size_t i = 0; i < points; ++i) {
      // One point that is not finite makes the result false, but the remaining blocks are still
      // computed and written.
      finite = finite && workspace_->Finite(static_cast<int>(i));
    }
  }
  return finite;
}

LibraryFormula ToLibraryFormula(const Expression& expression) {
  api::Translation translation = api::TranslateExpression(expression.compiled());
  return LibraryFormula{std::move(translation.formula), std::move(translation.note)};
}

std::vector<double> EvaluateExpression(const Expression& expression,
                                       std::span<const double> parameters,
                                       std::span<const double> x,
                                       std::span<const std::vector<double>> columns) {
  // NaN is the starting value, so points that are skipped below, or all of them after a failed
  // size check, need no further handling.
  std::vector<double> values(x.size(), std::numeric_limits<double>::quiet_NaN());
  const expr::Program& program = expression.compiled().program;
  // Variable 0 is x itself, hence the + 1: a program with 3 variables needs 2 further columns.
  if (parameters.size() < static_cast<std::size_t>(program.parameters) ||
      columns.size() + 1 < static_cast<std::size_t>(program.variables)) {
    return values;
  }
  expr::Workspace workspace;
  workspace.Reserve(program);
  // By blocks of points; a column shorter than x gives NaN where it ends.
  const auto width = static_cast<std::size_t>(expr::kBlockPoints);
  const std::size_t variables = static_cast<std::size_t>(program.variables);
  std::vector<const double*> block(variables);
  // Each variable has its own stretch of width values, so two short columns in one block do not
  // overwrite each other.
  std::vector<double> padded(variables * width);
  std::vector<double> block_values(width);
  for (std::size_t begin = 0; begin < x.size(); begin += width) {
    const std::size_t points = std::min(width, x.size() - begin);
    for (std::size_t c = 0; c < variables; ++c) {
      const double* data = c == 0 ? x.data() : columns[c - 1].data();
      const std::size_t size = c == 0 ? x.size() : columns[c - 1].size();
      // A column that covers the block is read in place. Otherwise it is copied and filled up: for
      // a block of 10 points from 0 and a column of 7, entries 0 to 6 are copied and 7 to 9 become
      // NaN.
      if (size >= begin + points) {
        block[c] = data + begin;
        continue;
      }
      double* copy = padded.data() + c * width;
      for (std::size_t i = 0; i < points; ++i) {
        copy[i] = begin + i < size ? data[begin + i] : std::numeric_limits<double>::quiet_NaN();
      }
      block[c] = copy;
    }
    expr::EvaluateBlock(program, static_cast<int>(points), block.data(), parameters.data(),
                        workspace, false);
    // Must follow EvaluateBlock, whose results it takes from the workspace; no gradients were
    // asked for, hence the null.
    workspace.Rows(static_cast<int>(points), block_values.data(), nullptr);
    for (std::size_t i = 0; i < points; ++i) {
      // A point that is not finite keeps its NaN, so the caller sees one marker for every failure.
      if (workspace.Finite(static_cast<int>(i))) values[begin + i] = block_values[i];
    }
  }
  return values;
}

}  // namespace tarnex
