// Ranges of x and the weights of a data set read from a file.
#include "cli/data_selection.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace cli {
namespace {

// Narrows a DataSet in place before it is fitted. ParseRange turns option text into an interval,
// Inside tests one abscissa against a list of them, KeepRanges rebuilds the set from the rows that
// pass, and ApplyWeights settles sigma and the column names that go with it. KeepRanges and
// ApplyWeights return nothing on success and a message on refusal. The per-row vectors must stay
// parallel: x, y, lines, sigma when present, and each table column.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::string FormatNumber(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

}  // namespace

std::optional<XRange> ParseRange(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  // Infinite ends stand unless text replaces them: "2:" gives [2, inf] and ":" the whole line. NaN
  // is refused because comparisons with it are false, so the low > high test would miss it.
  XRange range{-kInfinity, kInfinity};
  const std::string_view low = text.substr(0, colon);
  const std::string_view high = text.substr(colon + 1);
  if (!low.empty() && (!ParseNumber(low, range.low) || std::isnan(range.low))) return std::nullopt;
  if (!high.empty() && (!ParseNumber(high, range.high) || std::isnan(range.high))) {
    return std::nullopt;
  }
  if (range.low > range.high) return std::nullopt;
  return range;
}

bool Inside(double x, const std::vector<XRange>& ranges) {
  for (const XRange& range : ranges) {
    if (x >= range.low && x <= range.high) return true;
  }
  return false;
}

std::optional<std::string> KeepRanges(DataSet& data, const std::vector<XRange>& ranges,
                                      std::string_view file) {
  if (ranges.empty()) return std::nullopt;
  DataSet kept;
  kept.names = data.names;
  kept.header = data.header;
  kept.table.resize(data.table.size());
  for (std::size_t i = 0; i < data.x.size(); ++i) {
    if (!Inside(data.x[i], ranges)) continue;
    kept.x.push_back(data.x[i]);
    kept.y.push_back(data.y[i]);
    if (!data.sigma.empty()) kept.sigma.push_back(data.sigma[i]);
    kept.lines.push_back(data.lines[i]);
    for (std::size_t c = 0; c < data.table.size(); ++c) kept.table[c].push_back(data.table[c][i]);
  }
  // data is untouched on this path, since the survivors were gathered apart in kept.
  if (kept.x.empty()) return std::string(file) + ": no data points inside the --range given";
  data = std::move(kept);
  return std::nullopt;
}

std::optional<std::string> ApplyWeights(DataSet& data, Weights weights, std::string_view file,
                                        std::string& word) {
  if (weights == Weights::kDefault) weights = data.sigma.empty() ? Weights::kUnit : Weights::kColumn;
  switch (weights) {
    case Weights::kDefault:
    case Weights::kColumn:
      if (data.sigma.empty()) {
        return std::string(file) + ": --weights column, but no sigma column was read";
      }
      word = "column";
      return std::nullopt;
    case Weights::kUnit:
      data.sigma.clear();
      if (data.names.size() > 2) data.names.resize(2);
      word = "unit";
      return std::nullopt;
    case Weights::kPoisson:
      data.sigma.assign(data.y.size(), 0.0);
      for (std::size_t i = 0; i < data.y.size(); ++i) {
        // Written as a negation so that NaN is refused along with zero and negatives; y = 4 gets
        // sigma 2. A refusal here leaves sigma partly filled, so the caller must drop the set.
        if (!(data.y[i] > 0.0)) {
          return std::string(file) + ":" + std::to_string(data.lines[i]) + ": y = " +
                 FormatNumber(data.y[i]) + " has no Poisson sigma (--weights poisson needs y > 0)";
        }
        data.sigma[i] = std::sqrt(data.y[i]);
      }
      data.names.resize(2);
      data.names.push_back("sqrt(y)");
      word = "poisson";
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace cli
