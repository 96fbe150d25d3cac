// Input checks of a fit, made before the engine runs.
#include "api/validation.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <cmath>
#include <set>
#include <string_view>

#include "api/engine.h"
#include "api/formula_preparation.h"
#include "api/formula_reading.h"
#include "api/model_adapters.h"
#include "ground/limits.h"
#include "tarnex/formula.h"

namespace tarnex::api {
namespace {

// CheckPoints spells this limit out as a literal in its message, so the number and the text have
// to change together.
constexpr std::size_t kMaxPoints = 32767;

// The shortest text that reads back as the same double.
std::string Shortest(double value) {
  // The shortest form of a double needs at most 24 characters (as in -2.2250738585072014e-308), so
  // 32 hold any value. to_chars writes no terminating zero, which is why the string is built from
  // the two pointers.
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// Gives "1 point", "0 points", "3 points". The plural is a bare s, so a noun passed in must form
// its plural that way.
std::string Count(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// The lengths are compared before the loop, which indexes y and sigma with the positions of x. An
// empty sigma means that none were given. No points at all pass here and are refused by
// CheckParameters, as fewer than the fitted parameters.
std::optional<Refusal> CheckPoints(const FitProblem& problem) {
  const std::size_t points = problem.x.size();
  if (problem.y.size() != points) {
    return Refusal{Count(points, "abscissa") + " but " + Count(problem.y.size(), "ordinate")};
  }
  if (!problem.sigma.empty() && problem.sigma.size() != points) {
    return Refusal{Count(points, "point") + " but " + Count(problem.sigma.size(), "sigma")};
  }
  if (points > kMaxPoints) {
    return Refusal{Count(points, "point") + ": the library takes at most 32767"};
  }
  for (std::size_t i = 0; i < points; ++i) {
    // Refusal counts points from 1 and keeps 0 for "no point", so index 0 is reported as point 1.
    // The limit checked above keeps the cast to int in range.
    const int point = static_cast<int>(i) + 1;
    if (!std::isfinite(problem.x[i])) return Refusal{"x is not a finite number", point};
    if (!std::isfinite(problem.y[i])) return Refusal{"y is not a finite number", point};
    if (problem.sigma.empty()) continue;
    const double s = problem.sigma[i];
    // NaN needs its own test: each comparison below is false for it, so it would pass them all.
    if (std::isnan(s)) return Refusal{"sigma is not a number", point};
    if (std::isinf(s)) return Refusal{"sigma is infinite", point};
    if (s == 0.0) return Refusal{"sigma is 0; every sigma must be positive", point};
    if (s < 0.0) return Refusal{"sigma is negative; every sigma must be positive", point};
    // A positive sigma can still square to 0: 1e-200 squared is 1e-400, below the smallest double
    // of about 4.9e-324, and 1 / sigma^2 would then be infinite.
    if (s * s == 0.0) return Refusal{"sigma is so small that its square is 0", point};
  }
  return std::nullopt;
}

// Works on positions only, so names must have gone through ResolveNames before. CheckBounds and
// CheckFormula rely on what is settled here: between 1 and kMaxParameters starting values, all of
// them finite.
std::optional<Refusal> CheckParameters(const FitProblem& problem) {
  const std::size_t n = problem.start.size();
  if (n == 0) return Refusal{"no starting values: give one per parameter"};
  if (n > static_cast<std::size_t>(kMaxParameters)) {
    return Refusal{Count(n, "starting value") + ": the library takes at most 20 parameters"};
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (!std::isfinite(problem.start[k])) {
      return Refusal{"starting value " + std::to_string(k + 1) + " (" +
                     ParameterLabel(ParameterNames(problem), static_cast<int>(k + 1)) +
                     ") is not a finite number"};
    }
  }
  // Holds each fixed position once. As positions outside 1 to n and repeats are both refused, its
  // size cannot exceed n and the subtraction below cannot wrap around.
  std::set<int> fixed;
  for (const int k : problem.fixed) {
    if (k < 1 || static_cast<std::size_t>(k) > n) {
      return Refusal{"fixed parameter " + std::to_string(k) + " does not exist: parameters are " +
                     "numbered 1 to " + std::to_string(n)};
    }
    if (!fixed.insert(k).second) {
      return Refusal{ParameterLabel(ParameterNames(problem), k) + " is fixed twice"};
    }
  }
  // With 4 starting values and parameters 2 and 4 fixed, 2 are fitted and at least 2 points are
  // needed. Exactly as many points as fitted parameters pass, which leaves no degrees of freedom;
  // StudentT975 and ChiSquareProbability answer NaN for that.
  const std::size_t fitted = n - fixed.size();
  if (fitted == 0) return Refusal{"every parameter is fixed: nothing to fit"};
  if (problem.x.size() < fitted) {
    return Refusal{"fewer points (" + std::to_string(problem.x.size()) +
                   ") than fitted parameters (" + std::to_string(fitted) + ")"};
  }
  return std::nullopt;
}

// Reached only for a problem with neither expression nor callable. It settles the number of
// parameters of the built-in models; a formula passes through, since CheckFormula compares its
// parameters with the starting values.
std::optional<Refusal> CheckModel(const FitProblem& problem) {
  const std::size_t n = problem.start.size();
  const std::string name(ModelName(problem.model));
  switch (problem.model) {
    case Model::kInverseSquare:
    case Model::kLine:
      if (n != 2) return Refusal{name + " takes exactly 2 parameters, not " + std::to_string(n)};
      return std::nullopt;
    case Model::kGaussian:
    case Model::kLorentzian:
      // Peaks take groups of three, and a new group starts as long as its first position lies
      // below n. With n = 5 a second group would start at p(4) and need p(6), which does not
      // exist. With n = 4 the one left over is the offset, and with n = 6 the last group ends at
      // p(6).
      if (n % 3 == 2) {
        return Refusal{name + " takes 3 parameters per peak and an offset (3k + 1 values), not " +
                       std::to_string(n)};
      }
      return std::nullopt;
    case Model::kFormula:
      break;
    default:
      // The enum can hold a number that names no model, so the range is tested on its integer
      // value. The other models within 1 to 8 pass with any number of parameters.
      if (static_cast<int>(problem.model) < 1 || static_cast<int>(problem.model) > 8) {
        return Refusal{"unknown model number " + std::to_string(static_cast<int>(problem.model))};
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// The separator is chosen while text still lacks the new name, so the first name gets none: a and
// b give "a, b".
std::string NameList(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Names a and b with three starting values give "the expression has 2 parameters (a, b) but 3
// starting values given". Without names the parenthesis is dropped.
std::optional<Refusal> CheckParameterCount(const std::vector<std::string>& names,
                                           std::size_t n, std::string_view model) {
  if (names.size() == n) return std::nullopt;
  const std::string listed = names.empty() ? "" : " (" + NameList(names) + ")";
  return Refusal{std::string(model) + " has " + Count(names.size(), "parameter") + listed +
                 " but " + Count(n, "starting value") + " given"};
}

// Every variable of the expression beyond x is a data column of one finite
// value per point.
std::optional<Refusal> CheckColumns(const FitProblem& problem) {
  const std::vector<std::string>& variables = problem.expression->variables();
  // Index 0 is x itself, which CheckPoints has already checked, so the columns begin at 1. Columns
  // that the expression does not name are not looked at.
  for (std::size_t v = 1; v < variables.size(); ++v) {
    const auto column = std::find_if(problem.columns.begin(), problem.columns.end(),
                                     [&](const DataColumn& c) { return c.name == variables[v]; });
    if (column == problem.columns.end()) {
      return Refusal{"the expression names the column " + variables[v] + ", which is not given"};
    }
    // The length is settled before the values, so that an index in the column is also the number
    // of a point in the refusal below.
    if (column->values.size() != problem.x.size()) {
      return Refusal{"column " + variables[v] + " has " + Count(column->values.size(), "value") +
                     " for " + Count(problem.x.size(), "point")};
    }
    for (std::size_t i = 0; i < column->values.size(); ++i) {
      if (!std::isfinite(column->values[i])) {
        return Refusal{"column " + variables[v] + " is not a finite number",
                       static_cast<int>(i) + 1};
      }
    }
  }
  return std::nullopt;
}

// A callable's names are its parameters' only names in the result and for
// starts, fixed parameters and bounds by name: each names one.
std::optional<Refusal> CheckCallableNames(const CallableModel& model) {
  // The views point into model.parameters, which outlives the set, so no name is copied.
  std::set<std::string_view> seen;
  for (const std::string& name : model.parameters) {
    if (!seen.insert(name).second) {
      return Refusal{"the callable model names its parameter " + name + " twice"};
    }
  }
  return std::nullopt;
}

// The caller makes sure that an expression or a callable is there: without an expression the
// callable is dereferenced unasked. If both are set, the expression is the one checked.
std::optional<Refusal> CheckPointModel(const FitProblem& problem) {
  if (problem.expression) {
    if (auto refusal =
            CheckParameterCount(ParameterNames(problem), problem.start.size(), "the expression")) {
      return refusal;
    }
    return CheckColumns(problem);
  }
  // Either function is enough; a callable that gives values without a gradient is accepted.
  if (!problem.callable->value && !problem.callable->value_and_gradient) {
    return Refusal{"the callable model has no function"};
  }
  if (auto refusal = CheckCallableNames(*problem.callable)) return refusal;
  return CheckParameterCount(ParameterNames(problem), problem.start.size(), "the callable model");
}

std::optional<Refusal> CheckFormula(const FitProblem& problem) {
  std::string_view text = problem.formula;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return Refusal{"the formula model needs a formula"};
  // Measured after the trailing blanks are cut, so they do not count towards the limit. The
  // message repeats the limit as a literal.
  if (text.size() > kFormulaLength) {
    return Refusal{"the formula has " + std::to_string(text.size()) +
                   " characters: the library takes at most 80"};
  }
  const std::size_t n = problem.start.size();
  // CheckParameters has already limited n, so the cast to int16_t loses nothing. The shared
  // pointer must stay alive to the end of the function, because formula and structure are
  // references into what it owns.
  const std::shared_ptr<const FormulaPreparation> preparation =
      KeptPreparation(text, static_cast<int16_t>(n));
  const FormulaText& formula = preparation->formula;
  const FormulaStructure& structure = preparation->structure;
  if (structure.parameter_zero) {
    return Refusal{"the formula refers to p[0]: parameters are numbered from 1"};
  }
  // Only a reference beyond the starting values is refused: p[5] with 3 values fails here, while a
  // formula that uses fewer parameters than were given passes this test.
  if (static_cast<std::size_t>(structure.highest_parameter) > n) {
    return Refusal{"the formula refers to p[" + std::to_string(structure.highest_parameter) +
                   "] but only " + Count(n, "starting value") + " given"};
  }
  // The text and its structure as read above, unless a newline stands before
  // the trailing blanks (the reading leaves it out of the text).
  const double probe = problem.x.empty() ? 1.0 : problem.x.front();
  // A point that the exact program reads has no fault of the text: no code.
  if (text.back() != '\n' && ProgramReads(*preparation, probe, problem.start)) {
    return std::nullopt;
  }
  const FormulaReading reading =
      text.back() != '\n'
          ? ReadFormula(text, formula, structure, problem.start, probe, false)
          : ReadFormula(text, problem.start, probe, false);
  // Only a fatal reading refuses the problem; anything milder is dropped here and the fit goes on.
  if (reading.fatal) {
    std::string message = std::string(reading.meaning) + " (code " +
                          std::to_string(reading.code) + ") in \"" + reading.normalised + "\"";
    // A column of 0 means that the reading has no place to show. An empty token means that the
    // fault lies at the end of the text, so the message says so instead of quoting nothing.
    if (reading.column > 0) {
      message += ", at column " + std::to_string(reading.column) + " of the formula as given" +
                 (reading.token.empty() ? std::string(" (its end)") : ": '" + reading.token + "'");
    }
    return Refusal{message, 0, reading.code};
  }
  return std::nullopt;
}

// Must run after CheckParameters, which ensures finite starting values for the comparison with the
// ends. A parameter that is both fixed and bounded is not refused here.
std::optional<Refusal> CheckBounds(const FitProblem& problem, const FitOptions& options) {
  if (problem.bounds.empty()) return std::nullopt;
  if (options.driver == Driver::kLegacy) {
    return Refusal{"bounds need the default driver: the legacy loop cannot keep its steps in them"};
  }
  const std::size_t n = problem.start.size();
  const std::vector<std::string> names = ParameterNames(problem);
  std::set<int> seen;
  for (const Bound& bound : problem.bounds) {
    const int k = bound.parameter;
    if (k < 1 || static_cast<std::size_t>(k) > n) {
      return Refusal{"a bound for parameter " + std::to_string(k) +
                     ", which does not exist: parameters are 1 to " + std::to_string(n)};
    }
    // Named, not numbered: a position reads as a value beside the ends, and
    // Python counts positions from 0.
    const std::string label = ParameterLabel(names, k);
    if (!seen.insert(k).second) return Refusal{label + " is bounded twice"};
    // Tested before the ends are compared, since a comparison with NaN is false and would let it
    // through. Infinite ends pass, which allows a bound on one side only.
    if (std::isnan(bound.lower) || std::isnan(bound.upper)) {
      return Refusal{"an end of the bound of " + label + " is not a number"};
    }
    if (bound.lower > bound.upper) {
      return Refusal{"the bound of " + label + " has its lower end above its upper end"};
    }
    const double start = problem.start[static_cast<std::size_t>(k - 1)];
    // A start exactly on an end is inside. Equal ends are accepted too, but then only a start of
    // that same value passes.
    if (start < bound.lower || start > bound.upper) {
      // Shortest keeps small values readable: 1e-9 stays 1e-09, where std::to_string would print
      // 0.000000.
      return Refusal{"the starting value of " + label + ", " + Shortest(start) +
                     ", lies outside its bounds [" + Shortest(bound.lower) + ", " +
                     Shortest(bound.upper) + "]"};
    }
  }
  return std::nullopt;
}

}  // namespace

// The first refusal found is the one returned, and the order matters: later checks index and cast
// by what earlier ones have settled. Names still waiting in named_start, fixed_names or
// named_bounds are not looked at, so ResolveNames comes first.
std::optional<Refusal> CheckProblem(const FitProblem& problem, const FitOptions& options) {
  // Written as a negated comparison so that NaN is refused along with 0 and negative values.
  if (!(options.tolerance > 0.0) || !std::isfinite(options.tolerance)) {
    return Refusal{"the tolerance must be a positive number"};
  }
  if (options.max_iterations < 1) return Refusal{"the iteration limit must be at least 1"};
  if (auto refusal = CheckPoints(problem)) return refusal;
  if (auto refusal = CheckParameters(problem)) return refusal;
  if (auto refusal = CheckBounds(problem, options)) return refusal;
  // An expression or a callable takes the place of the built-in model, so problem.model is not
  // consulted for them.
  if (problem.expression || problem.callable) return CheckPointModel(problem);
  if (auto refusal = CheckModel(problem)) return refusal;
  if (problem.model == Model::kFormula) return CheckFormula(problem);
  return std::nullopt;
}

namespace {

// The position of a parameter by name, or a refusal naming it.
std::optional<Refusal> FindName(const std::vector<std::string>& names, const std::string& name,
                                std::size_t& index) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) {
    return Refusal{"unknown parameter '" + name + "': the parameters are " + NameList(names)};
  }
  // Zero-based, and written only when the name is found; callers that store a position add 1.
  index = static_cast<std::size_t>(found - names.begin());
  return std::nullopt;
}

// The order in which the names are given does not matter: for parameters a and b, the values b =
// 2, a = 1 become start {1, 2}.
std::optional<Refusal> ResolveStart(const FitProblem& problem,
                                    const std::vector<std::string>& names, FitProblem& resolved) {
  if (!problem.start.empty()) {
    return Refusal{"give the starting values by name or by position, not both"};
  }
  // Kept apart from the values because 0 is a valid start and could not mark a missing one.
  std::vector<bool> given(names.size(), false);
  resolved.start.assign(names.size(), 0.0);
  for (const NamedValue& start : problem.named_start) {
    std::size_t k = 0;
    if (auto refusal = FindName(names, start.name, k)) return refusal;
    if (given[k]) return Refusal{"parameter " + start.name + " has two starting values"};
    given[k] = true;
    resolved.start[k] = start.value;
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (!given[k]) return Refusal{"no starting value for parameter " + names[k]};
  }
  resolved.named_start.clear();
  return std::nullopt;
}

}  // namespace

// Writes only the starts, fixed positions and bounds and empties the lists of names, so resolved
// has to come in as a copy of problem. After a refusal it may be partly filled and should not be
// fitted.
std::optional<Refusal> ResolveNames(const FitProblem& problem, FitProblem& resolved) {
  // A lookup by name stops at the first match, so a doubled name would silently pick one of two
  // parameters; it is refused before any lookup.
  if (!problem.expression && problem.callable) {
    if (auto refusal = CheckCallableNames(*problem.callable)) return refusal;
  }
  const std::vector<std::string> names = ParameterNames(problem);
  if (!problem.named_start.empty()) {
    if (!problem.expression && !problem.callable) {
      return Refusal{"starting values by name need an expression or a callable model"};
    }
    if (auto refusal = ResolveStart(problem, names, resolved)) return refusal;
  }
  const std::vector<std::string> fixed_names =
      problem.named_start.empty() ? names : ParameterNames(resolved);
  for (const std::string& name : problem.fixed_names) {
    std::size_t k = 0;
    if (auto refusal = FindName(fixed_names, name, k)) {
      return Refusal{"fixed: " + refusal->message};
    }
    // Appended after the positions already given. A parameter fixed both by name and by position
    // is therefore listed twice, which CheckParameters refuses.
    resolved.fixed.push_back(static_cast<int>(k) + 1);
  }
  resolved.fixed_names.clear();
  for (const NamedBound& bound : problem.named_bounds) {
    std::size_t k = 0;
    if (auto refusal = FindName(fixed_names, bound.name, k)) {
      return Refusal{"bound: " + refusal->message};
    }
    // The ends are taken over untested; CheckBounds judges them together with the bounds given by
    // position.
    resolved.bounds.push_back({static_cast<int>(k) + 1, bound.lower, bound.upper});
  }
  resolved.named_bounds.clear();
  return std::nullopt;
}

}  // namespace tarnex::api
