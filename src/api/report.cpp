// The text and JSON reports of a fit. Keeps nothing between calls.
#include "tarnex/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

namespace tarnex {
namespace {

// The format must consume exactly one double, and text past 63 characters is cut off by snprintf.
// That is why a line with two numbers, such as an interval, is built from two calls.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Pads the label to 20 characters after a two-space indent, so values line up: "degrees of
// freedom" has 18 characters and gets two spaces. A label of 20 or more still gets one space,
// which keeps it apart from its value.
std::string Field(const std::string& label, const std::string& value) {
  std::string line = "  " + label;
  line.append(label.size() < 20 ? 20 - label.size() : 1, ' ');
  return line + value + "\n";
}

// AssembleRefusal fills in just the point, code, meaning and message, so both reports test this
// before they read parameters, statistics or matrices.
bool Refused(const FitResult& result) { return result.termination == Termination::kInvalidInput; }

// The caller's own wording wins over the message in the result; the text and the JSON report both
// take it from here.
std::string RefusalText(const FitResult& result, const ReportContext& context) {
  return context.refusal.empty() ? result.message : context.refusal;
}

// Joins whatever is known about a failure, as in "NOT CONVERGED: <text>; code 5, <meaning>;
// <message>", leaving out the code part when it is 0 and the message when it is empty. A converged
// fit shows no message here, although ObjectJson writes one whenever it is set.
std::string Status(const FitResult& result) {
  if (result.converged()) return "converged: " + std::string(TerminationText(result.termination));
  std::string status = "NOT CONVERGED: ";
  if (result.termination == Termination::kNonFinite) status += "non_finite: ";
  status += std::string(TerminationText(result.termination));
  if (result.error_code != 0) {
    status += "; code " + std::to_string(result.error_code) + ", " + result.error_meaning;
  }
  if (!result.message.empty()) status += "; " + result.message;
  return status;
}

// Takes an index from 0 but numbers unnamed parameters from 1, so index 0 without a name reads
// "p1". Both reports and the width calculation go through here, which keeps names and columns
// consistent.
std::string ParameterName(const FitResult& result, std::size_t index) {
  const std::string& name = result.parameters[index].name;
  return name.empty() ? "p" + std::to_string(index + 1) : name;
}

std::size_t NameWidth(const FitResult& result) {
  // Starting at the length of the heading keeps the heading inside the column when all names are
  // short. Lengths are bytes, so a name with multi-byte UTF-8 characters counts wider than it
  // looks.
  std::size_t width = 9;  // "parameter"
  for (std::size_t k = 0; k < result.parameters.size(); ++k) {
    width = std::max(width, ParameterName(result, k).size());
  }
  return width;
}

// Adds at least one space, so neighbouring cells never run together: "1" at width 6 gets five
// spaces, while text of 30 characters at width 24 gets one and pushes the rest of its row right.
std::string Padded(std::string text, std::size_t width) {
  text.append(text.size() < width ? width - text.size() : 1, ' ');
  return text;
}

// Expects kAuto to be resolved already, as SetErrorScaling does; any value other than kResiduals
// is worded as unscaled.
std::string ErrorsLine(const FitResult& result) {
  if (result.error_scaling == ErrorScaling::kResiduals) {
    return std::string("scaled by the square root of the reduced chi-square") +
           (result.unit_sigmas ? " (no sigmas given)" : "");
  }
  return result.unit_sigmas ? "from unit sigmas, unscaled" : "from the sigmas, unscaled";
}

// The model was an expression or a callable, whatever FitResult::model says.
bool PointModel(const FitResult& result) {
  return !result.expression.empty() || result.callable;
}

// The option's word of the derivatives that gave the covariance; those of a
// built-in model are analytic.
std::string DerivativesKey(const FitResult& result) {
  // A built-in model set to kRichardson gives "analytic", but one set to kExact still gives
  // "exact". "analytic" is not in the option's word table, so DerivativesFromName does not read it
  // back.
  if (result.derivatives != Derivatives::kExact && result.model != Model::kFormula &&
      !PointModel(result)) {
    return "analytic";
  }
  return std::string(DerivativesName(result.derivatives));
}

std::string DerivativesLine(const FitResult& result) {
  // An expression or a callable can carry kFormula in model, so the model number alone does not
  // show that the fit used a formula.
  const bool formula = result.model == Model::kFormula && !PointModel(result);
  if (result.derivatives == Derivatives::kExact) {
    if (result.callable) return "exact (the callable's gradient)";
    if (!formula) return "exact (compiled expression)";
    return std::string("exact (the formula's program, differentiated)") +
           (result.polished ? ", parameters polished with them" : "");
  }
  // Has to come before the kLibrary test, or a built-in model with that option would be reported
  // as using forward differences.
  if (result.model != Model::kFormula && !PointModel(result)) return "analytic (built-in model)";
  if (result.derivatives == Derivatives::kLibrary) {
    return "forward differences (the library's closing call)";
  }
  return std::string("Richardson-extrapolated central differences") +
         (result.polished ? ", parameters polished with them" : "");
}

// Builds, for example, "expression, 3 parameters, 1 fixed". The kind is chosen in the same order
// as in ObjectJson: expression, then callable, then the model's name, with its description in
// brackets only if that differs from the name.
std::string ModelLine(const FitResult& result, const ReportContext& context) {
  std::size_t fixed = 0;
  // Each bool adds 0 or 1, so the sum is the number of fixed parameters.
  for (const FittedParameter& parameter : result.parameters) fixed += parameter.fixed;
  const std::string name(ModelName(result.model));
  const std::string description(ModelDescription(result.model));
  std::string model = (!context.expression.empty() || !result.expression.empty()
                           ? std::string("expression")
                       : result.callable ? std::string("callable")
                                         : name + (description != name ? " (" + description + ")" : "")) +
                      ", " +
                      std::to_string(result.parameters.size()) +
                      (result.parameters.size() == 1 ? " parameter" : " parameters");
  if (fixed > 0) model += ", " + std::to_string(fixed) + " fixed";
  return model;
}

// Needs at least two names, which FormatReport checks before calling. Sigma is shown only when
// there are exactly three.
std::string ColumnsLine(const std::vector<std::string>& names) {
  std::string columns = "x = " + names[0] + ", y = " + names[1];
  if (names.size() == 3) columns += ", sigma = " + names[2];
  return columns;
}

// A word without an explanation here is passed through unchanged, so a new weighting still shows
// up in the report.
std::string WeightsLine(const std::string& weights) {
  if (weights == "poisson") return "poisson (sigma = sqrt(y))";
  if (weights == "column") return "column (the sigma column)";
  if (weights == "unit") return "unit (every sigma 1)";
  return weights;
}

// One failed trial step in 12 iterations reads "12 (1 trial step where the model failed)"; with
// none, the number stands alone.
std::string IterationsLine(const FitResult& result) {
  return std::to_string(result.iterations) +
         (result.model_errors > 0
              ? " (" + std::to_string(result.model_errors) +
                    (result.model_errors == 1 ? " trial step" : " trial steps") +
                    " where the model failed)"
              : "");
}

std::string Interval(const FittedParameter& parameter) {
  // Tested before the NaN case because SetStatisticsForPapers gives fixed parameters NaN ends too,
  // and their row would otherwise read "fixed" followed by a dash.
  if (parameter.fixed) return "";
  // The low end is enough to test: without degrees of freedom both ends are set to NaN together.
  if (std::isnan(parameter.ci95_low)) return "  -";
  return Format("  [%.7g, ", parameter.ci95_low) + Format("%.7g]", parameter.ci95_high);
}

// Returns null when the parameter is on neither bound, so the key is present for each parameter.
nlohmann::json AtBoundKey(AtBound at) {
  if (at == AtBound::kLower) return "lower";
  if (at == AtBound::kUpper) return "upper";
  return nullptr;
}

void AppendParameters(const FitResult& result, std::string& text) {
  // The extra column leaves a space after the longest name. Without it Padded would add that space
  // itself, and only that row would shift by one.
  const std::size_t width = NameWidth(result) + 1;
  // The heading's widths must match the cells below: 17 characters up to the end of "value" for
  // %17.10g, then 13 for the error, which is two spaces plus %11.4g or the padded word "fixed".
  text += "\n  " + Padded("parameter", width) + "            value   std. error" +
          "  95 % confidence interval\n";
  for (std::size_t k = 0; k < result.parameters.size(); ++k) {
    const FittedParameter& parameter = result.parameters[k];
    std::string line = "  " + Padded(ParameterName(result, k), width);
    line += Format("%17.10g", parameter.value);
    line += parameter.fixed ? "        fixed" : Format("  %11.4g", parameter.error);
    line += Interval(parameter);
    if (parameter.at_bound == AtBound::kLower) line += "  at its lower bound";
    if (parameter.at_bound == AtBound::kUpper) line += "  at its upper bound";
    text += line + "\n";
  }
}

// The usual result fits in 24 characters, but -1.234567e-100 +- 1.23e-100 takes 27, so Padded adds
// a single space and the later cells of that row move right.
std::string WithError(const DerivedValue& derived) {
  return Padded(Format("%.7g", derived.value) + Format(" +- %.3g", derived.error), 24);
}

void AppendPeaks(const FitResult& result, std::string& text) {
  if (result.peaks.empty()) return;
  text += "\n  peak  " + Padded("center", 24) + Padded("height", 24) + Padded("fwhm", 24) +
          "area\n";
  for (std::size_t k = 0; k < result.peaks.size(); ++k) {
    const Peak& peak = result.peaks[k];
    // The number is padded to 6 to sit under "peak" and its two spaces. The last cell is padded
    // like the others, so its trailing blanks are stripped afterwards; the peak number ensures
    // that the line does not become empty.
    std::string line = "  " + Padded(std::to_string(k + 1), 6) + WithError(peak.center) +
                       WithError(peak.height) + WithError(peak.fwhm) + WithError(peak.area);
    while (line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
}

// Prints the lower triangle with its diagonal, since the matrix is symmetric, and nothing for a
// single parameter, whose correlation could only be with itself.
void AppendCorrelation(const FitResult& result, std::string& text) {
  const std::size_t n = result.parameters.size();
  if (n < 2) return;
  const std::size_t width = NameWidth(result) + 1;
  // Seven leaves room for "-1.000" and a space, and longer names widen all columns alike. The
  // padding below is an unsigned subtraction, so a column must never be narrower than its cell or
  // name.
  std::size_t column = 7;
  for (std::size_t j = 0; j < n; ++j) column = std::max(column, ParameterName(result, j).size() + 1);
  text += "\n  correlation\n  " + std::string(width, ' ');
  for (std::size_t j = 0; j < n; ++j) {
    const std::string name = ParameterName(result, j);
    text += std::string(column - name.size(), ' ') + name;
  }
  text += "\n";
  for (std::size_t i = 0; i < n; ++i) {
    std::string line = "  " + Padded(ParameterName(result, i), width);
    for (std::size_t j = 0; j <= i; ++j) {
      // Correlation counts rows and columns from 1, unlike these loops. It holds NaN for fixed
      // parameters, which is printed as a dash.
      const double c = result.Correlation(static_cast<int>(i) + 1, static_cast<int>(j) + 1);
      const std::string cell = std::isnan(c) ? std::string("-") : Format("%.3f", c);
      line += std::string(column - cell.size(), ' ') + cell;
    }
    text += line + "\n";
  }
}

// JSON has no NaN or infinity, so both become null, and readers must expect null wherever a number
// comes through here.
nlohmann::json Number(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Expects n * n values row by row, the layout SetCovariance and SetCorrelation fill: with n = 3,
// row 1 and column 2 counted from 0 are at 1 * 3 + 2 = 5.
nlohmann::json Matrix(const std::vector<double>& values, std::size_t n) {
  nlohmann::json rows = nlohmann::json::array();
  for (std::size_t i = 0; i < n; ++i) {
    nlohmann::json row = nlohmann::json::array();
    for (std::size_t j = 0; j < n; ++j) row.push_back(Number(values[i * n + j]));
    rows.push_back(row);
  }
  return rows;
}

// Adds to the object it is given, so a file name written earlier stays. The termination word is
// spelled out here and must match TerminationKey.
nlohmann::json RefusalJson(const FitResult& result, const ReportContext& context,
                           nlohmann::json object) {
  object["converged"] = false;
  object["termination"] = "invalid_input";
  object["error"] = RefusalText(result, context);
  if (result.error_code != 0) {
    object["error_code"] = result.error_code;
    object["error_meaning"] = result.error_meaning;
  }
  return object;
}

nlohmann::json ParametersJson(const FitResult& result) {
  nlohmann::json parameters = nlohmann::json::array();
  for (std::size_t k = 0; k < result.parameters.size(); ++k) {
    const FittedParameter& parameter = result.parameters[k];
    // Both ends must be finite, so "ci95" is either a pair of numbers or null, never a pair with
    // one end missing.
    const bool interval = std::isfinite(parameter.ci95_low) && std::isfinite(parameter.ci95_high);
    // The library reads this nested list as an object only while each entry is a pair that starts
    // with a string; any other entry would turn the whole list into an array.
    parameters.push_back({{"index", k + 1},
                          {"name", ParameterName(result, k)},
                          {"value", Number(parameter.value)},
                          {"error", Number(parameter.error)},
                          {"fixed", parameter.fixed},
                          {"ci95", interval ? nlohmann::json::array({parameter.ci95_low,
                                                                     parameter.ci95_high})
                                            : nlohmann::json(nullptr)},
                          {"at_bound", AtBoundKey(parameter.at_bound)}});
  }
  return parameters;
}

nlohmann::json PeaksJson(const FitResult& result) {
  nlohmann::json peaks = nlohmann::json::array();
  for (const Peak& peak : result.peaks) {
    nlohmann::json object;
    // Pointers into the current peak let one loop write each quantity under two keys, such as
    // "center" and "center_error".
    const std::pair<const char*, const DerivedValue*> values[] = {
        {"center", &peak.center}, {"height", &peak.height}, {"fwhm", &peak.fwhm}, {"area", &peak.area}};
    for (const auto& [key, derived] : values) {
      object[key] = Number(derived->value);
      object[std::string(key) + "_error"] = Number(derived->error);
    }
    peaks.push_back(object);
  }
  return peaks;
}

nlohmann::json ObjectJson(const FitResult& result, const ReportContext& context) {
  nlohmann::json object;
  if (!context.file.empty()) object["file"] = context.file;
  // Returns before the parameters and matrices are touched; the file name, already set, goes along
  // with the moved object.
  if (Refused(result)) return RefusalJson(result, context, std::move(object));
  const std::size_t n = result.parameters.size();
  // Either source marks an expression. "expression" holds the text as the caller gave it,
  // "reading" the form the fit reports for it.
  if (!context.expression.empty() || !result.expression.empty()) {
    object["model"] = "expression";
    if (!context.expression.empty()) object["expression"] = context.expression;
    object["reading"] = result.expression;
  } else if (result.callable) {
    object["model"] = "callable";
  } else {
    object["model"] = std::string(ModelName(result.model));
    object["model_number"] = static_cast<int>(result.model);
    if (result.model == Model::kFormula) object["formula"] = result.formula;
  }
  object["points"] = result.points;
  object["dof"] = result.dof;
  object["driver"] = std::string(DriverName(result.driver));
  object["iterations"] = result.iterations;
  object["converged"] = result.converged();
  object["termination"] = std::string(TerminationKey(result.termination));
  object["termination_text"] = std::string(TerminationText(result.termination));
  if (!result.message.empty()) object["message"] = result.message;
  object["error_code"] = result.error_code;
  if (result.error_code != 0) object["error_meaning"] = result.error_meaning;
  object["chi_square"] = Number(result.chi_square);
  object["reduced_chi_square"] = Number(result.reduced_chi_square);
  object["r_squared"] = Number(result.r_squared);
  object["p_value"] = Number(result.p_value);
  if (context.column_names.size() >= 2) {
    nlohmann::json columns = {{"x", context.column_names[0]}, {"y", context.column_names[1]}};
    if (context.column_names.size() == 3) columns["sigma"] = context.column_names[2];
    object["columns"] = std::move(columns);
  }
  if (!context.weights.empty()) object["weights"] = context.weights;
  if (!result.peaks.empty()) object["peaks"] = PeaksJson(result);
  // By now kAuto has been replaced by SetErrorScaling, so two words suffice.
  object["error_scaling"] = result.error_scaling == ErrorScaling::kResiduals ? "residuals" : "sigmas";
  object["unit_sigmas"] = result.unit_sigmas;
  object["derivatives"] = DerivativesKey(result);
  object["polished"] = result.polished;
  object["parameters"] = ParametersJson(result);
  // The covariance appears only in the JSON; the text report shows the standard errors and the
  // correlation instead.
  object["covariance"] = Matrix(result.covariance, n);
  object["correlation"] = Matrix(result.correlation, n);
  if (!result.notes.empty()) object["notes"] = result.notes;
  return object;
}

// Text from the user (file names, formulas) need not be UTF-8.
std::string Dump(const nlohmann::json& json) {
  // Indents by two and leaves UTF-8 unescaped. The replace handler writes U+FFFD for invalid
  // bytes, where the default handler would throw and lose the whole report.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

// These words are part of the JSON output, so changing one changes what its readers see. The
// return after the switch covers a value outside the listed ones.
std::string_view TerminationKey(Termination termination) {
  switch (termination) {
    case Termination::kConverged: return "converged";
    case Termination::kDampingRunaway: return "damping_runaway";
    case Termination::kIterationLimit: return "iteration_limit";
    case Termination::kModelError: return "model_error";
    case Termination::kInvalidInput: return "invalid_input";
    case Termination::kNonFinite: return "non_finite";
  }
  return "unknown";
}

std::string FormatReport(const FitResult& result, const ReportContext& context) {
  std::string text = "tarnex fit" + (context.file.empty() ? "" : " of " + context.file) + "\n";
  if (Refused(result)) return text + Field("status", "not fitted: " + RefusalText(result, context));
  text += Field("status", Status(result));
  text += Field("model", ModelLine(result, context));
  // Shows the expression as given and as read when the caller supplied it, otherwise just the
  // reading. A formula is shown only if no callable was used, because the model number does not
  // settle that.
  if (!context.expression.empty()) {
    text += Field("expression", context.expression);
    text += Field("reads as", result.expression);
  } else if (!result.expression.empty()) {
    text += Field("reads as", result.expression);
  } else if (result.model == Model::kFormula && !result.callable) {
    text += Field("formula", result.formula);
  }
  if (context.column_names.size() >= 2) text += Field("columns", ColumnsLine(context.column_names));
  if (!context.weights.empty()) text += Field("weights", WeightsLine(context.weights));
  text += Field("points", std::to_string(result.points));
  text += Field("degrees of freedom", std::to_string(result.dof));
  text += Field("iterations", IterationsLine(result));
  text += Field("chi-square", Format("%.10g", result.chi_square));
  text += Field("reduced chi-square", Format("%.10g", result.reduced_chi_square));
  // With unit sigmas the p-value is set to NaN, so the text leaves the line out while the JSON
  // keeps the key with null.
  if (!result.unit_sigmas) {
    text += Field("p-value", Format("%.6g", result.p_value) +
                                 " (probability of a chi-square at least this large)");
  }
  text += Field("R-squared", Format("%.10g", result.r_squared) + " (unweighted)");
  text += Field("errors", ErrorsLine(result));
  text += Field("derivatives", DerivativesLine(result));
  for (const std::string& note : result.notes) text += Field("note", note);
  AppendParameters(result, text);
  AppendPeaks(result, text);
  AppendCorrelation(result, text);
  return text;
}

std::string ResultJson(const FitResult& result, const ReportContext& context) {
  return Dump(ObjectJson(result, context));
}

std::string ResultJson(std::span<const ReportedFit> fits) {
  // A single fit is written as a bare object and any other count as an array, so no fits give "[]"
  // and two give an array of two. Readers have to handle both shapes.
  if (fits.size() == 1) return ResultJson(fits.front().result, fits.front().context);
  nlohmann::json array = nlohmann::json::array();
  for (const ReportedFit& fit : fits) array.push_back(ObjectJson(fit.result, fit.context));
  return Dump(array);
}

}  // namespace tarnex
