// Printing of the summary tables and of the goals, each met or short by a
// stated factor.
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace bench {

// A repeated name keeps its smaller time: 120 ns followed by 100 ns leaves 100, and a later 110
// changes nothing. try_emplace leaves an existing entry untouched, so the minimum is taken only
// when the name was already there.
void Timings::Add(const std::string& name, double ns) {
  auto [it, inserted] = best_.try_emplace(name, ns);
  if (!inserted) it->second = std::min(it->second, ns);
}

// Both halves are replaced together or not at all, never each by its own minimum. With (100, 50)
// stored, a repetition of (90, 70) is dropped because 160 exceeds 150, although its first figure
// is the lower one. Equal totals keep the earlier pair.
void Timings::AddPair(const std::string& name, double tarnex_ns, double floor_ns) {
  const std::string tarnex = name + "#" + kTarnex, floor = name + "#" + kFloor;
  const auto it = best_.find(tarnex);
  // Reading best_[floor] with operator[] inserts nothing as long as the two names are written only
  // here, since the presence of one then implies the other.
  if (it != best_.end() && it->second + best_[floor] <= tarnex_ns + floor_ns) return;
  best_[tarnex] = tarnex_ns;
  best_[floor] = floor_ns;
}

// An absent name is an ordinary result, not an error: the tables turn nullopt into "-", and the
// goals leave the comparison out.
std::optional<double> Timings::Get(const std::string& name) const {
  const auto it = best_.find(name);
  if (it == best_.end()) return std::nullopt;
  return it->second;
}

// Timings are found by exact text, so the side that stores a figure and the side that prints it
// must both build the name here. A name spelled differently makes Get return nullopt and the
// figure disappear from the report.
std::string FitName(const std::string& problem, const std::string& contestant) {
  return "fit/" + problem + "/" + contestant;
}
std::string PairName(const std::string& problem) { return "iteration/" + problem; }
// This must spell the key just as AddPair does when it is given PairName(problem): problem "P" is
// stored and looked up as "iteration/P#tarnex". FloorName follows the same rule with "#floor".
std::string IterationName(const std::string& problem) {
  return PairName(problem) + "#" + kTarnex;
}
std::string FloorName(const std::string& problem) { return PairName(problem) + "#" + kFloor; }
std::string ScalingPairName(int points, int parameters) {
  return "scaling/N=" + std::to_string(points) + "/n=" + std::to_string(parameters);
}
// `what` has to be kTarnex or kFloor, the two suffixes that AddPair writes, for the lookup to find
// a scaling pair.
std::string ScalingName(const char* what, int points, int parameters) {
  return ScalingPairName(points, parameters) + "#" + what;
}
// PrintFormulas and PrintGoals look up the evaluators "funcs" and "muparser", so the timings must
// be stored under those two words.
std::string FormulaName(const std::string& formula, const char* evaluator) {
  return "formula/" + formula + "/" + evaluator;
}

namespace {

// Relative agreement of chi-square between the contestants of one problem.
constexpr double kChiSquareAgreement = 1e-8;
constexpr double kIterationGoal = 1.2;   // x the floor kernel
constexpr double kFitGoal = 0.8;         // x the best peer, strictly below

// `format` must hold exactly one conversion for a double. The result is cut at 63 characters, so
// longer text has to be joined on by the caller.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Picks the unit by size and keeps three significant digits above the nanosecond range: 850 gives
// "850 ns", 15300 gives "15.3 us".
std::string Time(std::optional<double> ns) {
  if (!ns) return "-";
  if (*ns < 1e3) return Format("%.0f ns", *ns);
  if (*ns < 1e6) return Format("%.3g us", *ns / 1e3);
  if (*ns < 1e9) return Format("%.3g ms", *ns / 1e6);
  return Format("%.3g s", *ns / 1e9);
}

// A missing operand or a divisor that is not positive prints as "-", so callers can pass the
// results of Timings::Get unchecked.
std::string Ratio(std::optional<double> a, std::optional<double> b) {
  if (!a || !b || *b <= 0.0) return "-";
  return Format("%.2f", *a / *b);
}

// Gives time per iteration from a whole fit. A contestant that reports zero iterations gets no
// figure instead of an infinite one.
std::optional<double> Divide(std::optional<double> a, double b) {
  if (!a || b <= 0.0) return std::nullopt;
  return *a / b;
}

// The sign of a width sets the alignment: -9 pads on the right for text, 9 pads on the left for
// numbers. A cell longer than its width is printed whole and pushes the rest of the row along.
// `widths` needs at least as many entries as `cells`.
void Row(std::ostream& out, const std::vector<std::string>& cells, const std::vector<int>& widths) {
  for (size_t c = 0; c < cells.size(); ++c) {
    std::string cell = cells[c];
    const int width = widths[c];
    if (static_cast<int>(cell.size()) < std::abs(width)) {
      const std::string pad(std::abs(width) - cell.size(), ' ');
      cell = width < 0 ? cell + pad : pad + cell;
    }
    out << cell << (c + 1 < cells.size() ? "  " : "\n");
  }
}

// A goal line's indented, padded first column.
std::string Label(const std::string& name) {
  std::string label = "    " + name;
  // Pads to 20 columns, yet keeps at least one space after a long name: a 7-letter name fills 11
  // columns and gets 9 spaces, an 18-letter name gets one.
  label.resize(std::max<size_t>(label.size() + 1, 20), ' ');
  return label;
}

// "met", or by how much the measured ratio misses its limit.
std::string Verdict(double ratio, double limit, bool strict) {
  // `strict` decides the case of equality: a ratio exactly at the limit meets an "at most" goal
  // but not a "below" goal.
  const bool met = strict ? ratio < limit : ratio <= limit;
  if (met) return "met";
  const double factor = ratio / limit;
  // Small misses read better as a percentage. Against a limit of 1.2, a ratio of 1.26 is a factor
  // of 1.05 and prints "needs 4.8 % less time", while 2.4 prints "needs 2x less time".
  if (factor < 1.1) return Format("short: needs %.1f %% less time", 100.0 * (1.0 - 1.0 / factor));
  return Format("short: needs %.3gx less time", factor);
}

std::string Failed(const ContestantResult& c) {
  return "not met: the fit of " + c.name + " ends with status " + std::to_string(c.outcome.status);
}

// Fits that failed are left out, so their end points cannot become the reference for the others.
// With no successful fit the result is infinity.
double LowestChiSquare(const ProblemResult& result) {
  double lowest = std::numeric_limits<double>::infinity();
  for (const ContestantResult& c : result.contestants) {
    if (c.outcome.ok) lowest = std::min(lowest, c.chi_square);
  }
  return lowest;
}

// The fastest peer that ended its fit normally.
const ContestantResult* BestPeer(const ProblemResult& result, const Timings& timings) {
  // Stays null when no peer has both a normal end and a timing, which callers must check.
  // Otherwise it points into result.contestants and is valid only as long as that vector is
  // unchanged. On a tie the earlier contestant wins.
  const ContestantResult* best = nullptr;
  double best_ns = 0.0;
  for (const ContestantResult& c : result.contestants) {
    const std::optional<double> ns = timings.Get(FitName(result.problem->name, c.name));
    if (!c.is_peer() || !c.outcome.ok || !ns) continue;
    if (best == nullptr || *ns < best_ns) {
      best = &c;
      best_ns = *ns;
    }
  }
  return best;
}

std::string Iterations(const FitOutcome& o) {
  std::string text = std::to_string(o.iterations);
  // A negative count of accepted steps means it is not known, and the parentheses are then
  // omitted.
  if (o.accepted >= 0) text += " (" + std::to_string(o.accepted) + ")";
  return text;
}

void PrintFits(std::ostream& out, const Timings& timings,
               const std::vector<ProblemResult>& problems) {
  out << "\nWhole fits. iter: tarnex = MRQMIN calls that pass over the data (accepted steps);\n"
         "  tarnex-api = engine calls made by tarnex::Fit (each one pass with derivatives),\n"
         "  by its default driver and by the legacy one; peers = Jacobian evaluations\n"
         "  (accepted steps where known); evals = residual-only evaluations.\n"
         "  time/iter: tarnex = one MRQMIN iteration call, timed in turn with a floor pass;\n"
         "  the others = time/fit / iter. chi-square is recomputed at each end point in one way;\n"
         "  rel.diff against the lowest.\n\n";
  const std::vector<int> widths = {-15, -9, 9, 6, 16, 8, 9, 9, 10, 9, 9};
  Row(out, {"problem", "library", "iter", "evals", "chi-square", "rel.diff", "time/fit",
            "time/iter", "fit/best", "iter/floor", "fit/floor"},
      widths);
  for (const ProblemResult& result : problems) {
    const std::string& name = result.problem->name;
    const std::optional<double> floor = timings.Get(FloorName(name));
    const ContestantResult* best = BestPeer(result, timings);
    // Without a best peer this is empty, and the whole fit/best column shows "-".
    const std::optional<double> best_ns =
        best ? timings.Get(FitName(name, best->name)) : std::nullopt;
    const double lowest = LowestChiSquare(result);
    for (const ContestantResult& c : result.contestants) {
      const std::optional<double> fit = timings.Get(FitName(name, c.name));
      // The exported routine has its own iteration timing, taken in turn with the floor pass. For
      // the others only an average over the fit exists, which includes set-up and any
      // residual-only evaluations.
      const std::optional<double> iteration = c.kind == Contestant::Kind::kExported
                                                  ? timings.Get(IterationName(name))
                                                  : Divide(fit, c.outcome.iterations);
      const std::string evals =
          c.outcome.function_evaluations >= 0 ? std::to_string(c.outcome.function_evaluations) : "";
      std::string chi = Format("%.10g", c.chi_square);
      if (!c.outcome.ok) chi += " (status " + std::to_string(c.outcome.status) + ")";
      // The problem's name appears on its first row only, recognised by address, so the loop must
      // go by reference. A failed fit may show a negative rel.diff, because it takes no part in
      // the lowest chi-square.
      Row(out, {&c == &result.contestants.front() ? name : "", c.name, Iterations(c.outcome),
                evals, chi, Format("%.1e", (c.chi_square - lowest) / lowest), Time(fit),
                Time(iteration), Ratio(fit, best_ns), Ratio(iteration, floor), Ratio(fit, floor)},
          widths);
    }
    // The floor kernel has no fit of its own, so its row holds just the time of one pass and the
    // ratio 1.00 to itself.
    Row(out, {"", "floor", "", "", "", "", "", Time(floor), "", "1.00", ""}, widths);
    out << "                 model check: ";
    // Exactly zero means that no difference at all was found; a value that is not finite stands
    // for a FUNCS failure.
    if (result.model_check == 0.0) {
      out << "the benchmark's kernel and FUNCS agree bit for bit\n";
    } else if (std::isfinite(result.model_check)) {
      out << Format("kernel and FUNCS differ by %.1e (relative) at most", result.model_check)
          << (result.problem->built_in() ? "\n" : " in the value\n");
    } else {
      out << "FUNCS fails on this problem\n";
    }
  }
}

void PrintGoals(std::ostream& out, const Timings& timings,
                const std::vector<ProblemResult>& problems,
                const std::vector<FormulaResult>& formulas, long allocations,
                long exported_calls) {
  out << "\nGoals, as ratios measured in this run\n";
  out << "  Time per iteration at most " << kIterationGoal
      << " x the floor kernel (built-in models):\n";
  for (const ProblemResult& result : problems) {
    if (!result.problem->built_in()) continue;
    const std::string& name = result.problem->name;
    const std::optional<double> it = timings.Get(IterationName(name));
    const std::optional<double> floor = timings.Get(FloorName(name));
    // The first contestant is taken to be the library's exported routine, the one whose iteration
    // is timed, so the list must not be empty and its order matters.
    const ContestantResult& library = result.contestants.front();
    if (!library.outcome.ok) {
      out << Label(name) << Failed(library) << "\n";
    } else if (it && floor) {
      // A problem without a timed pair gets no line here, neither met nor short.
      out << Label(name) << Format("%5.2f x floor   ", *it / *floor)
          << Verdict(*it / *floor, kIterationGoal, false) << "\n";
    }
  }
  out << "  Time per fit below " << kFitGoal << " x the best peer (built-in models):\n";
  for (const ProblemResult& result : problems) {
    if (!result.problem->built_in()) continue;
    const std::string& name = result.problem->name;
    const ContestantResult* best = BestPeer(result, timings);
    // Said once per problem; the loop below then skips every contestant, as there is nothing to
    // compare with.
    if (best == nullptr) out << Label(name) << "no peer's fit was timed\n";
    for (const ContestantResult& c : result.contestants) {
      // Every contestant that is not a peer is judged separately against the same best peer, so
      // one problem can give several lines.
      if (c.is_peer() || best == nullptr) continue;
      const std::optional<double> fit = timings.Get(FitName(name, c.name));
      const std::optional<double> peer = timings.Get(FitName(name, best->name));
      if (!c.outcome.ok) {
        out << Label(name) << Failed(c) << "\n";
      } else if (fit && peer) {
        out << Label(name) << Format("%5.2f x ", *fit / *peer) << best->name << " (" << c.name
            << ")   " << Verdict(*fit / *peer, kFitGoal, true) << "\n";
      }
    }
  }
  out << "  Chi-square the same for every contestant (relative " << kChiSquareAgreement
      << "):\n";
  for (const ProblemResult& result : problems) {
    const double lowest = LowestChiSquare(result);
    std::string apart;
    for (const ContestantResult& c : result.contestants) {
      // The tolerance is multiplied by the lowest value instead of dividing by it, which keeps the
      // test defined when chi-square is zero. A failed fit counts as apart whatever its
      // chi-square.
      if (!c.outcome.ok || (c.chi_square - lowest) > kChiSquareAgreement * lowest) {
        apart += (apart.empty() ? "" : ", ") + c.name;
      }
    }
    out << Label(result.problem->name) << (apart.empty() ? "met" : "not met: " + apart + " apart") << "\n";
  }
  out << "  A FUNCS call with model 8 costs no more than muParser's n + 1 evaluations:\n";
  for (const FormulaResult& f : formulas) {
    const std::optional<double> lib = timings.Get(FormulaName(f.formula->name, "funcs"));
    const std::optional<double> mu = timings.Get(FormulaName(f.formula->name, "muparser"));
    // Checked first, since without muParser there is no cost to compare with; an error code from
    // FUNCS comes next, because the time of a failing call would say nothing about the goal.
    if (!f.has_muparser) {
      out << Label(f.formula->name) << "muParser was not built in\n";
    } else if (f.library.error != 0) {
      out << Label(f.formula->name) << "not met: FUNCS returns error code " << f.library.error
          << "\n";
    } else if (lib && mu) {
      out << Label(f.formula->name) << Format("%6.2f x muParser   ", *lib / *mu)
          << Verdict(*lib / *mu, 1.0, false) << "\n";
    }
  }
  out << "  No allocation while an exported routine runs: " << allocations
      << " operator-new calls during " << exported_calls << " exported calls   "
      << (allocations == 0 ? "met" : "not met") << "\n";
}

void PrintScaling(std::ostream& out, const Timings& timings, const ScalingGrid& grid) {
  out << "\nScaling, polynomial model 7: time per MRQMIN iteration call; below it the time "
         "per N x n^2\n  (ns) and the multiple of the floor kernel\n\n";
  // The first column holds N, left-aligned; the loop adds one width and one heading per n, so the
  // two lists stay equally long for Row.
  std::vector<int> widths = {-8};
  std::vector<std::string> head = {"N \\ n"};
  for (int n : grid.parameters) {
    widths.push_back(9);
    head.push_back(std::to_string(n));
  }
  Row(out, head, widths);
  for (int points : grid.points) {
    // Each N gives three rows under one label: the time, the time per unit of work, and the
    // multiple of the floor.
    std::vector<std::string> time = {std::to_string(points)}, unit = {""}, floor = {""};
    for (int n : grid.parameters) {
      const std::optional<double> it = timings.Get(ScalingName(kTarnex, points, n));
      const std::optional<double> fl = timings.Get(ScalingName(kFloor, points, n));
      time.push_back(Time(it));
      // The cast makes the whole product a double, so large grids cannot overflow int. For N =
      // 1000 and n = 10 there are 100000 units, and 50 us prints as 0.500.
      unit.push_back(it ? Format("%.3f", *it / (static_cast<double>(points) * n * n)) : "-");
      floor.push_back(it && fl ? Format("x%.2f", *it / *fl) : "-");
    }
    Row(out, time, widths);
    Row(out, unit, widths);
    Row(out, floor, widths);
  }
}

void PrintFormulas(std::ostream& out, const Timings& timings,
                   const std::vector<FormulaResult>& formulas) {
  out << "\nFormula model: one FUNCS call with model 8 (value and n forward differences) "
         "beside\n  muParser evaluating the same expression n + 1 times\n\n";
  const std::vector<int> widths = {-9, 3, 4, 10, 10, 7, 9, -60};
  Row(out, {"formula", "n", "len", "FUNCS", "muParser", "ratio", "max.diff", "text"}, widths);
  for (const FormulaResult& f : formulas) {
    const std::optional<double> lib = timings.Get(FormulaName(f.formula->name, "funcs"));
    const std::optional<double> mu = timings.Get(FormulaName(f.formula->name, "muparser"));
    // The largest relative difference over the value and all n derivatives. The tiny lower bound
    // on the divisor only prevents division by zero.
    double diff = std::fabs(f.library.value - f.muparser.value) /
                  std::max(1e-300, std::fabs(f.muparser.value));
    for (size_t k = 0; k < f.formula->p.size(); ++k) {
      const double a = f.library.derivatives[k], b = f.muparser.derivatives[k];
      // Derivatives get a much larger lower bound, 1e-12, so that rounding noise around a zero
      // derivative is not blown up: 1e-14 against 0 counts as 0.01.
      diff = std::max(diff, std::fabs(a - b) / std::max(1e-12, std::fabs(b)));
    }
    Row(out, {f.formula->name, std::to_string(f.formula->p.size()),
              std::to_string(f.formula->formula.size()), Time(lib), Time(mu), Ratio(lib, mu),
              f.has_muparser ? Format("%.1e", diff) : "-", f.formula->formula},
        widths);
  }
}

}  // namespace

// Call this after the last timing has been stored, since it only reads the figures. The goals come
// last and repeat ratios from the same timings as the tables above them.
void PrintReport(std::ostream& out, const Timings& timings,
                 const std::vector<ProblemResult>& problems,
                 const std::vector<FormulaResult>& formulas, const ScalingGrid& grid,
                 long allocations, long exported_calls) {
  PrintFits(out, timings, problems);
  PrintScaling(out, timings, grid);
  PrintFormulas(out, timings, formulas);
  PrintGoals(out, timings, problems, formulas, allocations, exported_calls);
}

}  // namespace bench
