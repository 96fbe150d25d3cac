// The command line of `tarnex`: the commands `fit` and `check` and their options.
#ifndef TARNEX_TOOLS_CLI_ARGUMENTS_H_
#define TARNEX_TOOLS_CLI_ARGUMENTS_H_

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/data_selection.h"
#include "tarnex/fit.h"

namespace cli {

inline constexpr int kExitConverged = 0;
inline constexpr int kExitNotConverged = 1;
inline constexpr int kExitUsage = 2;

struct FitCommand {
  std::vector<std::string> data_files;  // "-" is standard input
  tarnex::Model model = tarnex::Model::kLine;
  std::string formula;
  std::string expression;                // a --model that is no built-in model's name
  std::vector<double> start;             // by position, or
  std::vector<tarnex::NamedValue> named_start;  // by name
  std::vector<int> fixed;
  std::vector<std::string> fixed_names;
  std::vector<tarnex::Bound> bounds;
  std::vector<tarnex::NamedBound> named_bounds;  // an expression's, by name
  std::vector<std::string> columns;      // empty: 1, 2 and 3 when present
  std::size_t skip = 0;                  // lines passed over at the top of each file
  std::vector<XRange> ranges;            // points kept: x in any of them; empty: all
  Weights weights = Weights::kDefault;
  bool json = false;
  std::string plot;                      // SVG, PNG or PDF file, empty for none
  std::string curve;                     // CSV file of the fitted curve, empty for none
  int curve_points = 0;                  // rows of the curve alone after the points
  int jobs = 0;                          // 0: one per core
  bool verbose = false;                  // a line per engine call on the error stream
  tarnex::FitOptions options;
};

struct CheckCommand {
  std::string text;
  bool formula = false;                  // text is a formula of the library's language
  std::vector<double> start;             // the probe point's parameters, by position
  std::vector<tarnex::NamedValue> named_start;  // or by name (expressions)
  double x = 1.0;                        // and abscissa
  std::vector<std::string> variables;    // data columns an expression may name
  bool json = false;
};

struct Options {
  enum class Command { kFit, kCheck, kHelp } command = Command::kHelp;
  FitCommand fit;
  CheckCommand check;
  std::string help;                      // the text to show for kHelp (help, version)
  bool progress = false;                 // a progress line on the error stream
};

// Parses the arguments after the program name. Writes one line to `err` and
// returns nothing when they are wrong.
std::optional<Options> ParseArguments(std::span<const std::string_view> args, std::ostream& err);

// "1,2.5,-3" or "a=1,b=2.5": every value by position or every value by name.
bool ParseStartList(std::string_view text, std::string_view what, std::vector<double>& start,
                    std::vector<tarnex::NamedValue>& named, std::string& message);

// "k", "p[k]", "p(k)" or "pk" in any letter case: the parameter number k.
std::optional<int> ParameterNumber(std::string_view name);

// "1,2.5,-3" into numbers; "what" names the option in the message.
std::optional<std::vector<double>> ParseNumberList(std::string_view text, std::string_view what,
                                                   std::string& message);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_ARGUMENTS_H_
