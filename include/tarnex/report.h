// tarnex C++ API: the report of a fit, as text for people and as JSON for
// programs, the same for the tool and for every binding.
//
// FormatReport() gives the block that `tarnex fit` prints: status, model,
// columns, weights, points, degrees of freedom, iterations, chi-square, its
// p-value, R squared, how the errors and derivatives were obtained, the
// parameter table with the 95 % confidence intervals, the peaks of a Gaussian
// or Lorentzian sum and the correlation matrix. ResultJson() gives the same result as one JSON object. Both keep
// nothing between calls.
#ifndef TARNEX_REPORT_H_
#define TARNEX_REPORT_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnex/fit.h"

namespace tarnex {

// What the report says beside the result: where the data came from.
struct ReportContext {
  std::string file;                       // the report's title; JSON "file" unless empty
  std::vector<std::string> column_names;  // of x, y (and sigma); empty: no columns line
  std::string refusal;                    // why the data were not fitted (read errors and
                                          // the like); empty: the result's own message
  std::string weights;                    // "unit", "poisson" or "column"; empty: not said
  std::string expression;                 // the model expression as given, if the fit had one
};

// A result with its context, for several at once.
struct ReportedFit {
  FitResult result;
  ReportContext context;
};

std::string FormatReport(const FitResult& result, const ReportContext& context);

// One JSON object, two-space indented and ending in a newline. Numbers that are
// not finite are null; text that is not UTF-8 is mended, never refused.
std::string ResultJson(const FitResult& result, const ReportContext& context);

// One object for one fit, else an array of them in their order.
std::string ResultJson(std::span<const ReportedFit> fits);

// Adds to a result made with FitOptions::statistics false the intervals, R
// squared, the p-value and the peaks, bit for bit as Fit() computes them;
// problem is the one that was fitted. A refused result stays as it is.
void AddStatistics(const FitProblem& problem, FitResult& result);

// A short name for the way a fit ended ("converged", "damping_runaway", ...).
std::string_view TerminationKey(Termination termination);

}  // namespace tarnex

#endif  // TARNEX_REPORT_H_
