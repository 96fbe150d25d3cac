// Argument parsing with CLI11; every mistake becomes one line on the error stream.
#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/data_file.h"

namespace cli {
namespace {

std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  for (;;) {
    const std::size_t comma = text.find(',');
    items.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

struct RawFit {
  std::vector<std::string> data;
  std::string model;
  std::string formula;
  std::string start;
  std::string fix;
  std::string columns;
  std::string errors = "auto";
  std::string derivatives = "accurate";
};

// The text of `--model @FILE`, its line ends read as blanks.
std::optional<std::string> ReadModelFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "fit: --model @" + path + ": cannot be read";
  std::ostringstream content;
  content << in.rdbuf();
  text = content.str();
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return std::nullopt;
}

// A built-in model's name or number, else an expression (from a file for @FILE).
std::optional<std::string> BuildModel(const RawFit& raw, FitCommand& command) {
  if (raw.model.empty()) {
    if (raw.formula.empty()) return "fit: --model is required (or --formula for a formula fit)";
    command.model = tarnex::Model::kFormula;
  } else if (auto model = tarnex::ModelFromName(raw.model)) {
    command.model = *model;
  } else if (raw.model.front() == '@') {
    if (auto message = ReadModelFile(raw.model.substr(1), command.expression)) return message;
  } else {
    command.expression = raw.model;
  }
  if (!command.expression.empty() && !raw.formula.empty()) {
    return "fit: --formula goes with --model formula, not with a model expression";
  }
  return std::nullopt;
}

// --fix: numbers are positions, other items names.
void BuildFixed(const std::string& text, FitCommand& command, std::string& message) {
  for (const std::string& item : SplitList(text)) {
    double k = 0.0;
    if (!ParseNumber(item, k)) {
      if (item.empty()) message = "fit: --fix: an empty item in \"" + text + "\"";
      command.fixed_names.push_back(item);
      continue;
    }
    if (k < 1 || k != std::floor(k) || k > 1000) {
      message = "fit: --fix: " + std::to_string(k) + " is not a parameter number";
      return;
    }
    command.fixed.push_back(static_cast<int>(k));
  }
}

// Turns the raw texts of `fit` into the command; a message when they are wrong.
std::optional<std::string> BuildFit(const RawFit& raw, FitCommand& command) {
  command.data_files = raw.data;
  command.formula = raw.formula;
  if (auto message = BuildModel(raw, command)) return message;
  if (!command.expression.empty()) {
    std::string message;
    if (!ParseStartList(raw.start, "--start", command.start, command.named_start, message)) {
      return "fit: " + message;
    }
    if (!raw.fix.empty()) BuildFixed(raw.fix, command, message);
    if (!message.empty()) return message;
  }
  if (command.expression.empty() && command.model == tarnex::Model::kFormula &&
      raw.formula.empty()) {
    return "fit: the formula model needs --formula TEXT";
  }
  if (command.expression.empty() && command.model != tarnex::Model::kFormula &&
      !raw.formula.empty()) {
    return "fit: --formula goes with --model formula, not with --model " + raw.model;
  }
  std::string message;
  if (command.expression.empty()) {
    auto start = ParseNumberList(raw.start, "--start", message);
    if (!start) return "fit: " + message;
    command.start = *start;
  }
  if (command.expression.empty() && !raw.fix.empty()) {
    auto fixed = ParseNumberList(raw.fix, "--fix", message);
    if (!fixed) return "fit: " + message;
    for (const double k : *fixed) {
      if (k < 1 || k != std::floor(k) || k > 1000) {
        return "fit: --fix: " + std::to_string(k) + " is not a parameter number";
      }
      command.fixed.push_back(static_cast<int>(k));
    }
  }
  if (!raw.columns.empty()) {
    command.columns = SplitList(raw.columns);
    if (command.columns.size() < 2 || command.columns.size() > 3) {
      return "fit: --columns takes two or three columns (x, y and sigma), not \"" +
             raw.columns + "\"";
    }
    for (const std::string& column : command.columns) {
      if (column.empty()) return "fit: --columns: an empty column in \"" + raw.columns + "\"";
    }
  }
  if (raw.errors == "auto") {
    command.options.error_scaling = tarnex::ErrorScaling::kAuto;
  } else if (raw.errors == "sigmas") {
    command.options.error_scaling = tarnex::ErrorScaling::kSigmas;
  } else if (raw.errors == "residuals") {
    command.options.error_scaling = tarnex::ErrorScaling::kResiduals;
  } else {
    return "fit: --errors takes auto, sigmas or residuals, not \"" + raw.errors + "\"";
  }
  if (raw.derivatives == "accurate") {
    command.options.derivatives = tarnex::Derivatives::kAccurate;
  } else if (raw.derivatives == "library") {
    command.options.derivatives = tarnex::Derivatives::kLibrary;
  } else {
    return "fit: --derivatives takes accurate or library, not \"" + raw.derivatives + "\"";
  }
  return std::nullopt;
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

bool ParseStartList(std::string_view text, std::string_view what, std::vector<double>& start,
                    std::vector<tarnex::NamedValue>& named, std::string& message) {
  if (text.find('=') == std::string_view::npos) {
    auto numbers = ParseNumberList(text, what, message);
    if (numbers) start = *numbers;
    return numbers.has_value();
  }
  for (const std::string& item : SplitList(text)) {
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0) {
      message = std::string(what) + ": \"" + item +
                "\": give every value by name (a=1,b=2) or every value by position (1,2)";
      return false;
    }
    double value = 0.0;
    if (!ParseNumber(item.substr(equals + 1), value) || !std::isfinite(value)) {
      message = std::string(what) + ": \"" + item.substr(equals + 1) + "\" is not a number";
      return false;
    }
    named.push_back({item.substr(0, equals), value});
  }
  return true;
}

std::optional<std::vector<double>> ParseNumberList(std::string_view text, std::string_view what,
                                                   std::string& message) {
  std::vector<double> numbers;
  if (text.empty()) {
    message = std::string(what) + ": no values given";
    return std::nullopt;
  }
  for (const std::string& item : SplitList(text)) {
    double value = 0.0;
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
std::optional<std::string> BuildCheck(const std::string& formula, const std::string& start,
                                      const std::string& variables, CheckCommand& command) {
  if (!formula.empty()) {
    if (!command.text.empty()) return "give an expression or --formula TEXT, not both";
    command.text = formula;
    command.formula = true;
  } else if (command.text.empty()) {
    return "an expression (or --formula TEXT) is required";
  }
  if (!variables.empty()) command.variables = SplitList(variables);
  if (start.empty()) return std::nullopt;
  std::string message;
  if (command.formula) {
    auto numbers = ParseNumberList(start, "--start", message);
    if (!numbers) return message;
    command.start = *numbers;
  } else if (!ParseStartList(start, "--start", command.start, command.named_start, message)) {
    return message;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Options> ParseArguments(std::span<const std::string_view> args, std::ostream& err) {
  CLI::App app{"Non-linear least-squares fitting by the Levenberg-Marquardt method.", "tarnex"};
  app.require_subcommand(1);
  app.fallthrough(false);

  Options options;
  RawFit raw;
  CLI::App* fit = app.add_subcommand("fit", "Fit a model to one or more data files.");
  fit->add_option("DATA", raw.data, "Data files (CSV or blank-separated columns; - for stdin)")
      ->required();
  fit->add_option("--model", raw.model,
                  "exp, power, gauss, lorentz, inverse-square, line, poly, formula, 1 to 8, "
                  "a model expression such as \"a*exp(-b*x)+c\", or @FILE holding one");
  fit->add_option("--start", raw.start,
                  "Starting values v1,v2,... or, for an expression, a=v1,b=v2,...")
      ->required();
  fit->add_option("--formula", raw.formula, "The formula of a formula fit (up to 80 characters)");
  fit->add_option("--fix", raw.fix,
                  "Parameters held fixed, k1,k2,... (numbered from 1) or by name");
  fit->add_option("--columns", raw.columns, "Columns X,Y[,S] by number or header name");
  fit->add_flag("--json", options.fit.json, "Write the result as JSON");
  fit->add_option("--plot", options.fit.plot, "Draw data, fit and residuals into FILE.svg");
  fit->add_option("--jobs", options.fit.jobs, "Files fitted at once (default: one per core)")
      ->check(CLI::Range(1, 1024));
  fit->add_option("--tolerance", options.fit.options.tolerance,
                  "Relative chi-square gain below which the fit has settled")
      ->check(CLI::PositiveNumber);
  fit->add_option("--max-iterations", options.fit.options.max_iterations,
                  "Most calls of the engine for one fit")
      ->check(CLI::Range(1, 1000000));
  fit->add_option("--errors", raw.errors,
                  "auto, sigmas (errors as the sigmas give them) or residuals (scaled by "
                  "the reduced chi-square)");
  fit->add_option("--derivatives", raw.derivatives,
                  "accurate (default) or library (exactly the library's closing call)");

  std::string check_start;
  std::string check_formula;
  std::string check_variables;
  CLI::App* check =
      app.add_subcommand("check", "Show how a model expression (or --formula) will be read.");
  check->add_option("TEXT", options.check.text, "The expression (quote it for the shell)");
  check->add_option("--formula", check_formula, "A formula of the library's language instead");
  check->add_option("--start", check_start, "Parameter values of the probe point (default 1)");
  check->add_option("--x", options.check.x, "Abscissa of the probe point (default 1)");
  check->add_option("--variables", check_variables,
                    "Data columns NAME,... that the expression may name (1 at the probe)");
  check->add_flag("--json", options.check.json, "Write the reading as JSON");

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    options.command = Options::Command::kHelp;
    options.help = fit->parsed() ? fit->help() : check->parsed() ? check->help() : app.help();
    return options;
  } catch (const CLI::CallForAllHelp&) {
    options.command = Options::Command::kHelp;
    options.help = app.help("", CLI::AppFormatMode::All);
    return options;
  } catch (const CLI::ParseError& error) {
    const std::string where = fit->parsed() ? "fit: " : check->parsed() ? "check: " : "";
    err << "tarnex: " << where << OneLine(error.what()) << " (tarnex --help shows the usage)\n";
    return std::nullopt;
  }

  if (fit->parsed()) {
    options.command = Options::Command::kFit;
    if (auto message = BuildFit(raw, options.fit)) {
      err << "tarnex: " << *message << "\n";
      return std::nullopt;
    }
    return options;
  }
  options.command = Options::Command::kCheck;
  if (auto message = BuildCheck(check_formula, check_start, check_variables, options.check)) {
    err << "tarnex: check: " << *message << "\n";
    return std::nullopt;
  }
  return options;
}

}  // namespace cli
