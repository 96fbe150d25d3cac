// Argument parsing with CLI11; every mistake becomes one line on the error stream.
#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <limits>
#include <string>

#include "cli/data_file.h"
#include "tarnex/version.h"

namespace cli {
namespace {

// A name of a list without the blanks around it, as a number is read.
std::string BlanksDropped(std::string_view text) {
  // Only spaces and tabs count as blanks; a line end would stay. "  a b " gives first = 2 and a
  // last non-blank at 4, so three characters are kept: "a b".
  const std::size_t first = text.find_first_not_of(" \t");
  // An all-blank text has no first character to start from, and substr with npos as its start
  // would throw.
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Splits at each comma without regard to brackets and keeps empty items: "" gives one empty item,
// "1,,2" three, and "1," two. The result is never empty, so callers have to deal with empty items
// themselves.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  for (;;) {
    const std::size_t comma = text.find(',');
    // Without a further comma, npos as the length takes the whole rest, which is the last item.
    items.push_back(BlanksDropped(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

// --columns: split at the commas outside brackets, so that an expression
// such as max(a,b) stays whole; each choice without the blanks around it, as
// a data file's fields are read.
std::vector<std::string> SplitColumns(std::string_view text) {
  // Starting with one empty item gives items.back() something to refer to from the first character
  // on; a text without commas ends as one item.
  std::vector<std::string> items(1);
  int depth = 0;
  for (const char c : text) {
    if (c == '(' || c == '[') ++depth;
    // The depth stops at 0, so a stray closing bracket cannot push it below and hide the commas
    // after it: "a),b" still splits in two. Round and square brackets share one counter and need
    // not match in kind.
    if (c == ')' || c == ']') depth = std::max(0, depth - 1);
    if (c == ',' && depth == 0) {
      items.emplace_back();
    } else {
      items.back() += c;
    }
  }
  for (std::string& item : items) item = BlanksDropped(item);
  return items;
}

// The texts of `fit` whose meaning depends on other options, kept raw until the whole line is
// read: --start, --fix and --bound can be read only once the model is known, whatever order they
// were typed in. Options that stand alone are bound directly to FitCommand.
struct RawFit {
  std::vector<std::string> data;
  std::string model;
  std::string formula;
  bool formula_given = false;  // --formula was on the line, perhaps as ''
  std::string start;
  std::string fix;
  std::string columns;
  std::vector<std::string> ranges;
  std::string weights;
  // This default and the two for derivatives and driver go through the same name lookup in
  // BuildFit as typed texts, so each has to stay a name that its lookup accepts; otherwise a fit
  // without the option would be refused.
  std::string errors = "auto";
  std::string derivatives = "exact";
  std::string driver = "default";
  std::vector<std::string> bounds;
};

// "pk" or "Pk", without brackets: a name an expression's parameter may have.
bool IsBareParameterName(std::string_view name) {
  // Looks at the first two characters only, so "p1x" counts as well, while "p[1]" does not because
  // its second character is a bracket.
  return name.size() >= 2 && (name[0] == 'p' || name[0] == 'P') && name[1] >= '0' && name[1] <= '9';
}

// One end of a bound: a number, or empty for none.
std::optional<double> BoundEnd(std::string_view text, double none, std::string& message) {
  // Leaving the end out is the way to get an infinite one: ParseNumberList, which reads anything
  // else, refuses values that are not finite.
  if (text.empty()) return none;
  auto value = ParseNumberList(text, "--bound", message);
  if (!value || value->size() != 1) {
    // "1,2" parses as a list of two numbers and leaves no message, so one is made here. When the
    // parse itself failed, its own message is kept.
    if (value) message = "--bound: \"" + std::string(text) + "\" is not one number";
    return std::nullopt;
  }
  return value->front();
}

// NAME=LO:HI, either end may be empty. NAME is k, p[k] or one of `names`, the
// model's parameter names; for an expression (by_name), any other name is
// passed on in `named`, which the fit checks against the expression.
std::optional<std::string> ParseBound(std::string_view text, const std::vector<std::string>& names,
                                      bool by_name, tarnex::Bound& bound,
                                      std::optional<tarnex::NamedBound>& named_bound) {
  const std::size_t equals = text.find('=');
  // The colon is looked for from the equals sign on, so one inside the name is not taken for the
  // separator. Without an equals sign the start of the search does not matter, as the next test
  // refuses the text.
  const std::size_t colon = text.find(':', equals == std::string_view::npos ? 0 : equals);
  if (equals == std::string_view::npos || colon == std::string_view::npos) {
    return "fit: --bound takes NAME=LO:HI (either end may be empty), not \"" +
           std::string(text) + "\"";
  }
  const std::string name = BlanksDropped(text.substr(0, equals));
  // An expression may have a parameter named "p1" anywhere in its order: "pk"
  // is passed on by name, and is parameter k only where no parameter has it.
  const bool bare = by_name && IsBareParameterName(name);
  // From here on, -1 means that the name has not been resolved to a number. The number form is
  // tried first, then the model's names, and for an expression what is left goes on by name.
  int k = bare ? -1 : ParameterNumber(name).value_or(-1);
  const auto named = std::find(names.begin(), names.end(), name);
  // Parameters count from 1 and the vector from 0, hence the added one: the first of `names` is
  // parameter 1.
  if (k < 0 && named != names.end()) k = static_cast<int>(named - names.begin()) + 1;
  // An empty name, as in "=1:2", is not passed on even for an expression; it falls into the
  // refusal below.
  const bool later = k < 0 && by_name && !name.empty();
  if (k < 0 && !later) {
    std::string choices;
    for (const std::string& each : names) choices += (choices.empty() ? "" : ", ") + each;
    return "fit: --bound: \"" + name +
           "\" is not a parameter (k, p[k] or " +
           (names.empty() ? std::string("a built-in model's parameter name") : "one of " + choices) + ")";
  }
  std::string message;
  // For "center1=20:40" the equals sign is at 7 and the colon at 10, so the lower end is the two
  // characters from 8, "20", and the upper end is what follows the colon, "40".
  const auto lower = BoundEnd(text.substr(equals + 1, colon - equals - 1),
                              -std::numeric_limits<double>::infinity(), message);
  // The upper end is read only when the lower one was good, so the message that is reported
  // belongs to the first end that failed.
  const auto upper =
      lower ? BoundEnd(text.substr(colon + 1), std::numeric_limits<double>::infinity(), message)
            : std::nullopt;
  if (!lower || !upper) return "fit: " + message;
  if (later) {
    // Just one of the two outputs is filled; the caller tells by whether `named_bound` holds a
    // value.
    named_bound = tarnex::NamedBound{name, *lower, *upper};
  } else {
    bound = tarnex::Bound{k, *lower, *upper};
  }
  return std::nullopt;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

std::string ModelWords(tarnex::Model model) {
  return "the " + std::string(tarnex::ModelName(model)) + " model";
}

// Start values by name, "height1=700,center1=30,...": every parameter of the
// count that the names ask for, each once.
std::optional<std::string> BuildNamedStart(const std::vector<std::string>& items,
                                           FitCommand& command) {
  // Works in passes: split the items into names and values, check each name alone, ask for the
  // parameter count of all names together, then put the values in the model's order. The typed
  // order therefore has no effect on command.start.
  std::vector<std::string> names;
  std::vector<double> values;
  for (const std::string& item : items) {
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) {
      return "--start: \"" + item + "\" has no name; give every value by name or none";
    }
    names.push_back(BlanksDropped(std::string_view(item).substr(0, equals)));
    double value = 0.0;
    // When the equals sign ends the item, the substr starts at the item's size, which is allowed
    // and gives an empty text. An infinite or NaN value is refused along with unreadable ones.
    if (!ParseNumber(item.substr(equals + 1), value) || !std::isfinite(value)) {
      return "--start: \"" + item.substr(equals + 1) + "\" is not a number";
    }
    values.push_back(value);
  }
  for (const std::string& name : names) {
    // Each name is asked about alone, as a span of one, so that the message can name the one the
    // model does not know; a count of 0 stands for that.
    if (tarnex::ParameterCountForNames(command.model, std::span(&name, 1)) == 0) {
      return "--start: " + ModelWords(command.model) + " has no parameter \"" + name + "\"";
    }
  }
  // The names decide how many parameters there are, and that count decides the full list of names
  // that must be given.
  const int n = tarnex::ParameterCountForNames(command.model, names);
  const std::vector<std::string> expected = tarnex::ParameterNames(command.model, n);
  // The zeros are only placeholders. `given` records which were replaced, since a typed 0 could
  // not be told from one left out.
  command.start.assign(expected.size(), 0.0);
  std::vector<bool> given(expected.size(), false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto at = std::find(expected.begin(), expected.end(), names[i]);
    const auto k = static_cast<std::size_t>(at - expected.begin());
    if (at == expected.end()) {  // a number written otherwise, "a05" for a5
      return "--start: \"" + names[i] + "\" is none of " + NameList(expected);
    }
    if (given[k]) return "--start: \"" + names[i] + "\" is given twice";
    given[k] = true;
    command.start[k] = values[i];
  }
  // Without this pass a forgotten parameter would start at the placeholder 0 unnoticed.
  for (std::size_t k = 0; k < expected.size(); ++k) {
    if (!given[k]) {
      return "--start: no value for " + expected[k] + " (" + std::to_string(n) +
             " parameters: " + NameList(expected) + ")";
    }
  }
  return std::nullopt;
}

std::optional<std::string> BuildStart(const std::string& text, FitCommand& command) {
  // One equals sign anywhere makes the whole list a named one, so "a=1,2" is refused for its
  // second item rather than read by position.
  if (text.find('=') != std::string::npos) return BuildNamedStart(SplitList(text), command);
  std::string message;
  auto start = ParseNumberList(text, "--start", message);
  if (!start) return message;
  command.start = *start;
  return std::nullopt;
}

// Parameters held fixed, by number or by name.
std::optional<std::string> BuildFixed(const std::string& text, FitCommand& command) {
  if (text.empty()) return std::nullopt;
  // The number of start values fixes the number of parameters, and with it the names that exist,
  // so BuildStart has to fill command.start before this runs.
  const std::vector<std::string> names =
      tarnex::ParameterNames(command.model, static_cast<int>(command.start.size()));
  for (const std::string& item : SplitList(text)) {
    double k = 0.0;
    if (!ParseNumber(item, k)) {
      // Items were trimmed by SplitList, so the comparison is exact, including upper and lower
      // case.
      const auto at = std::find(names.begin(), names.end(), item);
      if (at == names.end()) {
        return "--fix: \"" + item + "\" is no parameter of " + ModelWords(command.model) +
               " with " + std::to_string(names.size()) + " parameters (" + NameList(names) + ")";
      }
      // The index in `names` becomes a number counted from 1, the same form that a typed number
      // gets below.
      command.fixed.push_back(static_cast<int>(at - names.begin()) + 1);
    } else if (k < 1 || k != std::floor(k) || k > 1000) {
      // Catches 0, negative numbers, fractions such as 2.5 and anything above 1000. NaN ends here
      // too, as it compares unequal to its own floor. Testing first matters because converting a
      // double that does not fit into int is undefined.
      return "--fix: " + item + " is not a parameter number";
    } else {
      command.fixed.push_back(static_cast<int>(k));
    }
  }
  return std::nullopt;
}

// The text of `--model @FILE`, its line ends read as blanks and a UTF-8
// byte-order mark at its start skipped, as in a data file.
// A file without one (empty, blanks only, a directory) is refused: an empty
// expression would leave the model at its default, the straight line.
std::optional<std::string> ReadModelFile(const std::string& path, std::string& text) {
  const std::string where = "fit: --model @" + path + ": ";
  // With an error code passed in, the file system calls report failure instead of throwing. A path
  // whose state cannot be determined makes exists() return false and is reported as no such file.
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return where + "no such file";
  // Opening a directory as a stream can succeed on some platforms and fail only on reading, so it
  // is asked for before the open.
  if (std::filesystem::is_directory(path, error)) return where + "is a directory";
  // Binary mode leaves carriage returns in place; the loop below turns both characters of a "\r\n"
  // into blanks.
  std::ifstream in(path, std::ios::binary);
  if (!in) return where + "cannot be read";
  std::ostringstream content;
  // An empty file inserts nothing and sets the fail state of `content`, but str() still gives an
  // empty text, which the last test refuses.
  content << in.rdbuf();
  text = content.str();
  // The mark goes before the blank test, so a file that holds nothing else counts as empty.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  // An expression may run over several lines in the file and becomes one line here. It also lets
  // the test below look for spaces and tabs only.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (text.find_first_not_of(" \t") == std::string::npos) return where + "the file holds no expression";
  return std::nullopt;
}

// A built-in model's name or number, else an expression (from a file for @FILE).
// A number alone is no expression worth fitting (it has no parameters): it is
// taken for a model number written wrongly.
std::optional<std::string> BuildModel(const RawFit& raw, FitCommand& command) {
  // The order of the branches matters: a known name or number wins, then other numbers are
  // refused, then @ names a file, and only what is left is an expression. An expression leaves
  // command.model untouched; a non-empty command.expression is what marks it for BuildFit.
  double number = 0.0;
  if (raw.model.empty()) {
    if (raw.formula.empty()) return "fit: --model is required (or --formula for a formula fit)";
    // --formula alone is enough to choose the formula model.
    command.model = tarnex::Model::kFormula;
  } else if (auto model = tarnex::ModelFromName(BlanksDropped(raw.model))) {
    command.model = *model;
  } else if (ParseNumber(raw.model, number) && std::isfinite(number)) {
    // Only numbers that ModelFromName turned down arrive here, such as 9.
    return "fit: --model " + BlanksDropped(raw.model) +
           ": a model number is one of the digits 1 to 8 (exp, power, gauss, lorentz, "
           "inverse-square, line, poly, formula)";
  } else if (raw.model.front() == '@') {
    // The text is written straight into command.expression, and the leading @ is dropped from the
    // path.
    if (auto message = ReadModelFile(raw.model.substr(1), command.expression)) return message;
  } else {
    command.expression = raw.model;
  }
  // This has to follow the branches above, since an expression may have come from the line or from
  // a file.
  if (!command.expression.empty() && !raw.formula.empty()) {
    return "fit: --formula goes with --model formula, not with a model expression";
  }
  return std::nullopt;
}

// An expression's --fix: numbers are positions, other items names.
void BuildExpressionFixed(const std::string& text, FitCommand& command, std::string& message) {
  // Names are collected without a lookup, because the expression has not been read yet. Failure is
  // reported only through `message`, which has to be empty on entry; the caller refuses the
  // command when it is not.
  for (const std::string& item : SplitList(text)) {
    double k = 0.0;
    if (!ParseNumber(item, k)) {
      if (item.empty()) message = "fit: --fix: an empty item in \"" + text + "\"";
      command.fixed_names.push_back(item);
      continue;
    }
    if (k < 1 || k != std::floor(k) || k > 1000) {
      message = "fit: --fix: " + item + " is not a parameter number";
      return;
    }
    command.fixed.push_back(static_cast<int>(k));
  }
}

// An expression's parameters are its own: their names are checked against it
// once the data files' columns are known.
std::optional<std::string> BuildExpressionParameters(const RawFit& raw, FitCommand& command) {
  std::string message;
  // Fills either command.start or command.named_start, depending on whether the list uses names.
  if (!ParseStartList(raw.start, "--start", command.start, command.named_start, message)) {
    return "fit: " + message;
  }
  if (!raw.fix.empty()) BuildExpressionFixed(raw.fix, command, message);
  // `message` is still empty after a start list that parsed, so any text in it now comes from
  // BuildExpressionFixed.
  if (!message.empty()) return message;
  return std::nullopt;
}

// Turns the raw texts of `fit` into the command; a message when they are wrong.
std::optional<std::string> BuildFit(const RawFit& raw, FitCommand& command) {
  // Fields such as skip, curve and curve_points were already written by CLI11, so only the raw
  // texts are handled here. The order is fixed: the model first, then the start values, then --fix
  // and --bound, which need the parameter count. After a refusal the command is left partly filled
  // and must not be used.
  command.data_files = raw.data;
  command.formula = raw.formula;
  // Tells --formula '' from no --formula at all; without the flag the empty text would look like
  // an option that was not given.
  if (raw.formula_given && raw.formula.empty()) return "fit: --formula: the formula is empty";
  if (auto message = BuildModel(raw, command)) return message;
  if (!command.expression.empty()) {
    if (auto message = BuildExpressionParameters(raw, command)) return message;
  } else {
    // A formula given without --model has already set kFormula in BuildModel and passes both of
    // these tests.
    if (command.model == tarnex::Model::kFormula && raw.formula.empty()) {
      return "fit: the formula model needs --formula TEXT";
    }
    if (command.model != tarnex::Model::kFormula && !raw.formula.empty()) {
      return "fit: --formula goes with --model formula, not with --model " + raw.model;
    }
    // BuildStart and BuildFixed leave out the "fit: " prefix, while BuildExpressionParameters puts
    // it on itself.
    if (auto message = BuildStart(raw.start, command)) return "fit: " + *message;
    if (auto message = BuildFixed(raw.fix, command)) return "fit: " + *message;
  }
  if (!raw.columns.empty()) {
    // "x,max(a,b)" is two columns here, since the comma inside the brackets does not split.
    command.columns = SplitColumns(raw.columns);
    if (command.columns.size() < 2 || command.columns.size() > 3) {
      return "fit: --columns takes two or three columns (x, y and sigma), not \"" +
             raw.columns + "\"";
    }
    for (const std::string& column : command.columns) {
      if (column.empty()) return "fit: --columns: an empty column in \"" + raw.columns + "\"";
      double number = 0.0;
      // Only a column that reads as a number can be judged now. Header names and expressions pass
      // through as texts.
      if (ParseNumber(column, number) && !IsColumnNumber(number)) {
        return "fit: --columns: " + QuotedField(column) + " is not a column number (they start at 1)";
      }
    }
  }
  for (const std::string& text : raw.ranges) {
    const std::optional<XRange> range = ParseRange(text);
    if (!range) {
      return "fit: --range takes LO:HI with LO <= HI (either may be left out), not \"" + text +
             "\"";
    }
    command.ranges.push_back(*range);
  }
  // An empty text matches no branch and leaves command.weights at its default.
  if (raw.weights == "unit") {
    command.weights = Weights::kUnit;
  } else if (raw.weights == "poisson") {
    command.weights = Weights::kPoisson;
  } else if (raw.weights == "column") {
    command.weights = Weights::kColumn;
  } else if (!raw.weights.empty()) {
    return "fit: --weights takes unit, poisson or column, not \"" + raw.weights + "\"";
  }
  // Both fields were bound to the options directly, so the demand that one comes with the other
  // can be tested only after the parse.
  if (command.curve_points > 0 && command.curve.empty()) {
    return "fit: --curve-points goes with --curve FILE.csv";
  }
  const auto scaling = tarnex::ErrorScalingFromName(raw.errors);
  if (!scaling) {
    return "fit: --errors takes " + tarnex::ErrorScalingWords() + ", not \"" +
           raw.errors + "\"";
  }
  // The three lookups below and above follow one pattern: an unknown name gives no value, and the
  // message lists the accepted words taken from the library.
  command.options.error_scaling = *scaling;
  const auto derivatives = tarnex::DerivativesFromName(raw.derivatives);
  if (!derivatives) {
    return "fit: --derivatives takes " + tarnex::DerivativesWords() + ", not \"" +
           raw.derivatives + "\"";
  }
  command.options.derivatives = *derivatives;
  const auto driver = tarnex::DriverFromName(raw.driver);
  if (!driver) {
    return "fit: --driver takes " + tarnex::DriverWords() + ", not \"" +
           raw.driver + "\"";
  }
  command.options.driver = *driver;
  // For a built-in model the names follow from the number of start values. For an expression the
  // list stays empty, so ParseBound resolves numbers itself and hands names on.
  const std::vector<std::string> names =
      command.expression.empty()
          ? tarnex::ParameterNames(command.model, static_cast<int>(command.start.size()))
          : std::vector<std::string>{};
  for (const std::string& text : raw.bounds) {
    // Both outputs are made anew for each text; a `named` kept from an earlier turn would make a
    // numbered bound look like a named one.
    tarnex::Bound bound;
    std::optional<tarnex::NamedBound> named;
    if (auto refusal =
            ParseBound(text, names, !command.expression.empty(), bound, named)) {
      return refusal;
    }
    if (named) {
      command.named_bounds.push_back(*named);
    } else {
      command.bounds.push_back(bound);
    }
  }
  return std::nullopt;
}

// Line ends inside the text become blanks and those at its end disappear, so a library message
// fits on the single line that is printed: "a\nb\n" gives "a b".
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// After "--" only the formula may follow; anything more is refused, listed in
// the order given.
std::optional<std::string> CheckAfterDashes(std::span<const std::string_view> args) {
  const auto dashes = std::find(args.begin(), args.end(), std::string_view("--"));
  // The distance to the end counts "--" itself, so 2 means one word after it. "-- -x^2 --json" has
  // a distance of 3 and is refused with "--json" listed.
  if (dashes == args.end() || args.end() - dashes <= 2) return std::nullopt;
  std::string extra;
  for (auto word = dashes + 2; word != args.end(); ++word) {
    extra += (extra.empty() ? "" : " ") + std::string(*word);
  }
  return "after -- only the formula may follow, not also: " + extra +
         " (put options before --)";
}

}  // namespace

// Reads "3", "p3", "P[3]" and "p(3)" as 3. Brackets are accepted only after the letter and only as
// a matching pair.
std::optional<int> ParameterNumber(std::string_view name) {
  if (!name.empty() && (name[0] == 'p' || name[0] == 'P')) {
    name.remove_prefix(1);
    // The size test comes first because a lone "p" leaves an empty view here, on which front()
    // must not be called.
    const bool square = name.size() >= 2 && name.front() == '[' && name.back() == ']';
    const bool round = name.size() >= 2 && name.front() == '(' && name.back() == ')';
    if (square || round) name = name.substr(1, name.size() - 2);
  }
  // Covers "p" and "p[]", which leave nothing to read. At most four characters means at most 9999,
  // so the sum below cannot overflow an int; leading zeros count towards the four, so "00012" is
  // refused.
  if (name.empty() || name.size() > 4) return std::nullopt;
  int k = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    k = 10 * k + (c - '0');
  }
  return k;
}

// Fills `start` for a list by position and `named` for one by name, never both. On failure
// `message` is set, and `named` may already hold the items before the bad one.
bool ParseStartList(std::string_view text, std::string_view what, std::vector<double>& start,
                    std::vector<tarnex::NamedValue>& named, std::string& message) {
  if (text.find('=') == std::string_view::npos) {
    auto numbers = ParseNumberList(text, what, message);
    if (numbers) start = *numbers;
    return numbers.has_value();
  }
  for (const std::string& item : SplitList(text)) {
    const std::size_t equals = item.find('=');
    // Without an equals sign npos takes the whole item as the name; the test below looks at
    // `equals` first and refuses it.
    const std::string name = BlanksDropped(std::string_view(item).substr(0, equals));
    if (equals == std::string::npos || name.empty()) {
      message = std::string(what) + ": \"" + item +
                "\": give every value by name (a=1,b=2) or every value by position (1,2)";
      return false;
    }
    double value = 0.0;
    if (!ParseNumber(item.substr(equals + 1), value) || !std::isfinite(value)) {
      message = std::string(what) + ": \"" + item.substr(equals + 1) + "\" is not a number";
      return false;
    }
    // Names are neither looked up nor compared with each other here, so a repeated one is added
    // twice.
    named.push_back({name, value});
  }
  return true;
}

std::optional<std::vector<double>> ParseNumberList(std::string_view text, std::string_view what,
                                                   std::string& message) {
  std::vector<double> numbers;
  // Needed ahead of the split, which would turn an empty text into one empty item and lose the
  // clearer message.
  if (text.empty()) {
    message = std::string(what) + ": no values given";
    return std::nullopt;
  }
  for (const std::string& item : SplitList(text)) {
    double value = 0.0;
    // One bad item refuses the whole list; the numbers read before it are dropped.
    if (!ParseNumber(item, value) || !std::isfinite(value)) {
      message = std::string(what) + ": \"" + item + "\" is not a number";
      return std::nullopt;
    }
    numbers.push_back(value);
  }
  return numbers;
}

namespace {

// Exactly one text: the expression, or the formula of --formula.
std::optional<std::string> BuildCheck(const std::string& formula, bool formula_given,
                                      bool text_given, const std::string& start,
                                      const std::string& variables,
                                      const std::optional<std::string>& x, CheckCommand& command) {
  // Tells check '' from a line without a text, which gets another message below when there is no
  // --formula either.
  if (text_given && command.text.empty()) return "the expression is empty";
  if (formula_given) {
    if (!command.text.empty()) return "give an expression or --formula TEXT, not both";
    if (formula.find_first_not_of(" \t") == std::string::npos) return "the formula is empty";
    // From here on command.text holds what is to be read in either case, and command.formula says
    // which of the two languages it is in.
    command.text = formula;
    command.formula = true;
  } else if (command.text.empty()) {
    return "an expression (or --formula TEXT) is required";
  }
  if (!variables.empty()) command.variables = SplitList(variables);
  // The abscissa as a data file's number is read (CLI11 would take 0x10 as 16).
  if (x && !ParseNumber(*x, command.x)) return "--x: " + QuotedField(*x) + " is not a number";
  // Without --start the lists in the command stay as they were; what comes after this line may
  // rely on a non-empty text.
  if (start.empty()) return std::nullopt;
  std::string message;
  // A formula takes its values by position only, while an expression may also take them by name.
  if (command.formula) {
    auto numbers = ParseNumberList(start, "--start", message);
    if (!numbers) return message;
    command.start = *numbers;
  } else if (!ParseStartList(start, "--start", command.start, command.named_start, message)) {
    return message;
  }
  return std::nullopt;
}

// A whole-number option: digits alone (no sign, point or exponent) from `low`
// to `high`, said as such; CLI11's own checks call "abc" or "2.5" out of range.
CLI::Validator WholeNumber(std::uint64_t low, std::uint64_t high) {
  // The same text serves the message and the description that CLI11 shows in the help.
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  // The limits are captured by value because the validator is called during the parse, long after
  // this function has returned.
  return CLI::Validator(
      [low, high, range](const std::string& text) -> std::string {
        std::uint64_t value = 0;
        const char* end = text.data() + text.size();
        // from_chars takes no blanks, no plus sign and, for an unsigned type, no minus sign, and
        // it reports a number too large for 64 bits as a failure. For "2.5" it reads 2 and stops
        // at the point, so stop != end refuses it.
        const auto [stop, failure] = std::from_chars(text.data(), end, value);
        if (!text.empty() && failure == std::errc() && stop == end && value >= low && value <= high) {
          return "";
        }
        return "takes a whole number from " + range + ", not " + QuotedField(text);
      },
      range);
}

}  // namespace

// Returns no value exactly when a message has gone to `err`. Otherwise command says what to do,
// with kHelp standing for help and version alike and the text to show in options.help. The steps
// are checks on the raw words, the parse by CLI11, then BuildFit or BuildCheck.
std::optional<Options> ParseArguments(std::span<const std::string_view> args, std::ostream& err) {
  CLI::App app{"Non-linear least-squares fitting by the Levenberg-Marquardt method.", "tarnex"};
  // Exactly one subcommand is demanded, which is why the code after the parse can take "not fit"
  // to mean check.
  app.require_subcommand(1);
  app.fallthrough(false);
  app.set_version_flag("--version", std::string("tarnex ") + TARNEX_TOOL_VERSION + " (library " +
                                        std::string(tarnex::LibraryVersion()) + ")");

  // CLI11 keeps references to these variables and writes to them during the parse, so they have to
  // live at least as long as `app` is used.
  Options options;
  RawFit raw;
  CLI::App* fit = app.add_subcommand("fit", "Fit a model to one or more data files.");
  fit->add_option("DATA", raw.data, "Data files (CSV or blank-separated columns; - for stdin)")
      ->required();
  fit->add_option("--model", raw.model,
                  "exp, power, gauss, lorentz, inverse-square, line, poly, formula, 1 to 8, "
                  "a model expression such as \"a*exp(-b*x)+c\", or @FILE holding one");
  fit->add_option("--start", raw.start,
                  "Starting values v1,v2,... (one per parameter), or by name: name=v,...")
      ->required();
  // The option is kept so that its count can tell after the parse whether it was given.
  CLI::Option* formula =
      fit->add_option("--formula", raw.formula, "The formula of a formula fit (up to 80 characters)");
  fit->add_option("--fix", raw.fix, "Parameters held fixed, by number (from 1) or name");
  fit->add_option("--columns", raw.columns,
                  "Columns X,Y[,S] by number, header name or an expression of the columns by "
                  "header name; index is the row number");
  fit->add_option("--skip", options.fit.skip, "Lines skipped at the top of each file (a preamble)")
      ->check(WholeNumber(0, 1000000000));
  // An option bound to a vector would otherwise go on taking the words after it. With this,
  // "--range 1:5 data.csv" takes one range and leaves data.csv to DATA.
  fit->add_option("--range", raw.ranges, "Keep the points with x in LO:HI (repeatable)")
      ->allow_extra_args(false);
  fit->add_option("--weights", raw.weights,
                  "unit, poisson (sigma = sqrt(y)) or column (default: column when there is one)");
  fit->add_flag("--json", options.fit.json, "Write the result as JSON");
  fit->add_option("--plot", options.fit.plot,
                  "Draw data, fit and residuals into FILE.svg, FILE.png or FILE.pdf");
  fit->add_option("--curve", options.fit.curve,
                  "Write x, y, sigma, fit and residuals of every point into FILE.csv");
  fit->add_option("--curve-points", options.fit.curve_points,
                  "With --curve: K more rows of the fitted curve over the data's range")
      ->check(WholeNumber(2, 1000000));
  fit->add_flag("--verbose", options.fit.verbose,
                "One line per engine call on stderr: call, chi-square, damping, accepted");
  fit->add_option("--jobs", options.fit.jobs, "Files fitted at once (default: one per core)")
      ->check(WholeNumber(1, 1024));
  // The validator sees the text before CLI11 converts it. NaN fails value > 0.0, and infinity
  // fails the last test.
  fit->add_option("--tolerance", options.fit.options.tolerance,
                  "Relative chi-square gain below which the fit has settled")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            double value = 0.0;
            if (ParseNumber(text, value) && value > 0.0 && std::isfinite(value)) return "";
            return "takes a number above 0, not " + QuotedField(text);
          },
          "T > 0"));
  fit->add_option("--max-iterations", options.fit.options.max_iterations,
                  "Most calls of the engine for one fit")
      ->check(WholeNumber(1, 1000000));
  fit->add_option("--errors", raw.errors,
                  "auto, sigmas (errors as the sigmas give them) or residuals (scaled by "
                  "the reduced chi-square)");
  fit->add_option("--derivatives", raw.derivatives,
                  "Of a formula: exact (default: the formula differentiated), richardson "
                  "(extrapolated central differences) or library (exactly the library's closing "
                  "call); an expression's derivatives are always exact, a built-in model's "
                  "analytic");
  // One word for each --bound, so that a data file after it is not swallowed; TakeAll gathers the
  // repeated ones in raw.bounds.
  fit->add_option("--bound", raw.bounds,
                  "NAME=LO:HI keeps parameter NAME (its name, k or p[k]) within [LO, HI] "
                  "(repeatable; either end may be empty)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  fit->add_option("--driver", raw.driver,
                  "default (damping from the gain ratio) or legacy (the library's own x0.1 / "
                  "x10, as a host of the library drives it)");

