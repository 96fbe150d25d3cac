// The command line of `tarnex`: the commands `fit` and `check` and their options.
#ifndef TARNEX_TOOLS_CLI_ARGUMENTS_H_
#define TARNEX_TOOLS_CLI_ARGUMENTS_H_

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnex/fit.h"

namespace cli {

inline constexpr int kExitConverged = 0;
inline constexpr int kExitNotConverged = 1;
inline constexpr int kExitUsage = 2;

struct FitCommand {
  std::vector<std::string> data_files;  // "-" is standard input
  tarnex::Model model = tarnex::Model::kLine;
  std::string formula;
  std::vector<double> start;
  std::vector<int> fixed;
  std::vector<tarnex::Bound> bounds;
  std::vector<std::string> columns;      // empty: 1, 2 and 3 when present
  bool json = false;
  std::string plot;                      // SVG file, empty for none
  int jobs = 0;                          // 0: one per core
  tarnex::FitOptions options;
};

struct CheckCommand {
  std::string text;
  std::vector<double> start;             // the probe point's parameters
  double x = 1.0;                        // and abscissa
};

struct Options {
  enum class Command { kFit, kCheck, kHelp } command = Command::kHelp;
  FitCommand fit;
  CheckCommand check;
  std::string help;                      // the text to show for kHelp
  bool progress = false;                 // a progress line on the error stream
};

// Parses the arguments after the program name. Writes one line to `err` and
// returns nothing when they are wrong.
std::optional<Options> ParseArguments(std::span<const std::string_view> args, std::ostream& err);

// "1,2.5,-3" into numbers; "what" names the option in the message.
std::optional<std::vector<double>> ParseNumberList(std::string_view text, std::string_view what,
                                                   std::string& message);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_ARGUMENTS_H_
