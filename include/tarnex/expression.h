// tarnex C++ API: models as people write them.
//
// An Expression is a model in the expression language (ordinary precedence,
// names, functions, conditionals; see the README), read and compiled once into
// a program that gives the value and its exact gradient in the parameters at
// each point. It is immutable: one Expression may be used by many fits and
// threads at once. Its parameters are the names that are neither x, a data
// column, pi nor a function, in the order of their first appearance.
//
// A CallableModel is a C++ function of (x, parameters), optionally with its
// gradient; without one the fit differentiates it itself (Richardson-
// extrapolated central differences) and says so in the result's notes.
#ifndef TARNEX_EXPRESSION_H_
#define TARNEX_EXPRESSION_H_

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnex {

namespace expr {
struct CompiledExpression;
class Workspace;
}  // namespace expr

// Why a text is not an expression.
struct ExpressionError {
  int column = 0;       // 1-based, in the text as given
  std::string what;     // "unknown function 'sqr'", "')' expected", ...
  std::string message;  // "column 7: unknown function 'sqr'"
};

class Expression {
 public:
  // Reads `text`; `columns` names the data columns it may use beside x. On a
  // text that is not an expression, returns nothing and fills *error if given.
  static std::optional<Expression> Compile(std::string_view text,
                                           const std::vector<std::string>& columns = {},
                                           ExpressionError* error = nullptr);

  const std::string& text() const { return text_; }
  const std::vector<std::string>& parameters() const;  // in order of first appearance
  // "x", then the columns the expression names, in the order given to Compile().
  const std::vector<std::string>& variables() const;
  const std::string& reading() const;                  // fully parenthesised

  // The value at one point and, when `gradient` is not empty, the derivatives
  // in the parameters (gradient.size() >= parameters().size()). `variables`
  // follows variables(), `p` follows parameters(). False where the value or a
  // derivative is not finite (they are then filled all the same).
  bool Evaluate(std::span<const double> variables, std::span<const double> p, double& value,
                std::span<double> gradient = {}) const;

  const expr::CompiledExpression& compiled() const { return *compiled_; }

 private:
  std::string text_;
  std::shared_ptr<const expr::CompiledExpression> compiled_;
};

// Evaluates one Expression point after point, or on many points at a time, on
// a workspace of its own, with no allocation per point: one evaluator per thread. The expression must
// outlive it.
class ExpressionEvaluator {
 public:
  explicit ExpressionEvaluator(const Expression& expression);
  ~ExpressionEvaluator();
  ExpressionEvaluator(const ExpressionEvaluator&) = delete;
  ExpressionEvaluator& operator=(const ExpressionEvaluator&) = delete;

  // As Expression::Evaluate; `variables`, `p` and `gradient` (when not null)
  // hold at least as many values as the expression has.
  bool operator()(const double* variables, const double* p, double& value,
                  double* gradient) const;

  // The same at `count` points at once, which costs less per point: point i's
  // variable v is columns[v][i]; its value goes to values[i] and, when
  // `gradients` is not null, its derivative in p[k] to gradients[i * n + k]
  // (n = parameters().size()). Each point gets the bits that the call for it
  // alone gives. False where the value or a derivative of any point is not
  // finite.
  bool operator()(std::size_t count, const double* const* columns, const double* p,
                  double* values, double* gradients) const;

 private:
  const Expression& expression_;
  std::unique_ptr<expr::Workspace> workspace_;
  mutable std::vector<const double*> workspace_columns_;  // a block's columns
};

// The expression as a formula of the library's language (model 8), for a host
// of the drop-in library: p[k] for parameters()[k - 1], asig[1] for x, at most
// 80 characters, with brackets where the left-to-right rule needs them, and
// checked against the expression by evaluating both at several points. Where
// there is none (several variables, a function or comparison the language
// lacks, a literal beyond its digits, too long), `note` says why; beside a
// formula it says where the library computes otherwise (its exp stops at
// exp(80)).
struct LibraryFormula {
  std::optional<std::string> text;
  std::string note;
};
LibraryFormula ToLibraryFormula(const Expression& expression);

// A model written in C++: value(x, p) and, optionally, value_and_gradient(x, p,
// gradient) filling gradient[k] = d value / d p[k]. An exception that either
// throws does not leave Fit(): the model fails at that point, as where its value
// is not finite (at the start the fit ends, and the message says what it threw).
struct CallableModel {
  std::vector<std::string> parameters;  // their names, each once; n = parameters.size()
  std::function<double(double x, std::span<const double> p)> value;
  std::function<double(double x, std::span<const double> p, std::span<double> gradient)>
      value_and_gradient;  // may be empty
};

}  // namespace tarnex

#endif  // TARNEX_EXPRESSION_H_
