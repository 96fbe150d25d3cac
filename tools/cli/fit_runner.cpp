// The runner of `tarnex fit` and `tarnex check`. Several data files are fitted in
// parallel, one engine per fit; the output keeps the order of the files, and each
// file's --verbose lines come as one block.
#include "cli/fit_runner.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/curve_file.h"
#include "cli/data_file.h"
#include "cli/data_selection.h"
#include "cli/output_file.h"
#include "cli/plot_rendering.h"
#include "cli/svg_plot.h"
#include "tarnex/expression.h"
#include "tarnex/formula.h"
#include "tarnex/report.h"

namespace cli {
namespace {

// Carries the fit and check commands from parsed options to printed reports and an exit status.
// For a fit, RunFit makes one Job per data file, fills its data and compiled expression, lets
// FitAll fit the jobs on a pool of threads, then writes plots, curves and reports in file order. A
// Job whose data was refused keeps an empty data member and a nonempty error, and later stages
// skip it on those two signs. A check needs no data: it reads one formula or expression, evaluates
// it at a probe point and prints the reading.
struct Job {
  std::string file;
  std::optional<tarnex::Expression> expression;  // read with this file's column names
  std::string plot;   // empty: no plot
  std::string curve;  // empty: no curve file
  std::optional<DataSet> data;
  tarnex::ReportedFit fit;  // a refused result until fitted
  std::string error;        // why the file was not fitted: the data or the result
  std::string calls;        // --verbose with several files: this file's call lines
};

// A --verbose line for one engine call, as gnuplot's fit prints an iteration.
std::string CallLine(const std::string& file, const tarnex::CallRecord& call) {
  char text[160];
  // A negative damping marks the record of the starting point, which has no earlier damping to
  // show and no step to accept or reject.
  if (call.damping < 0.0) {
    std::snprintf(text, sizeof text, "call %d: chi-square %.10g, start, damping %.3g", call.call,
                  call.chi_square, call.damping_after);
  } else {
    std::snprintf(text, sizeof text, "call %d: chi-square %.10g, damping %.3g -> %.3g, %s",
                  call.call, call.chi_square, call.damping, call.damping_after,
                  call.accepted ? "accepted" : "rejected");
  }
  std::string line = "tarnex: " + file + ": " + text;
  if (!call.accepted && call.code != 0) line += " (code " + std::to_string(call.code) + ")";
  return line + "\n";
}

// One output file per data file: with several, "out.svg" becomes "out-<stem>.svg",
// every name distinct.
std::vector<std::string> PerFilePaths(const FitCommand& command, const std::string& given) {
  // One empty string per file rather than an empty vector, so that RunFit can index the result by
  // file whether or not the option was given.
  if (given.empty()) return std::vector<std::string>(command.data_files.size());
  if (command.data_files.size() == 1) return {given};
  return DistinctPaths(given, command.data_files);
}

// Turns a refusal by the engine into a message that points into the data file. With message "point
// 3: bad value" and lines[2] equal to 7, file a.csv gives "a.csv:7: bad value". Point numbers
// start at 1, and 0 means that no single point is to blame, so the message is then kept whole
// after the file name.
std::string Located(const Job& job, const tarnex::FitResult& result) {
  if (result.point == 0 || !job.data) return job.file + ": " + result.message;
  // "point k: what" names the data line instead.
  const std::size_t colon = result.message.find(": ");
  const std::string what = colon == std::string::npos ? result.message : result.message.substr(colon + 2);
  const int line = job.data->lines[static_cast<std::size_t>(result.point - 1)];
  return job.file + ":" + std::to_string(line) + ": " + what;
}

// The expression of a fit, read with the file's header names as its columns;
// the columns it names go into the problem.
void SetExpression(const Job& job, const tarnex::Expression& expression,
                   tarnex::FitProblem& problem) {
  problem.expression = expression;
  const std::vector<std::string>& variables = expression.variables();
  // Starts at 1 because variable 0 is x, which the problem already holds. The lookup has no branch
  // for a missing name: it relies on the expression having been compiled against this same header,
  // as ReadExpressions does. A name from another header would make k equal header.size() and index
  // past the table.
  for (std::size_t v = 1; v < variables.size(); ++v) {
    const auto& header = job.data->header;
    const auto k = static_cast<std::size_t>(
        std::find(header.begin(), header.end(), variables[v]) - header.begin());
    problem.columns.push_back({variables[v], job.data->table[k]});
  }
}

// A --model that is one name alone and no built-in model's reads as an
// expression of one parameter, a constant: when such a fit is refused, the
// name is far likelier a misspelt model, and the refusal says so.
std::string MisspeltModelNote(const std::string& expression, const std::vector<std::string>& columns) {
  const std::size_t first = expression.find_first_not_of(" \t");
  const std::size_t last = expression.find_last_not_of(" \t");
  // Also the way out when --model named a built-in model, because the expression text is then
  // empty.
  if (first == std::string::npos) return "";
  const std::string name = expression.substr(first, last - first + 1);
  // The cast matters: isalpha and isdigit are undefined for negative values, which a plain char
  // holds for non-ASCII bytes where char is signed.
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  const auto word = [&](char c) { return letter(c) || std::isdigit(static_cast<unsigned char>(c)); };
  // Only a bare identifier goes on: " gaus " is trimmed and passes, while "a*x" and "2a" get no
  // note.
  if (!letter(name.front()) || !std::all_of(name.begin(), name.end(), word)) return "";
  // These names have a meaning of their own in an expression, so the text would not be read as a
  // single free parameter.
  if (name == "x" || name == "pi" || std::find(columns.begin(), columns.end(), name) != columns.end()) {
    return "";
  }
  return "; --model " + name +
         " is no built-in model (exp, power, gauss, lorentz, inverse-square, line, poly, formula), "
         "so it was read as an expression, a constant named " + name;
}

// An expression reads a name that is a column of the file as that column's
// values: when a fit is refused and a name given as a parameter (or a start
// value more than the expression's parameters) is such a column, the refusal
// says so.
std::string ColumnAsParameterNote(const FitCommand& command, const tarnex::Expression& expression) {
  const std::vector<std::string>& variables = expression.variables();
  const auto is_column = [&](const std::string& name) {
    return name != "x" && std::find(variables.begin() + 1, variables.end(), name) != variables.end();
  };
  std::vector<std::string> given;
  for (const tarnex::NamedValue& start : command.named_start) given.push_back(start.name);
  given.insert(given.end(), command.fixed_names.begin(), command.fixed_names.end());
  for (const tarnex::NamedBound& bound : command.named_bounds) given.push_back(bound.name);
  std::vector<std::string> columns;
  for (const std::string& name : given) {
    if (is_column(name) && std::find(columns.begin(), columns.end(), name) == columns.end()) {
      columns.push_back(name);
    }
  }
  // Named as a parameter: then it is surely meant as one.
  const bool named = !columns.empty();
  if (!named && command.start.size() > expression.parameters().size()) {
    columns.assign(variables.begin() + 1, variables.end());
  }
  if (columns.empty()) return "";
  std::string names;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    names += (k == 0 ? "" : k + 1 == columns.size() ? " and " : ", ") + columns[k];
  }
  const bool one = columns.size() == 1;
  return "; " + names + (one ? " is a column" : " are columns") +
         " of the file, which the expression reads as data, not as " +
         (one ? "a parameter" : "parameters") +
         (!named ? ""
          : one  ? ": give the parameter another name"
                 : ": give the parameters other names");
}

// A bound by name: "pk" (see ParseBound) is parameter k where the expression
// has no parameter of that name.
void AddNamedBound(const Job& job, const tarnex::NamedBound& bound, tarnex::FitProblem& problem) {
  const std::optional<int> k = ParameterNumber(bound.name);
  if (k && job.expression) {
    const std::vector<std::string>& names = job.expression->parameters();
    if (std::find(names.begin(), names.end(), bound.name) == names.end()) {
      problem.bounds.push_back({*k, bound.lower, bound.upper});
      return;
    }
  }
  problem.named_bounds.push_back(bound);
}

// `calls` takes each --verbose line as the engine makes it.
void FitOne(const FitCommand& command, Job& job,
            const std::function<void(const std::string&)>& calls) {
  tarnex::FitOptions options = command.options;
  if (command.verbose) {
    options.observer = [&](const tarnex::CallRecord& call) { calls(CallLine(job.file, call)); };
  }
  tarnex::FitProblem problem;
  problem.x = job.data->x;
  problem.y = job.data->y;
  problem.sigma = job.data->sigma;
  problem.model = command.model;
  problem.formula = command.formula;
  problem.start = command.start;
  problem.named_start = command.named_start;
  problem.fixed = command.fixed;
  problem.fixed_names = command.fixed_names;
  problem.bounds = command.bounds;
  for (const tarnex::NamedBound& bound : command.named_bounds) AddNamedBound(job, bound, problem);
  if (job.expression) SetExpression(job, *job.expression, problem);
  job.fit.result = tarnex::Fit(problem, options);
  const tarnex::FitResult& result = job.fit.result;
  if (result.termination == tarnex::Termination::kInvalidInput) {
    job.error = job.fit.context.refusal =
        Located(job, result) + MisspeltModelNote(command.expression, job.data->header) +
        (job.expression ? ColumnAsParameterNote(command, *job.expression) : std::string());
  }
}

void FitAll(const FitCommand& command, std::vector<Job>& jobs, bool progress, std::ostream& err) {
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].data) pending.push_back(i);
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>(
      command.jobs > 0 ? static_cast<std::size_t>(command.jobs) : cores, pending.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex err_lock;
  const bool show = progress && pending.size() > 1 && !command.verbose;
  // One file's call lines go out as they come; several files' each as one
  // block when the file's fit ends, so that they do not interleave.
  const bool live = pending.size() == 1;
  auto work = [&] {
    for (std::size_t k = next++; k < pending.size(); k = next++) {
      Job& job = jobs[pending[k]];
      FitOne(command, job, [&](const std::string& line) {
        if (live) {
          err << line << std::flush;
        } else {
          job.calls += line;
        }
      });
      // Counted under the lock that writes the count, so that it goes up
      // line by line.
      const std::lock_guard<std::mutex> guard(err_lock);
      const std::size_t finished = ++done;
      if (!job.calls.empty()) err << job.calls << std::flush;
      if (show) {
        err << "\rtarnex: fitted " << finished << " of " << pending.size() << " files" << std::flush;
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  if (show) err << "\r" << std::string(48, ' ') << "\r" << std::flush;
}

std::string NotConverged(const Job& job) {
  const tarnex::FitResult& result = job.fit.result;
  std::string line = job.file + ": the fit did not converge: " +
                     std::string(tarnex::TerminationText(result.termination));
  if (result.error_code != 0) {
    line += " (code " + std::to_string(result.error_code) + ", " + result.error_meaning + ")";
  }
  if (!result.message.empty()) line += "; " + result.message;
  return line;
}

std::string FormatNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// Reads the file and keeps the points and sigmas that the options ask for.
std::optional<std::string> ReadJobData(const FitCommand& command, const std::string& path,
                                       std::istream& in, Job& job) {
  KeepPoint keep;
  if (!command.ranges.empty()) keep = [&](double x) { return Inside(x, command.ranges); };
  // Weights that use no sigma column leave the default third column unread.
  const bool sigma_unused =
      command.weights == Weights::kUnit || command.weights == Weights::kPoisson;
  const std::vector<std::string> columns =
      command.columns.empty() && sigma_unused ? std::vector<std::string>{"1", "2"} : command.columns;
  auto read = ReadDataFile(path, in, columns, command.skip, keep);
  if (auto* message = std::get_if<std::string>(&read)) return *message;
  DataSet data = std::move(std::get<DataSet>(read));
  if (auto message = KeepRanges(data, command.ranges, job.file)) return message;
  if (auto message = ApplyWeights(data, command.weights, job.file, job.fit.context.weights)) {
    return message;
  }
  job.fit.context.column_names = data.names;
  job.data = std::move(data);
  return std::nullopt;
}

// Output paths are checked before any fit: the plot's format and that each
// file can be written.
std::optional<std::string> CheckOutputs(const FitCommand& command,
                                        const std::vector<std::string>& plots,
                                        const std::vector<std::string>& curves) {
  for (const auto& [option, paths] : {std::pair{"--plot", &plots}, std::pair{"--curve", &curves}}) {
    for (const std::string& path : *paths) {
      if (path.empty()) continue;
      if (auto problem = CheckWritable(path, command.data_files)) {
        return std::string(option) + ": " + *problem;
      }
    }
  }
  if (!command.plot.empty() && !PlotFormatOf(command.plot)) {
    return "--plot: " + command.plot + ": the extension names no plot format (use .svg, .png or .pdf)";
  }
  // The plot and the curve file of one name: the one written last would
  // replace the other (a device or FIFO such as /dev/null takes both).
  // Compared where they lead: from the current directory (a bare name and the
  // same name after ./ are one file), and through a link at the end even where
  // it leads to a file not yet written.
  const auto where = [](const std::string& path) {
    std::error_code error;
    std::filesystem::path place = std::filesystem::absolute(path, error);
    if (error) return std::filesystem::path(path).lexically_normal();
    for (int hop = 0; hop < 40 && std::filesystem::is_symlink(
                                      std::filesystem::symlink_status(place, error)); ++hop) {
      const std::filesystem::path target = std::filesystem::read_symlink(place, error);
      if (error) break;
      place = target.is_absolute() ? target : place.parent_path() / target;
    }
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(place, error);
    return error ? place.lexically_normal() : resolved;
  };
  std::set<std::filesystem::path> plot_places;
  for (const std::string& path : plots) {
    if (!path.empty()) plot_places.insert(where(path));
  }
  for (const std::string& path : curves) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) continue;
    if (!path.empty() && plot_places.count(where(path)) > 0) {
      return "--curve: " + path + ": is the --plot file too: one would overwrite the other";
    }
  }
  return std::nullopt;
}

// Renders the fit to SVG, converts that to the format of the path's extension and writes the
// bytes. The title shows the expression as typed, or else the model's name, followed by the
// formula text when the model is a formula. Needs job.data, so RunFit calls it only for jobs
// without an error.
std::optional<std::string> WritePlot(const FitCommand& command, const Job& job) {
  const tarnex::FitResult& result = job.fit.result;
  const std::string title =
      job.file + ": " +
      (!command.expression.empty()
           ? command.expression
           : std::string(tarnex::ModelName(command.model)) +
                 (command.model == tarnex::Model::kFormula ? " " + result.formula : std::string()));
  std::string bytes;
  if (auto problem = RenderPlot(RenderSvgPlot(*job.data, result, title,
                                              job.expression ? &*job.expression : nullptr),
                                PlotFormatOf(job.plot).value_or(PlotFormat::kSvg), bytes)) {
    return "--plot: " + job.plot + ": " + *problem;
  }
  if (auto problem = WriteFileWhole(job.plot, bytes, command.data_files)) {
    return "--plot: " + *problem;
  }
  return std::nullopt;
}

// The first failure ends the work for this job: when the plot cannot be written, the curve is not
// attempted.
std::optional<std::string> WriteOutputs(const FitCommand& command, const Job& job) {
  if (!job.plot.empty()) {
    if (auto problem = WritePlot(command, job)) return problem;
  }
  if (!job.curve.empty()) {
    const std::string csv = CurveCsv(*job.data, job.fit.result,
                                   job.expression ? &*job.expression : nullptr, command.curve_points);
    if (auto problem = WriteFileWhole(job.curve, csv, command.data_files)) {
      return "--curve: " + *problem;
    }
  }
  return std::nullopt;
}

// Reads the expression once for each file read (with its column names);
// a text that is no expression is refused before any fit.
std::optional<std::string> ReadExpressions(const std::string& text, std::vector<Job>& jobs) {
  tarnex::ExpressionError error;
  for (Job& job : jobs) {
    if (!job.data) continue;
    // Compiled per file because headers differ: a name that is a column in one file can be a
    // parameter in another. A failure for one file refuses the whole command, not just that job.
    job.expression = tarnex::Expression::Compile(text, job.data->header, &error);
    if (!job.expression) return error.message;
  }
  return std::nullopt;
}

}  // namespace

