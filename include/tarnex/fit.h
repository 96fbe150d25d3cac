// tarnex C++ API: one call runs a whole fit.
//
// Fit() takes the data, the model (built-in, a formula of the library's
// language, an expression or a C++ callable), starting values, the parameters
// held fixed and any bounds, and runs initialise, iterate until converged
// (steps chosen by the driver), close on an engine of its own: every fit owns a fresh library state, so fits on
// different threads never share anything. The convergence rule of the project
// lives here and nowhere else.
//
// Input outside the library's limits is refused before the engine runs; the
// result then says what was wrong and where.
#ifndef TARNEX_FIT_H_
#define TARNEX_FIT_H_

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnex/expression.h"
#include "tarnex/model.h"

namespace tarnex {

// "exp", "power", "gauss", "lorentz", "inverse-square", "line", "poly", "formula",
// or a number 1 to 8. Letter case does not matter.
std::optional<Model> ModelFromName(std::string_view name);
std::string_view ModelName(Model model);         // "exp", ...
std::string_view ModelDescription(Model model);  // "exponential sum", ...

// The names of the n parameters of a model, in order: exponential sum
// amplitude1, rate1, ..., offset; power-law sum amplitude1, exponent1, ...,
// offset; Gaussian sum height1, center1, width1, ..., offset; Lorentzian sum
// amplitude1, center1, fwhm1, ..., offset; inverse-square scale, position; line
// slope, intercept; polynomial a1, ..., a(n-1), a0 (a_k multiplies x^k); formula
// p1, ..., pn. Where the last group of a sum reaches p(n), p(n) keeps the group's
// name (it is the offset as well).
std::vector<std::string> ParameterNames(Model model, int n);

// The parameter count that start values given by name ask for: the highest
// group number of a sum gives it (height2 asks for 7 in a Gaussian sum), the
// highest k of a_k or p_k otherwise. 0 when a name is none of the model's.
int ParameterCountForNames(Model model, std::span<const std::string> names);

// Why a fit stopped.
enum class Termination {
  kConverged,       // chi-square settled: a full Gauss-Newton step promises less
                    // than the tolerance
  kDampingRunaway,  // the damping factor ran away while a step could still gain
                    // more than the rounding level: no step is accepted any more
  kIterationLimit,  // the iteration limit was reached
  kModelError,      // the library reported an error that ends the fit
  kInvalidInput,    // refused before the engine ran
  kNonFinite,       // chi-square, a parameter or an error is infinite or NaN
};
std::string_view TerminationText(Termination termination);

// How the standard errors are obtained from the covariance.
enum class ErrorScaling {
  kAuto,       // as given by the sigmas when there are sigmas, else scaled
  kSigmas,     // the covariance as it is: the sigmas are the true uncertainties
  kResiduals,  // scaled by the reduced chi-square (as the NIST certified values are)
};

// Which derivatives a formula fit uses beyond the library's own (as an option),
// or which gave the covariance (in the result).
enum class Derivatives {
  kExact,       // exact: a formula's prepared program differentiated in forward
                // mode, through the same operations, guards and clamps; the fit's
                // steps (default driver), polish and covariance take them. Where a
                // formula has no such program, Richardson's instead, with a note.
                // In the result also the exact gradient of an expression, or the
                // one a callable model gives
  kRichardson,  // richardson: Richardson-extrapolated central differences of the
                // same formula, evaluated by the library's evaluator, after the
                // library's own steps; the parameters are polished with them. An
                // expression or a callable with a gradient is polished the same
                // way on its own gradient under either option; kLibrary leaves the
                // engine's end point as it is
  kLibrary,     // library: exactly what the library's closing call computes:
                // forward differences for a formula, analytic ones for a built-in
};

// The words of the options, one table for the tool, the bindings and the
// report: "auto", "sigmas", "residuals"; "exact", "richardson" ("accurate" is
// read as richardson too), "library"; "default", "legacy". A word is read in
// lower case only; nothing for any other.
std::optional<ErrorScaling> ErrorScalingFromName(std::string_view word);
std::string_view ErrorScalingName(ErrorScaling scaling);
std::optional<Derivatives> DerivativesFromName(std::string_view word);
std::string_view DerivativesName(Derivatives derivatives);
// The words of an option for a message, each between the quotes given:
// "auto, sigmas or residuals", ...
std::string ErrorScalingWords(std::string_view quote = "");
std::string DerivativesWords(std::string_view quote = "");
std::string DriverWords(std::string_view quote = "");

// A data column beside x, y and sigma, reached by its name in an expression.
struct DataColumn {
  std::string name;
  std::vector<double> values;  // one per point
};

// A starting value by the parameter's name.
struct NamedValue {
  std::string name;
  double value = 0.0;
};

// What takes the steps between MRQMIN's starting and closing calls.
enum class Driver {
  kDefault,  // steps of its own on the core's point pass, damped by Nielsen's rule
             // from the gain ratio (actual over predicted decrease); keeps bounds
  kLegacy,   // MRQMIN, with the factor as it returns it (x0.1 on an accepted step,
             // x10 on a rejected one), as a host of the library drives it
};
std::string_view DriverName(Driver driver);  // "default", "legacy"
std::optional<Driver> DriverFromName(std::string_view word);

// A parameter kept within [lower, upper] during the whole fit; either end may be
// infinite. Bounds need the default driver, which projects its steps on them.
struct Bound {
  int parameter = 0;  // one-based
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
};

// A bound of a parameter given by its name (an expression's or a callable's).
struct NamedBound {
  std::string name;
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
};

// Where a fitted parameter ended: inside its bounds or at one of them.
enum class AtBound { kNone, kLower, kUpper };

struct FitProblem {
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> sigma;   // empty: every point gets sigma 1
  Model model = Model::kLine;
  std::string formula;         // model 8: up to 80 characters, any letter case
  std::vector<double> start;   // one value per parameter: n = start.size()
  std::vector<int> fixed;      // one-based indices of the parameters held fixed

