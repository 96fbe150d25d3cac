// The runner of `tarnex fit` and `tarnex check`. Several data files are fitted in
// parallel, one engine per fit; the output keeps the order of the files.
#include "cli/fit_runner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "cli/data_file.h"
#include "cli/output_file.h"
#include "cli/report.h"
#include "cli/svg_plot.h"
#include "tarnex/formula.h"

namespace cli {
namespace {

struct Job {
  std::string file;
  std::string plot;  // empty: no plot
  std::optional<DataSet> data;
  FileOutcome outcome;
};

// One plot per data file: with several, "out.svg" becomes "out-<stem>.svg".
std::vector<std::string> PlotPaths(const FitCommand& command) {
  std::vector<std::string> paths(command.data_files.size());
  if (command.plot.empty()) return paths;
  if (command.data_files.size() == 1) {
    paths[0] = command.plot;
    return paths;
  }
  const std::filesystem::path base(command.plot);
  std::set<std::string> used;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string stem = std::filesystem::path(command.data_files[i]).stem().string();
    if (stem.empty() || stem == "-") stem = "stdin";
    std::string name = base.stem().string() + "-" + stem;
    if (!used.insert(name).second) name += "-" + std::to_string(i + 1);
    used.insert(name);
    std::filesystem::path path = base;
    path.replace_filename(name + base.extension().string());
    paths[i] = path.string();
  }
  return paths;
}

std::string Located(const Job& job, const tarnex::FitResult& result) {
  if (result.point == 0 || !job.data) return job.file + ": " + result.message;
  // "point k: what" names the data line instead.
  const std::size_t colon = result.message.find(": ");
  const std::string what = colon == std::string::npos ? result.message : result.message.substr(colon + 2);
  const int line = job.data->lines[static_cast<std::size_t>(result.point - 1)];
  return job.file + ":" + std::to_string(line) + ": " + what;
}

void FitOne(const FitCommand& command, Job& job) {
  tarnex::FitProblem problem;
  problem.x = job.data->x;
  problem.y = job.data->y;
  problem.sigma = job.data->sigma;
  problem.model = command.model;
  problem.formula = command.formula;
  problem.start = command.start;
  problem.fixed = command.fixed;
  problem.bounds = command.bounds;
  job.outcome.result = tarnex::Fit(problem, command.options);
  const tarnex::FitResult& result = *job.outcome.result;
  if (result.termination == tarnex::Termination::kInvalidInput) {
    job.outcome.error = Located(job, result);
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
  std::mutex progress_lock;
  const bool show = progress && pending.size() > 1;
  auto work = [&] {
    for (std::size_t k = next++; k < pending.size(); k = next++) {
      FitOne(command, jobs[pending[k]]);
      const std::size_t finished = ++done;
      if (show) {
        const std::lock_guard<std::mutex> guard(progress_lock);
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

std::string NotConverged(const FileOutcome& outcome) {
  const tarnex::FitResult& result = *outcome.result;
  std::string line = outcome.file + ": the fit did not converge: " +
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

}  // namespace

int RunFit(const FitCommand& command, bool progress, std::istream& in, std::ostream& out,
           std::ostream& err) {
  if (std::count(command.data_files.begin(), command.data_files.end(), "-") > 1) {
    err << "tarnex: fit: standard input (-) can be read only once\n";
    return kExitUsage;
  }
  const std::vector<std::string> plots = PlotPaths(command);
  for (const std::string& plot : plots) {
    if (plot.empty()) continue;
    if (auto problem = CheckWritable(plot)) {
      err << "tarnex: --plot: " << *problem << "\n";
      return kExitUsage;
    }
  }
  std::vector<Job> jobs(command.data_files.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& job = jobs[i];
    job.file = command.data_files[i] == "-" ? "<stdin>" : command.data_files[i];
    job.plot = plots[i];
    job.outcome.file = job.file;
    auto read = ReadDataFile(command.data_files[i], in, command.columns);
    if (auto* message = std::get_if<std::string>(&read)) {
      job.outcome.error = *message;
    } else {
      job.data = std::move(std::get<DataSet>(read));
      job.outcome.column_names = job.data->names;
    }
  }
  FitAll(command, jobs, progress, err);

  int status = kExitConverged;
  std::vector<FileOutcome> outcomes;
  for (Job& job : jobs) {
    const FileOutcome& outcome = job.outcome;
    if (!outcome.error.empty()) {
      err << "tarnex: " << outcome.error << "\n";
      status = kExitUsage;
    } else if (!outcome.result->converged()) {
      err << "tarnex: " << NotConverged(outcome) << "\n";
      status = std::max(status, kExitNotConverged);
    }
    if (!job.plot.empty() && outcome.error.empty()) {
      const std::string title = job.file + ": " + std::string(tarnex::ModelName(command.model)) +
                                (command.model == tarnex::Model::kFormula
                                     ? " " + outcome.result->formula
                                     : std::string());
      if (auto problem = WriteFileWhole(job.plot, RenderSvgPlot(*job.data, *outcome.result, title))) {
        err << "tarnex: --plot: " << *problem << "\n";
        status = kExitUsage;
      }
    }
    outcomes.push_back(outcome);
  }
  if (command.json) {
    out << FormatJson(outcomes);
  } else {
    bool first = true;
    for (const FileOutcome& outcome : outcomes) {
      if (!outcome.error.empty()) continue;
      out << (first ? "" : "\n") << FormatReport(outcome);
      first = false;
    }
  }
  out.flush();
  return status;
}

int RunCheck(const CheckCommand& command, std::ostream& out, std::ostream& err) {
  const tarnex::FormulaReading reading = tarnex::ReadFormula(command.text, command.start, command.x);
  out << "  formula     " << command.text << "\n";
  out << "  normalised  " << reading.normalised << "\n";
  if (reading.fatal) {
    out << "  error       code " << reading.code << ": " << reading.meaning << "\n";
    err << "tarnex: check: " << reading.meaning << " (code " << reading.code << ")\n";
    return kExitUsage;
  }
  out << "  reads as    " << reading.bracketed << "\n";
  std::string probe = "x = " + FormatNumber(command.x) + ", p = ";
  if (command.start.empty()) probe += "1 each";
  for (std::size_t k = 0; k < command.start.size(); ++k) {
    probe += (k == 0 ? "(" : ", ") + FormatNumber(command.start[k]);
    if (k + 1 == command.start.size()) probe += ")";
  }
  if (reading.code != 0) {
    out << "  at " << probe << ": code " << reading.code << ", " << reading.meaning << "\n";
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
  return kExitUsage;
}

}  // namespace cli