// Faults of the command itself, such as bad output paths or an unreadable expression, return
// before any fit. A fault of one data file is kept in its job instead, so the other files are
// still fitted and reported, and the exit status tells of it at the end.
int RunFit(const FitCommand& command, bool progress, std::istream& in, std::ostream& out,
           std::ostream& err) {
  if (std::count(command.data_files.begin(), command.data_files.end(), "-") > 1) {
    err << "tarnex: fit: standard input (-) can be read only once\n";
    return kExitUsage;
  }
  const std::vector<std::string> plots = PerFilePaths(command, command.plot);
  const std::vector<std::string> curves = PerFilePaths(command, command.curve);
  if (auto problem = CheckOutputs(command, plots, curves)) {
    err << "tarnex: " << *problem << "\n";
    return kExitUsage;
  }
  // Sized once and never grown, since references to its elements are held during the fits.
  std::vector<Job> jobs(command.data_files.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& job = jobs[i];
    job.file = command.data_files[i] == "-" ? "<stdin>" : command.data_files[i];
    job.plot = plots[i];
    job.curve = curves[i];
    job.fit.context.file = job.file;
    job.fit.context.expression = command.expression;
    if (auto message = ReadJobData(command, command.data_files[i], in, job)) {
      job.error = job.fit.context.refusal = *message;
    }
  }
  if (!command.expression.empty()) {
    if (auto message = ReadExpressions(command.expression, jobs)) {
      err << "tarnex: fit: --model: " << *message << "\n";
      return kExitUsage;
    }
  }
  if (command.model == tarnex::Model::kFormula && command.expression.empty()) {
    // Said before the fit, on the error stream, so that --json output stays clean.
    const tarnex::FormulaReading reading = tarnex::ReadFormula(command.formula, command.start);
    if (!reading.ordinary_reading.empty()) {
      err << "tarnex: fit: note: the formula " << reading.normalised << " reads left to right as "
          << reading.bracketed << "; with ordinary precedence it would be "
          << reading.ordinary_reading << "\n";
    }
  }
  FitAll(command, jobs, progress, err);

  int status = kExitConverged;
  std::vector<tarnex::ReportedFit> fits;
  for (Job& job : jobs) {
    const tarnex::FitResult& result = job.fit.result;
    if (!job.error.empty()) {
      err << "tarnex: " << job.error << "\n";
      status = kExitUsage;
    } else if (!result.converged()) {
      err << "tarnex: " << NotConverged(job) << "\n";
      // The maximum keeps a higher status set by an earlier file from being lowered by this one.
      status = std::max(status, kExitNotConverged);
    }
    // Outputs are written for fits that did not converge too; only refused jobs have nothing to
    // draw.
    if (job.error.empty()) {
      if (auto problem = WriteOutputs(command, job)) {
        err << "tarnex: " << *problem << "\n";
        status = kExitUsage;
      }
    }
    // Refused jobs are added as well, so that fits[i] belongs to jobs[i] below and the JSON lists
    // every file with its refusal. The text report leaves them out, as their message is already on
    // the error stream.
    fits.push_back(job.fit);
  }
  if (command.json) {
    out << tarnex::ResultJson(fits);
  } else {
    bool first = true;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      if (!jobs[i].error.empty()) continue;
      out << (first ? "" : "\n") << tarnex::FormatReport(fits[i].result, fits[i].context);
      first = false;
    }
  }
  out.flush();
  return status;
}

