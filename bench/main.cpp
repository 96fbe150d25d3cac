// The benchmark: this library beside the peer libraries on the same problems,
// from the same starts, then one summary table whose ratios all come from this
// run. Google Benchmark's own flags apply (--benchmark_filter,
// --benchmark_min_time, --benchmark_repetitions; the least CPU time of the
// repetitions counts).
//
// Before anything is timed, every contestant fits every problem once: that
// fit gives the iterations and the end point of the table, and, for this
// library, is watched for heap allocations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fitters.h"
#include "floor_kernel.h"
#include "formula_speed.h"
#include "peers/residuals.h"
#include "problems.h"
#include "report.h"
#include "tarnex.h"

// Every operator new of the process is counted, so that the calls into the
// library can be checked for allocation.
namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC takes the free() in a replaced operator delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace bench {
namespace {

// Collects the CPU time per iteration of every run, and shows the usual
// console report (only the aggregates when there are repetitions).
class Reporter : public benchmark::ConsoleReporter {
 public:
  explicit Reporter(Timings& timings) : timings_(timings) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        const std::string name = run.run_name.str();
        const double cpu_ns = run.cpu_accumulated_time / static_cast<double>(run.iterations) * 1e9;
        timings_.Add(name, cpu_ns);
        const auto tarnex = run.counters.find(kTarnex);
        const auto floor = run.counters.find(kFloor);
        if (tarnex != run.counters.end() && floor != run.counters.end()) {
          // The CPU time of the pair, shared out as the clock shared it.
          const double share = tarnex->second / (tarnex->second + floor->second);
          timings_.AddPair(name, cpu_ns * share, cpu_ns * (1.0 - share));
        }
      }
      if (run.repetitions <= 1 || run.run_type == Run::RT_Aggregate) shown.push_back(run);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

 private:
  Timings& timings_;
};

struct Setup {
  std::vector<Problem> problems;
  std::vector<std::unique_ptr<Fitter>> fitters;
  std::vector<std::unique_ptr<IterationTimer>> iterations;
  std::vector<Problem> scaling_problems;
  std::vector<std::unique_ptr<IterationTimer>> scaling_iterations;
  std::vector<std::unique_ptr<FormulaEvaluator>> evaluators;
  std::vector<ProblemResult> results;
  std::vector<FormulaResult> formulas;
  ScalingGrid grid{{10, 100, 1000, 10000, 32767}, {2, 5, 10, 15, 20}};
  long allocations = 0;
  long exported_calls = 0;
};

// How far the benchmark's kernel for a problem lies from FUNCS, over the data
// at the start: the largest relative difference of the model value and, for
// a built-in model, of every derivative. 0 means bit for bit the same.
double ModelCheck(const Problem& problem) {
  std::array<char, 80> formula;
  formula.fill(' ');
  std::copy(problem.formula.begin(), problem.formula.end(), formula.begin());
  CASE(formula.data());
  std::vector<double> p = problem.start;
  const int16_t n = static_cast<int16_t>(problem.n);
  double worst = 0.0;
  auto compare = [&worst](double a, double b) {
    if (a != b) worst = std::max(worst, std::fabs(a - b) / std::max(std::fabs(b), 1e-300));
  };
  return WithKernel(problem.kernel, [&](auto kernel) {
    std::array<double, 20> expected{}, derivatives{};
    for (double x : problem.x) {
      double value = 0.0;
      int16_t error = 0;
      FUNCS(&x, p.data(), &value, derivatives.data(), &n, &problem.model, formula.data(),
            &error);
      if (error != 0) return std::numeric_limits<double>::infinity();
      compare(value, decltype(kernel)::Row(x, problem.start.data(), problem.n, expected.data()));
      for (int j = 0; j < problem.n && problem.built_in(); ++j) compare(derivatives[j], expected[j]);
    }
    return worst;
  });
}

// One MRQMIN iteration call and one pass of the floor kernel in turn, each
// timed by the clock on its own: the two see the same machine, so their ratio
// holds still when the load on the machine changes. Reported as the counters
// kTarnex and kFloor, in nanoseconds of the clock per call; the report shares
// the pair's CPU time out in that proportion.
void RegisterPair(const std::string& name, IterationTimer* timer, const Problem& problem,
                  const std::vector<double>& p) {
  benchmark::RegisterBenchmark(name.c_str(), [timer, &problem, p](benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    timer->Prepare();
    FloorSums sums;
    Clock::duration iterating{}, floor{};
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      if (timer->Step() != 0) state.SkipWithError("error code");
      const Clock::time_point middle = Clock::now();
      FloorPass(problem, p.data(), sums);
      benchmark::DoNotOptimize(sums);
      iterating += middle - start;
      floor += Clock::now() - middle;
    }
    const double calls = static_cast<double>(state.iterations());
    state.counters[kTarnex] = std::chrono::duration<double, std::nano>(iterating).count() / calls;
    state.counters[kFloor] = std::chrono::duration<double, std::nano>(floor).count() / calls;
  })->Unit(benchmark::kMicrosecond);
}

