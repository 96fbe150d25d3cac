// The summary tables printed after the benchmark run: every figure and every
// ratio comes from the timings of that one run.
#ifndef TARNEX_BENCH_REPORT_H_
#define TARNEX_BENCH_REPORT_H_

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fitters.h"
#include "formula_speed.h"
#include "problems.h"

namespace bench {

// CPU time per iteration of each benchmark, in nanoseconds: the least over
// the repetitions.
// A pair (an iteration and a floor pass timed in turn) keeps the repetition
// with the least total, as "<name>#tarnex" and "<name>#floor", so that the two
// figures and their ratio come from the same repetition.
class Timings {
 public:
  void Add(const std::string& name, double ns);
  void AddPair(const std::string& name, double tarnex_ns, double floor_ns);
  std::optional<double> Get(const std::string& name) const;

 private:
  std::map<std::string, double> best_;
};

struct ContestantResult {
  std::string name;
  Contestant::Kind kind;
  FitOutcome outcome;
  double chi_square;  // at the end point, summed the same way for everyone
  bool is_peer() const { return kind == Contestant::Kind::kPeer; }
};

struct ProblemResult {
  const Problem* problem;
  std::vector<ContestantResult> contestants;
  double model_check;  // largest relative difference of kernel and FUNCS
};

struct FormulaResult {
  const FormulaCase* formula;
  FormulaRow library, muparser;
  bool has_muparser;
};

struct ScalingGrid {
  std::vector<int> points;
  std::vector<int> parameters;
};

// Benchmark names, shared by the registration and the report. An iteration
// benchmark times a MRQMIN iteration call and a floor pass in turn and reports
// both as counters.
inline constexpr const char* kTarnex = "tarnex";
inline constexpr const char* kFloor = "floor";
std::string FitName(const std::string& problem, const std::string& contestant);
std::string PairName(const std::string& problem);
std::string IterationName(const std::string& problem);
std::string FloorName(const std::string& problem);
std::string ScalingPairName(int points, int parameters);
std::string ScalingName(const char* what, int points, int parameters);
std::string FormulaName(const std::string& formula, const char* evaluator);

void PrintReport(std::ostream& out, const Timings& timings,
                 const std::vector<ProblemResult>& problems,
                 const std::vector<FormulaResult>& formulas, const ScalingGrid& grid,
                 long allocations, long exported_calls);

}  // namespace bench

#endif  // TARNEX_BENCH_REPORT_H_