  std::string check_start;
  std::string check_formula;
  std::string check_variables;
  CLI::App* check =
      app.add_subcommand("check", "Show how a model expression (or --formula) will be read.");
  // Not marked as required, because --formula may take its place; BuildCheck decides between the
  // two.
  CLI::Option* check_text =
      check->add_option("TEXT", options.check.text, "The expression (quote it for the shell)");
  CLI::Option* check_formula_option =
      check->add_option("--formula", check_formula, "A formula of the library's language instead");
  check->add_option("--start", check_start, "Parameter values of the probe point (default 1)");
  std::string check_x;
  // Kept so that a missing --x can be passed on as no value, which leaves the command's own
  // default abscissa.
  CLI::Option* check_x_option =
      check->add_option("--x", check_x, "Abscissa of the probe point (default 1)");
  check->add_option("--variables", check_variables,
                    "Data columns NAME,... that the expression may name (1 at the probe)");
  check->add_flag("--json", options.check.json, "Write the reading as JSON");

  // CLI11 would say only that a subcommand is required.
  if (!args.empty() && args.front() != "fit" && args.front() != "check" &&
      !args.front().starts_with('-')) {
    // Only the first word is looked at. One that begins with a dash, such as --version, is left to
    // CLI11, and so is an empty line.
    err << "tarnex: unknown command " << QuotedField(std::string(args.front()))
        << ": the commands are fit and check (tarnex --help shows the usage)\n";
    return std::nullopt;
  }
  if (!args.empty() && args.front() == "check") {
    // Has to see the words in the order typed, before they are reversed. It is asked for check
    // only, since DATA of fit takes any number of words.
    if (auto message = CheckAfterDashes(args)) {
      err << "tarnex: check: " << *message << "\n";
      return std::nullopt;
    }
  }
  // This form of parse takes its words from the back of the vector, so they have to be handed over
  // last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // The help, version and extras exceptions all derive from ParseError, so their handlers have to
  // stand before the general one, which would otherwise report a request for help as a mistake.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    options.command = Options::Command::kHelp;
    // The help belongs to the subcommand that had been reached: "fit --help" shows that of fit,
    // "--help" alone that of the program.
    options.help = fit->parsed() ? fit->help() : check->parsed() ? check->help() : app.help();
    return options;
  } catch (const CLI::CallForVersion& version) {
    options.command = Options::Command::kHelp;
    options.help = std::string(version.what()) + "\n";
    return options;
  } catch (const CLI::CallForAllHelp&) {
    options.command = Options::Command::kHelp;
    options.help = app.help("", CLI::AppFormatMode::All);
    return options;
  } catch (const CLI::ExtrasError& error) {
    // An expression that begins with '-' reads as an option unless it follows --.
    const std::string where = fit->parsed() ? "fit: " : check->parsed() ? "check: " : "";
    const std::string_view what = error.what();
    // Finds where the message begins to list the unexpected words. dash + 3 is the character after
    // the minus: for ": -x^2" it is x, so the hint about -- is shown, while for ": --foo" it is a
    // second dash and the word is treated as a mistyped option.
    const std::size_t dash = what.find(": -");
    const bool dash_expression = check->parsed() && dash != std::string_view::npos &&
                                 what.substr(dash + 3, 1) != "-";
    err << "tarnex: " << where << OneLine(error.what())
        << (dash_expression ? " (an expression that begins with - follows --, options before it: "
                              "tarnex check --x 2 -- '-x^2')"
                            : " (tarnex --help shows the usage)")
        << "\n";
    return std::nullopt;
  } catch (const CLI::ParseError& error) {
    const std::string where = fit->parsed() ? "fit: " : check->parsed() ? "check: " : "";
    err << "tarnex: " << where << OneLine(error.what()) << " (tarnex --help shows the usage)\n";
    return std::nullopt;
  }

  if (fit->parsed()) {
    options.command = Options::Command::kFit;
    // The count is known only after the parse, and BuildFit reads the flag, so it has to be set in
    // between.
    raw.formula_given = formula->count() > 0;
    // The messages of BuildFit already begin with "fit: ", whereas those of BuildCheck do not and
    // get "check: " below.
    if (auto message = BuildFit(raw, options.fit)) {
      err << "tarnex: " << *message << "\n";
      return std::nullopt;
    }
    return options;
  }
  options.command = Options::Command::kCheck;
  if (auto message = BuildCheck(check_formula, check_formula_option->count() > 0,
                                check_text->count() > 0, check_start, check_variables,
                                check_x_option->count() > 0 ? std::optional(check_x) : std::nullopt,
                                options.check)) {
    err << "tarnex: check: " << *message << "\n";
    return std::nullopt;
  }
  return options;
}

}  // namespace cli