namespace {

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The probe point's parameter values: 1 unless given, by position or by name.
std::optional<std::string> ProbeValues(const CheckCommand& command,
                                       const tarnex::Expression& expression,
                                       std::vector<double>& p) {
  const std::vector<std::string>& names = expression.parameters();
  p.assign(names.size(), 1.0);
  if (command.start.size() > names.size()) {
    const std::string has = names.empty() ? std::string("no parameters")
                            : names.size() == 1 ? "1 parameter (" + JoinNames(names) + ")"
                            : std::to_string(names.size()) + " parameters (" + JoinNames(names) + ")";
    const std::size_t given = command.start.size();
    return "--start: " + std::to_string(given) + (given == 1 ? " value" : " values") +
           ", but the expression has " + has;
  }
  std::copy(command.start.begin(), command.start.end(), p.begin());
  std::vector<bool> given_before(names.size(), false);
  for (const tarnex::NamedValue& given : command.named_start) {
    const auto found = std::find(names.begin(), names.end(), given.name);
    if (found == names.end()) {
      return "--start: unknown parameter '" + given.name + "': the parameters are " +
             (names.empty() ? "none" : JoinNames(names));
    }
    const auto k = static_cast<std::size_t>(found - names.begin());
    if (given_before[k]) return "--start: \"" + given.name + "\" is given twice";
    given_before[k] = true;
    p[k] = given.value;
  }
  return std::nullopt;
}

constexpr const char* kNotFiniteValue = "the value is not finite there";

int RunExpressionCheck(const CheckCommand& command, std::ostream& out, std::ostream& err) {
  tarnex::ExpressionError error;
  const std::optional<tarnex::Expression> expression =
      tarnex::Expression::Compile(command.text, command.variables, &error);
  if (!expression) {
    err << "tarnex: check: " << error.message << "\n";
    return kExitUsage;
  }
  std::vector<double> p;
  if (auto message = ProbeValues(command, *expression, p)) {
    err << "tarnex: check: " << *message << "\n";
    return kExitUsage;
  }
  std::vector<double> variables(expression->variables().size(), 1.0);
  variables[0] = command.x;
  double value = 0.0;
  std::vector<double> gradient(p.size());
  const bool finite = expression->Evaluate(variables, p, value, gradient);
  std::string probe = "x = " + FormatNumber(command.x);
  for (std::size_t k = 0; k < p.size(); ++k) {
    probe += ", " + expression->parameters()[k] + " = " + FormatNumber(p[k]);
  }
  // The variables beside x are 1 at the probe, and the value depends on them too.
  for (std::size_t v = 1; v < variables.size(); ++v) {
    probe += ", " + expression->variables()[v] + " = " + FormatNumber(variables[v]);
  }
  const std::string failure =
      std::isfinite(value) ? "a derivative is not finite there" : kNotFiniteValue;
  const tarnex::LibraryFormula library = tarnex::ToLibraryFormula(*expression);
  if (command.json) {
    nlohmann::json object;
    object["reading"] = expression->reading();
    object["formula"] = library.text ? nlohmann::json(*library.text) : nlohmann::json(nullptr);
    object["formula_note"] =
        library.note.empty() ? nlohmann::json(nullptr) : nlohmann::json(library.note);
    object["parameters"] = expression->parameters();
    object["variables"] = expression->variables();
    object["value"] = finite ? nlohmann::json(value) : nlohmann::json(nullptr);
    if (!finite) object["error"] = failure;
    out << object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return kExitConverged;
  }
  out << "  expression  " << command.text << "\n";
  out << "  reads as    " << expression->reading() << "\n";
  out << "  parameters  " << (p.empty() ? "none" : JoinNames(expression->parameters())) << "\n";
  out << "  variables   " << JoinNames(expression->variables()) << "\n";
  out << "  formula     " << (library.text ? *library.text : "none: " + library.note) << "\n";
  if (finite) {
    out << "  value       " << FormatNumber(value) << " at " << probe << "\n";
  } else {
    out << "  at " << probe << ": " << failure << "\n";
  }
  if (library.text && !library.note.empty()) out << "  note        " << library.note << "\n";
  return kExitConverged;
}

// check --formula --json: the reading as one object; a fault of the text
// still exits 2, said once on the error stream.
int FormulaCheckJson(const CheckCommand& command, const tarnex::FormulaReading& reading,
                     std::ostream& out, std::ostream& err) {
  nlohmann::json object;
  const auto text_or_null = [](const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
  };
  object["formula"] = command.text;
  object["normalised"] = reading.normalised;
  object["reading"] = text_or_null(reading.bracketed);
  object["ordinary_reading"] = text_or_null(reading.ordinary_reading);
  object["code"] = reading.code;
  object["meaning"] = reading.meaning;
  object["fatal"] = reading.fatal;
  object["column"] = reading.column > 0 ? nlohmann::json(reading.column) : nlohmann::json(nullptr);
  // The token is tied to the column: both are null when the reading points at no place in the
  // text.
  object["token"] = reading.column > 0 ? nlohmann::json(reading.token) : nlohmann::json(nullptr);
  // JSON has no infinity or NaN: a value that is not finite is null, and says so.
  const bool finite = reading.code == 0 && std::isfinite(reading.value);
  object["value"] = finite ? nlohmann::json(reading.value) : nlohmann::json(nullptr);
  // With a nonzero code the null value is already explained by code and meaning, so error is added
  // only when the evaluation raised no code.
  if (reading.code == 0 && !finite) object["error"] = kNotFiniteValue;
  object["notes"] = reading.notes;
  out << object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  if (!reading.fatal) return kExitConverged;
  err << "tarnex: check: " << reading.meaning << " (code " << reading.code << ")"
      << (reading.place.empty() ? "" : " at " + reading.place) << "\n";
  return kExitUsage;
}

}  // namespace

