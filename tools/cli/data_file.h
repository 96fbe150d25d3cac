// Reading a data file: CSV or whitespace-separated columns, "#" comments, an
// optional header row. Columns are picked by 1-based number or header name, or
// computed from the columns by an expression.
// A line that is not numbers is an error that names the file and the line.
#ifndef TARNEX_TOOLS_CLI_DATA_FILE_H_
#define TARNEX_TOOLS_CLI_DATA_FILE_H_

#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cli {

struct DataSet {
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> sigma;       // empty when the file has no sigma column
  std::vector<int> lines;          // file line of each point
  std::vector<std::string> names;  // of the x, y (and sigma) columns
  // Every column of a file with a header row, by its header name, for the
  // expressions that name them: NaN where a field is missing or no number.
  std::vector<std::string> header;
  std::vector<std::vector<double>> table;
};

// Whether a point with this abscissa is kept (--range); empty: every point.
using KeepPoint = std::function<bool(double x)>;

// `columns`: empty for the default (1, 2, and 3 when present), else two or three
// entries, each a 1-based number, a header name, "index" (the row number of
// the data row, from 1) or an expression of the columns by header name (with
// x and index in it as well), evaluated on each row before `keep` sees x. The first `skip` lines of the file are passed over
// unread (a preamble of text). Points that `keep` refuses are not kept; the
// library's limit of 32767 points counts the kept ones.
std::variant<DataSet, std::string> ReadData(std::istream& in, std::string_view file_name,
                                            const std::vector<std::string>& columns,
                                            std::size_t skip = 0, const KeepPoint& keep = {});

// Reads the file (or standard input for "-"); the error names the file.
std::variant<DataSet, std::string> ReadDataFile(const std::string& path, std::istream& standard_input,
                                                const std::vector<std::string>& columns,
                                                std::size_t skip = 0, const KeepPoint& keep = {});

// A field as messages show it: in double quotes, with a quote or backslash
// escaped by a backslash and every byte outside printable ASCII as \xHH; past
// 40 bytes it is cut, with "..." and its length after it.
std::string QuotedField(std::string_view field);

// Whole, from 1 to 1000000: a column number as --columns takes it. Tried before
// any conversion to an integer.
bool IsColumnNumber(double number);

// A number as a user writes it: optional sign, digits, point, exponent; "inf"
// and "nan" too; a value below the smallest double is 0, one above the largest
// is refused. Independent of the locale.
bool ParseNumber(std::string_view text, double& value);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_DATA_FILE_H_
