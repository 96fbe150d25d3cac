// The report of a fit, as text for people and as JSON for programs.
#ifndef TARNEX_TOOLS_CLI_REPORT_H_
#define TARNEX_TOOLS_CLI_REPORT_H_

#include <optional>
#include <string>
#include <vector>

#include "tarnex/fit.h"

namespace cli {

struct FileOutcome {
  std::string file;
  std::optional<tarnex::FitResult> result;  // nothing when the file was not fitted
  std::string error;                        // why not, or why the input was refused
  std::vector<std::string> column_names;    // of x, y (and sigma)
  std::string expression;                   // the model expression as given, if any
};

// Model, formula, points, degrees of freedom, iterations and why the fit
// stopped, chi-square, the parameter table and the correlation matrix.
std::string FormatReport(const FileOutcome& outcome);

// One JSON object for one file, an array of them for several.
std::string FormatJson(const std::vector<FileOutcome>& outcomes);

// A short name for the way a fit ended ("converged", "damping_runaway", ...).
std::string TerminationKey(tarnex::Termination termination);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_REPORT_H_
