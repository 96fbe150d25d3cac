// Data files: one point a line, columns separated by commas or blanks. Lines
// end in LF, CR or CRLF; a UTF-8 byte-order mark at the start is skipped.
// Reading is bounded: a line longer than 1 MiB, or a point beyond the
// library's 32767, stops it with a message naming the line. Keeps nothing
// between calls.
#include "cli/data_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <streambuf>
#include <optional>
#include <system_error>

#include "tarnex/expression.h"

namespace cli {
namespace {

constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxPoints = 32767;  // the library's point limit (tarnex.h)
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr double kMaxColumnNumber = 1e6;  // far beyond what a 1 MiB line can hold

enum class LineRead { kLine, kEnd, kTooLong };

// Reads one line without its end (LF, CR or CRLF, or the end of the input).
LineRead ReadLine(std::streambuf& in, std::string& line) {
  using Traits = std::char_traits<char>;
  line.clear();
  for (bool any = false;; any = true) {
    const Traits::int_type c = in.sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) return any ? LineRead::kLine : LineRead::kEnd;
    if (c == '\n') return LineRead::kLine;
    if (c == '\r') {
      if (Traits::eq_int_type(in.sgetc(), '\n')) in.sbumpc();
      return LineRead::kLine;
    }
    if (line.size() == kMaxLineBytes) return LineRead::kTooLong;
    line.push_back(Traits::to_char_type(c));
  }
}

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The end of a CSV field in double quotes at the start of `line` (blanks
// before it allowed): the index just past its closing quote, where only blanks
// follow up to the next comma or the end; npos for any other field. A quote
// in it is written twice.
std::size_t QuotedFieldEnd(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size() || line[i] != '"') return std::string_view::npos;
  for (++i; i < line.size(); ++i) {
    if (line[i] != '"') continue;
    if (i + 1 < line.size() && line[i + 1] == '"') {
      ++i;
      continue;
    }
    const std::size_t end = i + 1;
    const std::size_t comma = std::min(line.find(',', end), line.size());
    return Trim(line.substr(end, comma - end)).empty() ? end : std::string_view::npos;
  }
  return std::string_view::npos;
}

// A header name of a CSV row: without its quotes, a quote written twice once.
std::string CsvName(std::string_view field) {
  std::string name;
  for (std::size_t i = 0; i < field.size(); ++i) {
    name.push_back(field[i]);
    if (field[i] == '"' && i + 1 < field.size() && field[i + 1] == '"') ++i;
  }
  return name;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  if (line.find(',') != std::string_view::npos) {
    for (;;) {
      // A field in double quotes, as a spreadsheet may write every field, is
      // read without them ("1.5" is 1.5), and may hold commas.
      const std::size_t quoted_end = QuotedFieldEnd(line);
      if (quoted_end != std::string_view::npos) {
        const std::string_view field = Trim(line.substr(0, quoted_end));
        fields.push_back(field.substr(1, field.size() - 2));
        const std::size_t comma = line.find(',', quoted_end);
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
        continue;
      }
      const std::size_t comma = line.find(',');
      fields.push_back(Trim(line.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      line.remove_prefix(comma + 1);
    }
    return fields;
  }
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The cells of a row with tabs, each tab a separator (blanks around a cell
// dropped); a row without a tab or with a comma has no cells, and neither has
// one whose blanks separate fields too ("1 2\t\t": not one cell "1 2").
std::vector<std::string_view> TabSeparatedCells(std::string_view line) {
  std::vector<std::string_view> cells;
  if (line.find('\t') == std::string_view::npos || line.find(',') != std::string_view::npos) {
    return cells;
  }
  const auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\v' || c == '\f'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  for (;;) {
    const std::size_t tab = line.find('\t');
    const std::string_view cell = Trim(line.substr(0, tab));
    if (std::any_of(cell.begin(), cell.end(), IsBlank)) return {};
    cells.push_back(cell);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return cells;
}

// Whether a row without commas, blanks trimmed, has two tabs with only blanks
// between them: where it has as many fields as the first row, or is that
// row, the tabs align its columns rather than leave a cell empty.
bool TabsAlign(std::string_view content) {
  if (content.find(',') != std::string_view::npos) return false;
  for (std::size_t tab = content.find('\t'); tab != std::string_view::npos;) {
    const std::size_t next = content.find_first_not_of(" \r\v\f", tab + 1);
    if (next != std::string_view::npos && content[next] == '\t') return true;
    tab = content.find('\t', tab + 1);
  }
  return false;
}

std::string Unquoted(std::string_view field) {
  if (field.size() >= 2 && (field.front() == '"' || field.front() == '\'') &&
      field.back() == field.front()) {
    field = field.substr(1, field.size() - 2);
  }
  return std::string(field);
}

constexpr std::string_view kRoles[] = {"x", "y", "sigma"};

// The column choice "index": the row number of the point, from 1.
constexpr std::size_t kIndexColumn = static_cast<std::size_t>(-1);
constexpr std::string_view kIndexName = "index";

std::string Located(std::string_view file, int line, const std::string& what) {
  return std::string(file) + ":" + std::to_string(line) + ": " + what;
}

// A column given as an expression of the file's columns by header name,
// evaluated on each row; "index" in it is the row number.
constexpr std::size_t kExpressionColumn = static_cast<std::size_t>(-2);
constexpr std::size_t kUnused = static_cast<std::size_t>(-3);

struct ColumnExpression {
  tarnex::Expression expression;
  std::vector<std::size_t> sources;  // per variable: header column, kIndexColumn or kUnused
};

struct Resolved {
  std::vector<std::size_t> indices;                      // per role; kExpressionColumn:
  std::vector<std::optional<ColumnExpression>> expressions;  // then this one
};

bool IsName(std::string_view text) {
  if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// Whether the fully bracketed reading of an expression names x (a name "x"
// that is neither part of a number nor a function).
bool NamesX(std::string_view reading) {
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
  for (std::size_t i = 0; i < reading.size();) {
    if (!word(reading[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < reading.size() && word(reading[i])) ++i;
    if (reading.substr(start, i - start) == "x" && (i == reading.size() || reading[i] != '(')) {
      return true;
    }
  }
  return false;
}

std::size_t HeaderIndex(const std::vector<std::string>& header, std::string_view name) {
  const auto found = std::find(header.begin(), header.end(), name);
  return found == header.end() ? kUnused : static_cast<std::size_t>(found - header.begin());
}

// What follows "no column named ...": the names there are (the first 12 of a
// wider file), or that there are none.
std::string NamesThereAre(const std::vector<std::string>& header) {
  if (header.empty()) return " (the file has no header row)";
  constexpr std::size_t kShown = 12;
  std::string names;
  for (std::size_t k = 0; k < std::min(header.size(), kShown); ++k) {
    names += (k == 0 ? "" : ", ") + QuotedField(header[k]);
  }
  return " (the columns are " + names + (header.size() > kShown ? ", ...)" : ")");
}

// Reads a column expression; every name it uses must be a header name, x (if
// the file has a column x) or index: a column expression has no parameters.
std::variant<ColumnExpression, std::string> ReadColumnExpression(
    const std::string& text, std::size_t role, const std::vector<std::string>& header) {
  const std::string where =
      "--columns: the " + std::string(kRoles[role]) + " column " + QuotedField(text) + ": ";
  const std::string no_header = NamesThereAre(header);
  tarnex::ExpressionError error;
  // Read with no columns, every name it uses beside x is a parameter.
  const std::optional<tarnex::Expression> bare = tarnex::Expression::Compile(text, {}, &error);
  // The error's column is a character of the text, not a data column.
  if (!bare) return where + "character " + std::to_string(error.column) + ": " + error.what;
  const std::vector<std::string>& used = bare->parameters();
  for (const std::string& name : used) {
    if (name != kIndexName && HeaderIndex(header, name) == kUnused) {
      return where + "no column named " + QuotedField(name) + no_header;
    }
  }
  const bool uses_x = NamesX(bare->reading());
  if (uses_x && HeaderIndex(header, "x") == kUnused) {
    return where + "no column named \"x\"" + no_header;
  }
  std::vector<std::string> names;
  for (const std::string& name : header) {
    if (name != kIndexName) names.push_back(name);
  }
  names.emplace_back(kIndexName);
  std::optional<tarnex::Expression> full = tarnex::Expression::Compile(text, names, &error);
  if (!full) return where + error.message;
  ColumnExpression column{std::move(*full), {}};
  for (const std::string& variable : column.expression.variables()) {
    const bool is_used = variable == "x" ? uses_x
                         : std::find(used.begin(), used.end(), variable) != used.end();
    column.sources.push_back(!is_used                 ? kUnused
                             : variable == kIndexName ? kIndexColumn
                                                      : HeaderIndex(header, variable));
  }
  return column;
}

// Resolves the column choices against the header (if any) to 0-based indices:
// a column number, a header name, index, or else an expression of the columns.
std::variant<Resolved, std::string> ResolveColumns(const std::vector<std::string>& columns,
                                                   const std::vector<std::string>& header,
                                                   std::size_t first_row_width,
                                                   std::string_view file) {
  Resolved resolved;
  std::vector<std::size_t>& indices = resolved.indices;
  resolved.expressions.resize(3);
  if (columns.empty()) {
    const std::size_t width = header.empty() ? first_row_width : header.size();
    indices = {0, 1};
    if (width >= 3) indices.push_back(2);
    return resolved;
  }
  for (std::size_t role = 0; role < columns.size(); ++role) {
    const std::string& choice = columns[role];
    if (choice == kIndexName) {
      indices.push_back(kIndexColumn);
      continue;
    }
    double number = 0.0;
    if (ParseNumber(choice, number)) {
      if (!IsColumnNumber(number)) {
        return "--columns: " + QuotedField(choice) + " is not a column number (they start at 1)";
      }
      indices.push_back(static_cast<std::size_t>(number) - 1);
      continue;
    }
    const std::size_t found = HeaderIndex(header, choice);
    if (found != kUnused) {
      indices.push_back(found);
      continue;
    }
    if (IsName(choice)) {
      return std::string(file) + ": no column named " + QuotedField(choice) + NamesThereAre(header);
    }
    auto expression = ReadColumnExpression(choice, role, header);
    if (auto* message = std::get_if<std::string>(&expression)) return std::string(file) + ": " + *message;
    indices.push_back(kExpressionColumn);
    resolved.expressions[role] = std::move(std::get<ColumnExpression>(expression));
  }
  return resolved;
}

// Whether a number without its sign that from_chars finds out of range is too
// small for a double (1e-400, 0.000...01) rather than too large: the sign of
// its decimal exponent when written as d.ddd.
bool BelowEveryDouble(std::string_view number) {
  const std::size_t e = std::min(number.find_first_of("eE"), number.size());
  long long exponent = 0;
  std::string_view power = number.substr(std::min(e + 1, number.size()));
  const bool minus = !power.empty() && power.front() == '-';
  if (!power.empty() && (power.front() == '-' || power.front() == '+')) power.remove_prefix(1);
  for (const char c : power) exponent = std::min(10 * exponent + (c - '0'), 1'000'000'000'000LL);
  if (minus) exponent = -exponent;
  const std::string_view mantissa = number.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;  // zero is never out of range
  const auto place = first < point ? static_cast<long long>(point - first) - 1
                                   : -static_cast<long long>(first - point);
  return exponent + place < 0;
}

enum class NumberRead { kNumber, kNoNumber, kTooLarge };

// ParseNumber, telling a number that overflows a double (1e400) from text.
NumberRead ReadNumber(std::string_view text, double& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return NumberRead::kNoNumber;
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (end != last) return NumberRead::kNoNumber;
  if (error == std::errc::result_out_of_range && BelowEveryDouble(text)) {
    value = 0.0;  // 1e-400 is 0, as strtod reads it
  } else if (error == std::errc::result_out_of_range) {
    return NumberRead::kTooLarge;  // a value that overflows is no number for a fit
  } else if (error != std::errc()) {
    return NumberRead::kNoNumber;
  }
  if (negative) value = -value;
  return NumberRead::kNumber;
}

std::string NotANumber(std::string_view field, std::size_t column) {
  double ignored = 0.0;
  const bool too_large = ReadNumber(field, ignored) == NumberRead::kTooLarge;
  return QuotedField(field) + " in column " + std::to_string(column + 1) +
         (too_large ? " is a number beyond the range of a double (about 1.8e308)"
                    : " is not a number");
}

// The value of a column expression on one row; false with *message set when
// a column it uses is missing or no number.
bool EvaluateColumn(const ColumnExpression& column, std::string_view role,
                    const std::vector<std::string_view>& fields, std::size_t row,
                    double& value, std::string& message) {
  std::vector<double> variables(column.sources.size(), 0.0);
  for (std::size_t v = 0; v < column.sources.size(); ++v) {
    const std::size_t source = column.sources[v];
    if (source == kUnused) continue;
    if (source == kIndexColumn) {
      variables[v] = static_cast<double>(row);
    } else if (source >= fields.size()) {
      message = std::to_string(fields.size()) + " column" + (fields.size() == 1 ? "" : "s") +
                ", but the " + std::string(role) + " column uses column " +
                std::to_string(source + 1);
      return false;
    } else if (!ParseNumber(fields[source], variables[v])) {
      message = NotANumber(fields[source], source);
      return false;
    }
  }
  column.expression.Evaluate(variables, {}, value);
  return true;
}

}  // namespace

bool IsColumnNumber(double number) {
  return number >= 1 && number <= kMaxColumnNumber && number == std::floor(number);
}

std::string QuotedField(std::string_view field) {
  constexpr std::size_t kShown = 40;
  std::string quoted = "\"";
  for (const char c : field.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      quoted += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      quoted += escape;
    }
  }
  if (field.size() <= kShown) return quoted + "\"";
  return quoted + "...\" (" + std::to_string(field.size()) + " bytes)";
}

bool ParseNumber(std::string_view text, double& value) {
  return ReadNumber(text, value) == NumberRead::kNumber;
}

std::variant<DataSet, std::string> ReadData(std::istream& in, std::string_view file,
                                            const std::vector<std::string>& columns,
                                            std::size_t skip, const KeepPoint& keep) {
  DataSet data;
  std::vector<std::string> header;
  Resolved resolved;
  const std::vector<std::size_t>& indices = resolved.indices;
  bool first_content = true;
  std::size_t rows = 0;  // data rows read, kept or not: the row number of "index"
  std::size_t width = 0;  // fields of the first row read (the header, if any)
  bool aligned = false;   // tabs have aligned the columns of a row read
  std::string line;
  std::streambuf& source = *in.rdbuf();
  for (int number = 1;; ++number) {
    const LineRead read = ReadLine(source, line);
    if (read == LineRead::kEnd) break;
    if (read == LineRead::kTooLong) return Located(file, number, "line longer than 1 MiB");
    if (number == std::numeric_limits<int>::max()) {
      return Located(file, number, "too many lines (a data file has at most 2147483646)");
    }
    if (number == 1) {
      using namespace std::string_view_literals;
      const bool utf32 = line.starts_with("\xFF\xFE\0\0"sv) || line.starts_with("\0\0\xFE\xFF"sv);
      if (utf32 || line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF")) {
        return Located(file, number,
                       std::string("the file is ") + (utf32 ? "UTF-32" : "UTF-16") +
                           " text (its byte-order mark says so), which is not read: save it as "
                           "UTF-8");
      }
    }
    if (static_cast<std::size_t>(number) <= skip) continue;
    std::string_view content = line;
    if (number == 1 && content.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      content.remove_prefix(kByteOrderMark.size());
    }
    const std::string_view uncommented = content.substr(0, content.find('#'));
    content = Trim(uncommented);
    if (content.empty()) continue;
    std::vector<std::string_view> fields = SplitFields(content);
    if (fields.size() >= width) {
      aligned = aligned || TabsAlign(content);
    } else if (!aligned) {
      // Tabs in a row are one separator where they align columns; where the
      // row then has too few fields but as many when each tab separates (the
      // empty cells of tabs at its end beyond those left out), it has an
      // empty cell, and its fields keep their columns. Not so in a file whose
      // tabs have aligned a row before.
      std::vector<std::string_view> cells = TabSeparatedCells(uncommented);
      while (cells.size() > width && cells.back().empty()) cells.pop_back();
      if (cells.size() == width) fields = std::move(cells);
    }
    // A row of empty fields (",,"), as a spreadsheet exports an empty row, is blank.
    if (std::all_of(fields.begin(), fields.end(), [](std::string_view f) { return f.empty(); })) {
      continue;
    }
    if (first_content) {
      first_content = false;
      bool any_number = false;
      double ignored = 0.0;
      for (const std::string_view field : fields) any_number = any_number || ParseNumber(field, ignored);
      width = fields.size();
      if (!any_number) {
        const bool csv = content.find(',') != std::string_view::npos;
        for (const std::string_view field : fields) {
          header.push_back(csv ? CsvName(Unquoted(field)) : Unquoted(field));
        }
        data.header = header;
        data.table.assign(header.size(), {});
        auto choice = ResolveColumns(columns, header, header.size(), file);
        if (auto* message = std::get_if<std::string>(&choice)) return *message;
        resolved = std::move(std::get<Resolved>(choice));
        continue;
      }
      auto choice = ResolveColumns(columns, header, fields.size(), file);
      if (auto* message = std::get_if<std::string>(&choice)) return *message;
      resolved = std::move(std::get<Resolved>(choice));
    }
    double values[3] = {0.0, 0.0, 0.0};
    ++rows;
    for (std::size_t role = 0; role < indices.size(); ++role) {
      const std::size_t column = indices[role];
      if (column == kIndexColumn) {
        values[role] = static_cast<double>(rows);
        continue;
      }
      if (column == kExpressionColumn) {
        std::string message;
        if (!EvaluateColumn(*resolved.expressions[role], kRoles[role], fields, rows, values[role],
                            message)) {
          return Located(file, number, message);
        }
        continue;
      }
      if (column >= fields.size()) {
        return Located(file, number,
                       std::to_string(fields.size()) + " column" + (fields.size() == 1 ? "" : "s") +
                           ", but the " + std::string(kRoles[role]) + " column is column " +
                           std::to_string(column + 1));
      }
      if (!ParseNumber(fields[column], values[role])) {
        const bool default_sigma = columns.empty() && role == 2;
        return Located(file, number,
                       NotANumber(fields[column], column) +
                           (default_sigma ? " (a third column is sigma unless --columns or "
                                            "--weights unit or poisson says otherwise)"
                                          : ""));
      }
    }
    if (keep && !keep(values[0])) continue;
    if (data.x.size() == kMaxPoints) {
      return Located(file, number, "more than 32767 points: the library takes at most 32767");
    }
    for (std::size_t k = 0; k < header.size(); ++k) {
      double value = std::numeric_limits<double>::quiet_NaN();
      if (k < fields.size() && !ParseNumber(fields[k], value)) {
        value = std::numeric_limits<double>::quiet_NaN();
      }
      data.table[k].push_back(value);
    }
    data.x.push_back(values[0]);
    data.y.push_back(values[1]);
    if (indices.size() == 3) data.sigma.push_back(values[2]);
    data.lines.push_back(number);
  }
  if (data.x.empty()) {
    // Rows were read but none kept: every point lies outside the --range given.
    return std::string(file) + (rows > 0 ? ": no data points inside the --range given"
                                         : ": no data points");
  }
  for (std::size_t role = 0; role < indices.size(); ++role) {
    const std::size_t column = indices[role];
    data.names.push_back(column == kIndexColumn        ? std::string(kIndexName)
                         : column == kExpressionColumn ? columns[role]
                         : column < header.size() && !header[column].empty()
                             ? header[column]
                             : std::string(kRoles[role]));
  }
  return data;
}

std::variant<DataSet, std::string> ReadDataFile(const std::string& path, std::istream& standard_input,
                                                const std::vector<std::string>& columns,
                                                std::size_t skip, const KeepPoint& keep) {
  if (path == "-") return ReadData(standard_input, "<stdin>", columns, skip, keep);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return path + ": no such file";
  if (std::filesystem::is_directory(status)) return path + ": is a directory, not a data file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be opened for reading";
  return ReadData(in, path, columns, skip, keep);
}

}  // namespace cli