  // An expression or a callable model, when given, is the model: `model` and
  // `formula` are then not used. Its parameters are numbered in their order.
  std::optional<Expression> expression;
  std::optional<CallableModel> callable;
  std::vector<DataColumn> columns;        // the data columns an expression names
  std::vector<NamedValue> named_start;    // in place of `start`: every parameter by name
  std::vector<std::string> fixed_names;   // beside `fixed`: parameters held fixed by name
  std::vector<Bound> bounds;   // at most one per parameter; the start must lie within
  std::vector<NamedBound> named_bounds;  // beside `bounds`: parameters by name
};

// What one engine call did, as the fit's observer sees it: MRQMIN's starting
// call, then MRQMIN's calls (legacy driver) or the default driver's steps.
struct CallRecord {
  int call = 0;                 // 1 for the initialising call, then 2, 3, ...
  double damping = 0.0;         // the damping factor of the call's step (-1: MRQMIN's
                                // starting call; 0: an undamped step)
  double damping_after = 0.0;   // the damping factor as the call returned it
  double chi_square = 0.0;      // as the call returned it: at the best point after the call
  bool accepted = false;        // the call moved the parameters to its trial point
  int16_t code = 0;             // the call's code; a rejectable one: the trial point failed
};

struct FitOptions {
  double tolerance = 1e-14;    // relative chi-square improvement that still counts
  int max_iterations = 1000;   // engine calls, MRQMIN's starting one included
  ErrorScaling error_scaling = ErrorScaling::kAuto;
  Derivatives derivatives = Derivatives::kExact;
  Driver driver = Driver::kDefault;
  // Called after every engine call (not the closing one), on the thread that
  // runs the fit. Empty: nothing is called. An exception it throws leaves Fit()
  // (a way to stop a fit), which then gives no result.
  std::function<void(const CallRecord&)> observer;
  // false: the result leaves out what only a report needs (the confidence
  // intervals, R squared, the p-value and the peaks stay NaN and empty), for a
  // caller that adds them by AddStatistics() (tarnex/report.h) when asked.
  bool statistics = true;
};

struct FittedParameter {
  std::string name;            // of an expression or callable; else ParameterNames(model, n)
  double value = 0.0;
  double error = 0.0;          // 0 for a fixed parameter; for one at a bound, the
                               // error it would have were the bound not there
  bool fixed = false;
  AtBound at_bound = AtBound::kNone;
  // The 95 % confidence interval value -+ t error, t the 97.5 % quantile of
  // Student's t for the fit's degrees of freedom; NaN for a fixed parameter and
  // without degrees of freedom.
  double ci95_low = std::numeric_limits<double>::quiet_NaN();
  double ci95_high = std::numeric_limits<double>::quiet_NaN();
};

// A value derived from the parameters, with its error propagated through the
// covariance (cross terms included).
struct DerivedValue {
  double value = 0.0;
  double error = 0.0;
};

// One peak of a Gaussian or Lorentzian sum. For a Gaussian of width w:
// FWHM = 2 sqrt(ln 2) w and area = sqrt(pi) height w; for a Lorentzian of
// amplitude a: height = a / fwhm and area = pi a / 2.
struct Peak {
  DerivedValue center;
  DerivedValue height;
  DerivedValue fwhm;
  DerivedValue area;
};

struct FitResult {
  Termination termination = Termination::kInvalidInput;
  bool converged() const { return termination == Termination::kConverged; }
  std::string message;         // what stopped the fit, or what was refused and where
  int point = 0;               // one-based data point that a refusal is about, 0 if none
  std::vector<std::string> notes;  // remarks that do not change the outcome

