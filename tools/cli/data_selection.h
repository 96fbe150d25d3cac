// What the tool does with a data set once it is read: keeps the points inside
// the --range intervals and sets the sigmas that --weights asks for.
#ifndef TARNEX_TOOLS_CLI_DATA_SELECTION_H_
#define TARNEX_TOOLS_CLI_DATA_SELECTION_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/data_file.h"

namespace cli {

// x in [low, high]; an end left empty is infinite.
struct XRange {
  double low;
  double high;
};

enum class Weights {
  kDefault,  // the sigma column when the file has one, else unit
  kUnit,     // every sigma 1 (a sigma column is ignored)
  kPoisson,  // sigma = sqrt(y); a y <= 0 is refused
  kColumn,   // the sigma column, which must be there
};

// "LO:HI", either end may be empty; nothing when the text is no range.
std::optional<XRange> ParseRange(std::string_view text);

// Keeps the points with x in any of the ranges (all points when there are none).
// A message naming the file when none is left.
// x lies in one of the ranges.
bool Inside(double x, const std::vector<XRange>& ranges);

std::optional<std::string> KeepRanges(DataSet& data, const std::vector<XRange>& ranges,
                                      std::string_view file);

// Sets the sigmas and `word` to what the report calls them ("unit", "poisson",
// "column"). A message naming the file (and the line) when they cannot be had.
std::optional<std::string> ApplyWeights(DataSet& data, Weights weights, std::string_view file,
                                        std::string& word);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_DATA_SELECTION_H_