// Sends expressions to RunExpressionCheck and handles library formulas itself. A fatal reading
// ends with a usage status before any value is shown; a nonzero code that is not fatal is printed
// in place of the value and the check still succeeds.
int RunCheck(const CheckCommand& command, std::ostream& out, std::ostream& err) {
  if (!command.formula) return RunExpressionCheck(command, out, err);
  const tarnex::FormulaReading reading = tarnex::ReadFormula(command.text, command.start, command.x);
  if (command.json) return FormulaCheckJson(command, reading, out, err);
  out << "  formula     " << command.text << "\n";
  out << "  normalised  " << reading.normalised << "\n";
  if (reading.fatal) {  // said once, on the error stream
    err << "tarnex: check: " << reading.meaning << " (code " << reading.code << ")"
        << (reading.place.empty() ? "" : " at " + reading.place) << "\n";
    return kExitUsage;
  }
  out << "  reads as    " << reading.bracketed << "\n";
  std::string probe = "x = " + FormatNumber(command.x) + ", p = ";
  // The loop below adds nothing for an empty start, so this text stands in for it; values 2 and
  // 0.5 give "p = (2, 0.5)".
  if (command.start.empty()) probe += "1 each";
  for (std::size_t k = 0; k < command.start.size(); ++k) {
    probe += (k == 0 ? "(" : ", ") + FormatNumber(command.start[k]);
    if (k + 1 == command.start.size()) probe += ")";
  }
  if (reading.code != 0) {
    out << "  at " << probe << ": code " << reading.code << ", " << reading.meaning << "\n";
  } else if (!std::isfinite(reading.value)) {
    out << "  value       " << FormatNumber(reading.value) << " at " << probe << ": "
        << kNotFiniteValue << "\n";
  } else {
    out << "  value       " << FormatNumber(reading.value) << " at " << probe << "\n";
  }
  for (const std::string& note : reading.notes) out << "  note        " << note << "\n";
  return kExitConverged;
}

int Run(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  switch (options.command) {
    case Options::Command::kHelp:
      out << options.help;
      return kExitConverged;
    case Options::Command::kFit:
      return RunFit(options.fit, options.progress, in, out, err);
    case Options::Command::kCheck:
      return RunCheck(options.check, out, err);
  }
  // Reached only if command holds a value outside the three cases, as each of them returns.
  return kExitUsage;
}

}  // namespace cli
