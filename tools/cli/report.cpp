// Text and JSON reports of a fit.
#include "cli/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace cli {
namespace {

using tarnex::FitResult;

// The format must hold exactly one conversion for a double, as nothing checks it at compile time.
// Text longer than 63 characters is cut, while the widest format used here gives 17.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Pads the label to 20 columns so that the values line up: "degrees of freedom" has 18 characters
// and gets two blanks. A label of 20 characters or more still gets one blank, so it never runs
// into its value.
std::string Field(const std::string& label, const std::string& value) {
  std::string line = "  " + label;
  line.append(label.size() < 20 ? 20 - label.size() : 1, ' ');
  return line + value + "\n";
}

// Builds the line from the general to the particular: the reason, then the code with its meaning,
// then the message. A code of 0 means there is none to show, so with code 3 and no message the
// line ends in "; code 3, " and the meaning.
std::string Status(const FitResult& result) {
  if (result.converged()) return "converged: " + std::string(TerminationText(result.termination));
  std::string status = "NOT CONVERGED: ";
  // The same word that TerminationKey gives for this end; the other failures show only their text.
  if (result.termination == tarnex::Termination::kNonFinite) status += "non_finite: ";
  status += std::string(TerminationText(result.termination));
  if (result.error_code != 0) {
    status += "; code " + std::to_string(result.error_code) + ", " + result.error_meaning;
  }
  if (!result.message.empty()) status += "; " + result.message;
  return status;
}

// Parameters are stored from 0 but named from 1, so index 0 gives "p[1]".
std::string ParameterName(std::size_t index) { return "p[" + std::to_string(index + 1) + "]"; }

std::string ErrorsLine(const FitResult& result) {
  if (result.error_scaling == tarnex::ErrorScaling::kResiduals) {
    return std::string("scaled by the square root of the reduced chi-square") +
           (result.unit_sigmas ? " (no sigmas given)" : "");
  }
  return result.unit_sigmas ? "from unit sigmas, unscaled" : "from the sigmas, unscaled";
}

// The null pointer becomes a JSON null, so the key stays present for a parameter that is at
// neither bound.
nlohmann::json AtBoundKey(tarnex::AtBound at) {
  if (at == tarnex::AtBound::kLower) return "lower";
  if (at == tarnex::AtBound::kUpper) return "upper";
  return nullptr;
}

// The model is tested first because the derivatives setting is reported only for a formula. This
// tests for kAccurate and DerivativesLine for kLibrary, so a further enumerator would need a
// branch in both.
std::string DerivativesKey(const FitResult& result) {
  if (result.model != tarnex::Model::kFormula) return "analytic";
  return result.derivatives == tarnex::Derivatives::kAccurate ? "richardson" : "forward_difference";
}

std::string DerivativesLine(const FitResult& result) {
  if (result.model != tarnex::Model::kFormula) return "analytic (built-in model)";
  if (result.derivatives == tarnex::Derivatives::kLibrary) {
    return "forward differences (the library's closing call)";
  }
  return std::string("Richardson-extrapolated central differences") +
         (result.polished ? ", parameters polished with them" : "");
}

// Names are padded to 10 columns, so the values after p[1] and p[10] start at the same place.
void AppendParameters(const FitResult& result, std::string& text) {
  text += "\n  parameter            value   std. error\n";
  for (std::size_t k = 0; k < result.parameters.size(); ++k) {
    const tarnex::FittedParameter& parameter = result.parameters[k];
    std::string line = "  " + ParameterName(k);
    line.append(line.size() < 10 ? 10 - line.size() : 1, ' ');
    line += Format("%17.10g", parameter.value);
    // Both branches are 13 characters wide, which keeps the bound remarks that follow in one
    // column.
    line += parameter.fixed ? "        fixed" : Format("  %11.4g", parameter.error);
    if (parameter.at_bound == tarnex::AtBound::kLower) line += "  at its lower bound";
    if (parameter.at_bound == tarnex::AtBound::kUpper) line += "  at its upper bound";
    text += line + "\n";
  }
}

// Prints the lower triangle with its diagonal, since the upper half would only mirror it. A single
// parameter has nothing to correlate with and gets no table.
void AppendCorrelation(const FitResult& result, std::string& text) {
  const std::size_t n = result.parameters.size();
  if (n < 2) return;
  text += "\n  correlation\n        ";
  for (std::size_t j = 0; j < n; ++j) {
    const std::string name = ParameterName(j);
    // Right-aligns each name in 7 columns, the width of "%7.3f" and of the dash below: "p[1]" gets
    // three blanks, "p[10]" two.
    text += std::string(name.size() < 7 ? 7 - name.size() : 1, ' ') + name;
  }
  text += "\n";
  for (std::size_t i = 0; i < n; ++i) {
    std::string line = "  " + ParameterName(i);
    line.append(line.size() < 8 ? 8 - line.size() : 1, ' ');
    for (std::size_t j = 0; j <= i; ++j) {
      // Correlation counts rows and columns from 1, unlike the loops here. It may give NaN, which
      // prints as a dash.
      const double c = result.Correlation(static_cast<int>(i) + 1, static_cast<int>(j) + 1);
      line += std::isnan(c) ? std::string("      -") : Format("%7.3f", c);
    }
    text += line + "\n";
  }
}

// JSON has no way to write NaN or infinity, so such a value becomes null, and readers must expect
// null in place of a number.
nlohmann::json Number(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Turns a flat row-by-row array into nested rows: with n = 3, row 1 and column 2 (from 0) come
// from values[5]. The vector must hold at least n * n numbers, because the index is not checked.
nlohmann::json Matrix(const std::vector<double>& values, std::size_t n) {
  nlohmann::json rows = nlohmann::json::array();
  for (std::size_t i = 0; i < n; ++i) {
    nlohmann::json row = nlohmann::json::array();
    for (std::size_t j = 0; j < n; ++j) row.push_back(Number(values[i * n + j]));
    rows.push_back(row);
  }
  return rows;
}

// The object has two shapes. A refused input gives only the file, the outcome and the error, so a
// reader must look at "termination" before it expects parameters or chi-square.
nlohmann::json OutcomeJson(const FileOutcome& outcome) {
  nlohmann::json object;
  object["file"] = outcome.file;
  // The empty result is tested first, as only then may the termination be read. A result that
  // exists but was refused as invalid takes the same branch.
  if (!outcome.result || outcome.result->termination == tarnex::Termination::kInvalidInput) {
    object["converged"] = false;
    object["termination"] = "invalid_input";
    object["error"] = outcome.error;
    if (outcome.result && outcome.result->error_code != 0) {
      object["error_code"] = outcome.result->error_code;
      object["error_meaning"] = outcome.result->error_meaning;
    }
    return object;
  }
  const FitResult& result = *outcome.result;
  // Fixed parameters count in n too, so both matrices below have a row and a column for them.
  const std::size_t n = result.parameters.size();
  object["model"] = std::string(tarnex::ModelName(result.model));
  object["model_number"] = static_cast<int>(result.model);
  if (result.model == tarnex::Model::kFormula) object["formula"] = result.formula;
  object["points"] = result.points;
  object["dof"] = result.dof;
  object["driver"] = std::string(tarnex::DriverName(result.driver));
  object["iterations"] = result.iterations;
  object["converged"] = result.converged();
  object["termination"] = TerminationKey(result.termination);
  object["termination_text"] = std::string(tarnex::TerminationText(result.termination));
  if (!result.message.empty()) object["message"] = result.message;
  object["error_code"] = result.error_code;
  if (result.error_code != 0) object["error_meaning"] = result.error_meaning;
  object["chi_square"] = Number(result.chi_square);
  object["reduced_chi_square"] = Number(result.reduced_chi_square);
  object["error_scaling"] =
      result.error_scaling == tarnex::ErrorScaling::kResiduals ? "residuals" : "sigmas";
  object["unit_sigmas"] = result.unit_sigmas;
  object["derivatives"] = DerivativesKey(result);
  object["polished"] = result.polished;
  nlohmann::json parameters = nlohmann::json::array();
  for (std::size_t k = 0; k < n; ++k) {
    // Each inner pair starts with a string, which makes the library build an object and not an
    // array. The index counts from 1, to match the p[k] of the text report.
    parameters.push_back({{"index", k + 1},
                          {"value", Number(result.parameters[k].value)},
                          {"error", Number(result.parameters[k].error)},
                          {"fixed", result.parameters[k].fixed},
                          {"at_bound", AtBoundKey(result.parameters[k].at_bound)}});
  }
  object["parameters"] = parameters;
  object["covariance"] = Matrix(result.covariance, n);
  object["correlation"] = Matrix(result.correlation, n);
  // Notes, like the message above, are left out when empty, so a reader must not rely on the key.
  if (!result.notes.empty()) object["notes"] = result.notes;
  return object;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new enumerator lacks a key. The last
// return serves values outside the enumeration. These words go into the JSON output, so changing
// one breaks programs that read it.
std::string TerminationKey(tarnex::Termination termination) {
  switch (termination) {
    case tarnex::Termination::kConverged: return "converged";
    case tarnex::Termination::kDampingRunaway: return "damping_runaway";
    case tarnex::Termination::kIterationLimit: return "iteration_limit";
    case tarnex::Termination::kModelError: return "model_error";
    case tarnex::Termination::kInvalidInput: return "invalid_input";
    case tarnex::Termination::kNonFinite: return "non_finite";
  }
  return "unknown";
}

std::string FormatReport(const FileOutcome& outcome) {
  std::string text = "tarnex fit of " + outcome.file + "\n";
  // The same test as in OutcomeJson, so both formats agree on which files count as not fitted.
  if (!outcome.result || outcome.result->termination == tarnex::Termination::kInvalidInput) {
    return text + Field("status", "not fitted: " + outcome.error);
  }
  const FitResult& result = *outcome.result;
  std::size_t fixed = 0;
  // Adding a bool counts 1 for each fixed parameter.
  for (const tarnex::FittedParameter& parameter : result.parameters) fixed += parameter.fixed;
  std::string model = std::string(tarnex::ModelName(result.model)) + " (" +
                      std::string(tarnex::ModelDescription(result.model)) + "), " +
                      std::to_string(result.parameters.size()) +
                      (result.parameters.size() == 1 ? " parameter" : " parameters");
  if (fixed > 0) model += ", " + std::to_string(fixed) + " fixed";
  text += Field("status", Status(result));
  text += Field("model", model);
  if (result.model == tarnex::Model::kFormula) text += Field("formula", result.formula);
  // Names are shown only when both x and y have one, and sigma only when there are exactly three.
  if (outcome.column_names.size() >= 2) {
    std::string columns = "x = " + outcome.column_names[0] + ", y = " + outcome.column_names[1];
    if (outcome.column_names.size() == 3) columns += ", sigma = " + outcome.column_names[2];
    text += Field("columns", columns);
  }
  text += Field("points", std::to_string(result.points));
  text += Field("degrees of freedom", std::to_string(result.dof));
  text += Field("iterations", std::to_string(result.iterations) +
                                  (result.model_errors > 0
                                       ? " (" + std::to_string(result.model_errors) +
                                             " trial steps where the model failed)"
                                       : ""));
  text += Field("chi-square", Format("%.10g", result.chi_square));
  text += Field("reduced chi-square", Format("%.10g", result.reduced_chi_square));
  text += Field("errors", ErrorsLine(result));
  text += Field("derivatives", DerivativesLine(result));
  for (const std::string& note : result.notes) text += Field("note", note);
  AppendParameters(result, text);
  AppendCorrelation(result, text);
  return text;
}

std::string FormatJson(const std::vector<FileOutcome>& outcomes) {
  // Text from the user (file names, formulas) need not be UTF-8.
  constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
  // A single outcome is written as a bare object; none at all gives an empty array. With the
  // replace handler a broken byte becomes U+FFFD, where the default handler would throw.
  if (outcomes.size() == 1) return OutcomeJson(outcomes.front()).dump(2, ' ', false, kReplace) + "\n";
  nlohmann::json array = nlohmann::json::array();
  for (const FileOutcome& outcome : outcomes) array.push_back(OutcomeJson(outcome));
  return array.dump(2, ' ', false, kReplace) + "\n";
}

}  // namespace cli
