// Argument parsing with CLI11; every mistake becomes one line on the error stream.
#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <limits>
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
  std::string driver = "default";
  std::vector<std::string> bounds;
};

// "k", "p[k]", "p(k)" or "pk" in any letter case: the parameter number k.
std::optional<int> ParameterNumber(std::string_view name) {
  if (!name.empty() && (name[0] == 'p' || name[0] == 'P')) {
    name.remove_prefix(1);
    const bool square = name.size() >= 2 && name.front() == '[' && name.back() == ']';
    const bool round = name.size() >= 2 && name.front() == '(' && name.back() == ')';
    if (square || round) name = name.substr(1, name.size() - 2);
  }
  if (name.empty() || name.size() > 4) return std::nullopt;
  int k = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    k = 10 * k + (c - '0');
  }
  return k;
}

// One end of a bound: a number, or empty for none.
std::optional<double> BoundEnd(std::string_view text, double none, std::string& message) {
  if (text.empty()) return none;
  auto value = ParseNumberList(text, "--bound", message);
  if (!value || value->size() != 1) {
    if (value) message = "--bound: \"" + std::string(text) + "\" is not one number";
    return std::nullopt;
  }
  return value->front();
}

// NAME=LO:HI, either end may be empty.
std::optional<std::string> ParseBound(std::string_view text, tarnex::Bound& bound) {
  const std::size_t equals = text.find('=');
  const std::size_t colon = text.find(':', equals == std::string_view::npos ? 0 : equals);
  if (equals == std::string_view::npos || colon == std::string_view::npos) {
    return "fit: --bound takes NAME=LO:HI (either end may be empty), not \"" +
           std::string(text) + "\"";
  }
  const std::optional<int> k = ParameterNumber(text.substr(0, equals));
  if (!k) {
    return "fit: --bound: \"" + std::string(text.substr(0, equals)) +
           "\" is not a parameter (k or p[k])";
  }
  std::string message;
  const auto lower = BoundEnd(text.substr(equals + 1, colon - equals - 1),
                              -std::numeric_limits<double>::infinity(), message);
  const auto upper =
      lower ? BoundEnd(text.substr(colon + 1), std::numeric_limits<double>::infinity(), message)
            : std::nullopt;
  if (!lower || !upper) return "fit: " + message;
  bound = tarnex::Bound{*k, *lower, *upper};
  return std::nullopt;
}

// Turns the raw texts of `fit` into the command; a message when they are wrong.
std::optional<std::string> BuildFit(const RawFit& raw, FitCommand& command) {
  command.data_files = raw.data;
  command.formula = raw.formula;
  if (raw.model.empty()) {
    if (raw.formula.empty()) return "fit: --model is required (or --formula for a formula fit)";
    command.model = tarnex::Model::kFormula;
  } else if (auto model = tarnex::ModelFromName(raw.model)) {
    command.model = *model;
  } else {
    return "fit: --model: unknown model \"" + raw.model +
           "\"; use exp, power, gauss, lorentz, inverse-square, line, poly, formula or 1 to 8";
  }
  if (command.model == tarnex::Model::kFormula && raw.formula.empty()) {
    return "fit: the formula model needs --formula TEXT";
  }
  if (command.model != tarnex::Model::kFormula && !raw.formula.empty()) {
    return "fit: --formula goes with --model formula, not with --model " + raw.model;
  }
  std::string message;
  auto start = ParseNumberList(raw.start, "--start", message);
  if (!start) return "fit: " + message;
  command.start = *start;
  if (!raw.fix.empty()) {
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
  if (raw.driver == "default") {
    command.options.driver = tarnex::Driver::kDefault;
  } else if (raw.driver == "legacy") {
    command.options.driver = tarnex::Driver::kLegacy;
  } else {
    return "fit: --driver takes default or legacy, not \"" + raw.driver + "\"";
  }
  for (const std::string& text : raw.bounds) {
    tarnex::Bound bound;
    if (auto refusal = ParseBound(text, bound)) return refusal;
    command.bounds.push_back(bound);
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
                  "exp, power, gauss, lorentz, inverse-square, line, poly, formula, or 1 to 8");
  fit->add_option("--start", raw.start, "Starting values v1,v2,... (one per parameter)")
      ->required();
  fit->add_option("--formula", raw.formula, "The formula of a formula fit (up to 80 characters)");
  fit->add_option("--fix", raw.fix, "Parameters held fixed, k1,k2,... (numbered from 1)");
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
  fit->add_option("--bound", raw.bounds,
                  "NAME=LO:HI keeps parameter NAME (k or p[k]) within [LO, HI] (repeatable; "
                  "either end may be empty)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  fit->add_option("--driver", raw.driver,
                  "default (damping from the gain ratio) or legacy (the library's own x0.1 / "
                  "x10, as a host of the library drives it)");

  std::string check_start;
  CLI::App* check = app.add_subcommand("check", "Show how a formula will be read.");
  check->add_option("TEXT", options.check.text, "The formula (quote it for the shell)")
      ->required();
  check->add_option("--start", check_start, "Parameter values of the probe point (default 1)");
  check->add_option("--x", options.check.x, "Abscissa of the probe point (default 1)");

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
  if (!check_start.empty()) {
    std::string message;
    auto start = ParseNumberList(check_start, "--start", message);
    if (!start) {
      err << "tarnex: check: " << message << "\n";
      return std::nullopt;
    }
    options.check.start = *start;
  }
  return options;
}

}  // namespace cli