void RegisterFits(Setup& setup) {
  setup.results.reserve(setup.problems.size());
  for (const Problem& problem : setup.problems) {
    ProblemResult result{&problem, {}, ModelCheck(problem)};
    for (const Contestant& contestant : Contestants()) {
      std::unique_ptr<Fitter> fitter = contestant.make(problem);
      if (!fitter) continue;
      const long before = g_allocations.load();
      const FitOutcome outcome = fitter->Fit();
      if (contestant.kind == Contestant::Kind::kExported) {
        setup.allocations += g_allocations.load() - before;
        setup.exported_calls += outcome.iterations + 1;
      }
      result.contestants.push_back({contestant.name, contestant.kind, outcome,
                                    ChiSquare(problem, outcome.p.data())});
      Fitter* raw = fitter.get();
      benchmark::RegisterBenchmark(FitName(problem.name, contestant.name).c_str(),
                                   [raw](benchmark::State& state) {
                                     for (auto _ : state) {
                                       FitOutcome out = raw->Fit();
                                       benchmark::DoNotOptimize(out);
                                     }
                                   })
          ->Unit(benchmark::kMicrosecond);
      setup.fitters.push_back(std::move(fitter));
    }
    const ContestantResult& library = result.contestants.front();
    const std::vector<double> end(library.outcome.p.begin(),
                                  library.outcome.p.begin() + problem.n);
    setup.results.push_back(std::move(result));

    setup.iterations.push_back(MakeMrqminIteration(problem));
    RegisterPair(PairName(problem.name), setup.iterations.back().get(), problem, end);
  }
}

void RegisterScaling(Setup& setup) {
  setup.scaling_problems.reserve(setup.grid.points.size() * setup.grid.parameters.size());
  for (int points : setup.grid.points) {
    for (int n : setup.grid.parameters) {
      setup.scaling_problems.push_back(MakePolyProblem(n, points));
      const Problem* problem = &setup.scaling_problems.back();
      setup.scaling_iterations.push_back(MakeMrqminIteration(*problem));
      RegisterPair(ScalingPairName(points, n), setup.scaling_iterations.back().get(), *problem,
                   problem->start);
    }
  }
}

void RegisterOneEvaluator(const FormulaCase& c, const char* name, FormulaEvaluator* evaluator) {
  benchmark::RegisterBenchmark(FormulaName(c.name, name).c_str(),
                               [evaluator, &c](benchmark::State& state) {
                                 constexpr int kSteps = 64;
                                 int i = 0;
                                 for (auto _ : state) {
                                   const double x = c.x_lo + (c.x_hi - c.x_lo) * i / kSteps;
                                   FormulaRow row = evaluator->Row(x);
                                   benchmark::DoNotOptimize(row);
                                   i = i == kSteps ? 0 : i + 1;
                                 }
                               });
}

void RegisterFormulas(Setup& setup) {
  for (const FormulaCase& c : FormulaCases()) {
    std::unique_ptr<FormulaEvaluator> library = MakeFuncsEvaluator(c);
    std::unique_ptr<FormulaEvaluator> muparser = MakeMuparserEvaluator(c);
    const double x = 0.5 * (c.x_lo + c.x_hi);
    const long before = g_allocations.load();
    FormulaResult result{&c, library->Row(x), {}, muparser != nullptr};
    setup.allocations += g_allocations.load() - before;
    setup.exported_calls += 1;
    RegisterOneEvaluator(c, "funcs", library.get());
    setup.evaluators.push_back(std::move(library));
    if (muparser) {
      result.muparser = muparser->Row(x);
      RegisterOneEvaluator(c, "muparser", muparser.get());
      setup.evaluators.push_back(std::move(muparser));
    }
    setup.formulas.push_back(result);
  }
}

bool HasFlag(int argc, char** argv, const char* prefix) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  // Defaults of this benchmark, unless given: ten repetitions of 0.1 s each,
  // run in random order so that a change of load on the machine spreads over
  // all benchmarks instead of falling on a few.
  std::vector<char*> args(argv, argv + argc);
  std::string defaults[] = {"--benchmark_repetitions=10", "--benchmark_min_time=0.1",
                            "--benchmark_enable_random_interleaving=true"};
  for (std::string& flag : defaults) {
    if (!bench::HasFlag(argc, argv, flag.substr(0, flag.find('=')).c_str())) {
      args.push_back(flag.data());
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  bench::Setup setup;
  try {
    setup.problems = bench::MakeProblems(TARNEX_BENCH_DATA_DIR);
  } catch (const std::exception& e) {
    std::cerr << "tarnex_bench: " << e.what() << "\n";
    return 1;
  }
  bench::RegisterFits(setup);
  bench::RegisterScaling(setup);
  bench::RegisterFormulas(setup);

  bench::Timings timings;
  bench::Reporter reporter(timings);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::PrintReport(std::cout, timings, setup.results, setup.formulas, setup.grid,
                     setup.allocations, setup.exported_calls);
  benchmark::Shutdown();
  return 0;
}