  int16_t error_code = 0;      // the library's code that ended the fit, 0 if none
  std::string error_meaning;   // ErrorMeaning(error_code)

  Model model = Model::kLine;  // the problem's; not the model of an expression or callable fit
  std::string formula;         // normalised text, for a formula fit
  std::string expression;      // fully parenthesised reading, for an expression fit
  bool callable = false;       // the model was a CallableModel
  std::vector<FittedParameter> parameters;
  std::vector<double> covariance;   // n x n, row by row, scaled like the errors
  std::vector<double> correlation;  // n x n, row by row; NaN in rows of fixed ones

  int points = 0;
  int dof = 0;                 // points minus fitted parameters
  double chi_square = 0.0;
  double reduced_chi_square = 0.0;  // chi_square / dof; NaN when dof is 0
  // 1 - sum (y - fit)^2 / sum (y - mean y)^2, unweighted; NaN when every y is
  // the same or the model fails at a point.
  double r_squared = std::numeric_limits<double>::quiet_NaN();
  // The probability of a chi-square at least this large for the degrees of
  // freedom; NaN without sigmas or degrees of freedom.
  double p_value = std::numeric_limits<double>::quiet_NaN();
  std::vector<Peak> peaks;     // built-in Gaussian and Lorentzian sums, one per group
  Driver driver = Driver::kDefault;
  int iterations = 0;          // engine calls, not counting the closing one
  int model_errors = 0;        // trial steps where the model failed (rejected)

  ErrorScaling error_scaling = ErrorScaling::kSigmas;  // kSigmas or kResiduals
  bool unit_sigmas = false;    // no sigmas were given
  Derivatives derivatives = Derivatives::kLibrary;      // used for the covariance
  bool polished = false;       // the parameters were refined after convergence: with
                               // exact or Richardson derivatives (formula) or an undamped
                               // step (built-in model, default driver)

  double Covariance(int row, int col) const;   // one-based
  double Correlation(int row, int col) const;  // one-based
};

FitResult Fit(const FitProblem& problem, const FitOptions& options = {});

// The meaning of a library error code in words ("the damped matrix is singular",
// "formula: division by zero", ...).
std::string_view ErrorMeaning(int code);

// Model values at the given abscissae, through FUNCS on an engine of its own
// (for drawing the fitted curve). A point where the model fails gives NaN.
std::vector<double> EvaluateModel(Model model, std::string_view formula,
                                  std::span<const double> parameters,
                                  std::span<const double> x);

// Expression values at the given abscissae (columns: the expression's other
// variables, in the order of its variables() less x, one value per point). A
// point where the value is not finite gives NaN.
std::vector<double> EvaluateExpression(const Expression& expression,
                                       std::span<const double> parameters,
                                       std::span<const double> x,
                                       std::span<const std::vector<double>> columns = {});

}  // namespace tarnex

#endif  // TARNEX_FIT_H_
