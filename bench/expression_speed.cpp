// tarnex_expression_bench: model expressions beside the models written by hand.
// For gauss3, exp2 and Kirby2's rational (the problems of tarnex_bench):
//  - pass: one pass over the data that computes the value, the derivative row
//    and the sums of one iteration, with the rows from the compiled expression
//    evaluated 32 points at a time (ExpressionEvaluator), as the API's adapter
//    has the engine do, beside the floor kernel (floor_kernel.h), whose row is
//    the hand-written kernel inlined; and the same pass with the expression
//    evaluated point by point;
//  - iteration: tarnex::Fit limited to its initialising call and the closing
//    call, no polish, of the expression and of the same kernel given as a
//    callable model with its gradient: the engine's cost per iteration of each;
//  - fit: whole fits through tarnex::Fit with the default options, of the
//    expression, of the hand-written callable and, for gauss3 and exp2, of the
//    built-in model.
// Each figure is the least CPU time per iteration over the repetitions; the
// table at the end gives the ratios of this run.
#include <benchmark/benchmark.h>
#include <tarnex/expression.h>
#include <tarnex/fit.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "floor_kernel.h"
#include "problems.h"

namespace bench {
namespace {

struct Case {
  const Problem* problem;
  std::string expression;
  bool built_in;  // the library has the model built in
};

// The expressions as people write them; parameters in the kernels' order.
std::vector<Case> Cases(const std::vector<Problem>& problems) {
  std::vector<Case> cases;
  for (const Problem& problem : problems) {
    if (problem.name == "gauss3") {
      cases.push_back({&problem,
                       "h1*exp(-((x-m1)/w1)^2) + h2*exp(-((x-m2)/w2)^2) + "
                       "h3*exp(-((x-m3)/w3)^2) + c",
                       true});
    } else if (problem.name == "exp2") {
      cases.push_back({&problem, "a1*exp(-r1*x) + a2*exp(-r2*x) + c", true});
    } else if (problem.name == "kirby2-formula") {
      cases.push_back({&problem, "(b1 + b2*x + b3*x^2) / (1 + b4*x + b5*x^2)", false});
    }
  }
  return cases;
}

std::string Short(const Problem& problem) {
  return problem.name == "kirby2-formula" ? "kirby2" : problem.name;
}

template <class Kernel>
double HandValue(double x, std::span<const double> p, std::span<double> gradient) {
  return Kernel::Row(x, p.data(), static_cast<int>(p.size()), gradient.data());
}

// The floor pass with the row from the expression, evaluated as the API's
// adapter has the engine do it: on a run of points at a time (kRun), whose
// rows the point loop then reads one by one.
constexpr std::size_t kRun = 32;

template <int kCount, class Rows>
void SumRows(const Problem& problem, Rows rows, FloorSums& sums) {
  const int n = problem.n;
  std::array<double, 210> lower{};
  std::array<double, 20> gradient{};
  std::array<double, kRun> values{};
  std::array<double, kRun * 20> block{};
  double chi_square = 0.0;
  for (std::size_t begin = 0; begin < problem.x.size(); begin += kRun) {
    const std::size_t points = std::min(kRun, problem.x.size() - begin);
    rows(begin, points, values.data(), block.data());
    for (std::size_t i = 0; i < points; ++i) {
      const std::size_t at = begin + i;
      const double w = 1.0 / (problem.sigma[at] * problem.sigma[at]);
      AddPoint<kCount>(block.data() + i * static_cast<std::size_t>(n), n, w,
                       problem.y[at] - values[i], lower.data(), gradient.data(), chi_square);
    }
  }
  sums.lower = lower;
  sums.gradient = gradient;
  sums.chi_square = chi_square;
}

// The sums with loops for the parameter count, as the floor has them.
template <class Rows>
void SumRows(const Problem& problem, Rows rows, FloorSums& sums) {
  WithCount(problem.n, [&]<int kCount>() { SumRows<kCount>(problem, rows, sums); });
}

void ExpressionPass(const Problem& problem, const tarnex::ExpressionEvaluator& evaluate,
                    const double* p, FloorSums& sums) {
  SumRows(problem,
          [&](std::size_t begin, std::size_t points, double* values, double* rows) {
            const double* columns[] = {problem.x.data() + begin};
            evaluate(points, columns, p, values, rows);
          },
          sums);
}

// The same with the expression evaluated point by point.
void ExpressionPointPass(const Problem& problem, const tarnex::ExpressionEvaluator& evaluate,
                         const double* p, FloorSums& sums) {
  SumRows(problem,
          [&](std::size_t begin, std::size_t points, double* values, double* rows) {
            for (std::size_t i = 0; i < points; ++i) {
              evaluate(&problem.x[begin + i], p, values[i],
                       rows + i * static_cast<std::size_t>(problem.n));
            }
          },
          sums);
}

struct Prepared {
  Case c;
  tarnex::Expression expression;
  tarnex::FitProblem expression_fit, hand_fit, builtin_fit;
};

tarnex::FitProblem Data(const Problem& problem) {
  tarnex::FitProblem fit;
  fit.x = problem.x;
  fit.y = problem.y;
  fit.sigma = problem.sigma;
  fit.start = problem.start;
  return fit;
}

Prepared Prepare(const Case& c) {
  Prepared prepared{c, *tarnex::Expression::Compile(c.expression), {}, {}, {}};
  prepared.expression_fit = Data(*c.problem);
  prepared.expression_fit.expression = prepared.expression;
  prepared.hand_fit = Data(*c.problem);
  tarnex::CallableModel hand;
  hand.parameters = prepared.expression.parameters();
  WithKernel(c.problem->kernel, [&](auto kernel) {
    hand.value_and_gradient = HandValue<decltype(kernel)>;
  });
  prepared.hand_fit.callable = hand;
  prepared.builtin_fit = Data(*c.problem);
  prepared.builtin_fit.model = static_cast<tarnex::Model>(c.problem->model);
  return prepared;
}

std::map<std::string, double> g_best;  // least CPU ns per iteration, by benchmark name

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double ns = run.cpu_accumulated_time / static_cast<double>(run.iterations) * 1e9;
      const std::string name = run.run_name.str();
      const auto found = g_best.find(name);
      if (found == g_best.end() || ns < found->second) g_best[name] = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void Register(std::vector<Prepared>& prepared) {
  for (Prepared& p : prepared) {
    const std::string name = Short(*p.c.problem);
    const Problem* problem = p.c.problem;
    benchmark::RegisterBenchmark(("pass/floor/" + name).c_str(), [problem](benchmark::State& s) {
      FloorSums sums;
      for (auto _ : s) {
        FloorPass(*problem, problem->start.data(), sums);
        benchmark::DoNotOptimize(sums);
      }
    });
    const tarnex::Expression* expression = &p.expression;
    benchmark::RegisterBenchmark(("pass/expression/" + name).c_str(),
                                 [problem, expression](benchmark::State& s) {
                                   const tarnex::ExpressionEvaluator evaluate(*expression);
                                   FloorSums sums;
                                   for (auto _ : s) {
                                     ExpressionPass(*problem, evaluate, problem->start.data(), sums);
                                     benchmark::DoNotOptimize(sums);
                                   }
                                 });
    benchmark::RegisterBenchmark(("pass/expression-point/" + name).c_str(),
                                 [problem, expression](benchmark::State& s) {
                                   const tarnex::ExpressionEvaluator evaluate(*expression);
                                   FloorSums sums;
                                   for (auto _ : s) {
                                     ExpressionPointPass(*problem, evaluate,
                                                         problem->start.data(), sums);
                                     benchmark::DoNotOptimize(sums);
                                   }
                                 });
    auto fit = [](const tarnex::FitProblem* f, tarnex::FitOptions options) {
      return [f, options](benchmark::State& s) {
        for (auto _ : s) benchmark::DoNotOptimize(tarnex::Fit(*f, options));
      };
    };
    tarnex::FitOptions one;
    one.max_iterations = 1;
    one.derivatives = tarnex::Derivatives::kLibrary;
    benchmark::RegisterBenchmark(("iteration/expression/" + name).c_str(),
                                 fit(&p.expression_fit, one));
    benchmark::RegisterBenchmark(("iteration/hand/" + name).c_str(), fit(&p.hand_fit, one));
    benchmark::RegisterBenchmark(("fit/expression/" + name).c_str(), fit(&p.expression_fit, {}));
    benchmark::RegisterBenchmark(("fit/hand/" + name).c_str(), fit(&p.hand_fit, {}));
    if (p.c.built_in) {
      benchmark::RegisterBenchmark(("fit/builtin/" + name).c_str(), fit(&p.builtin_fit, {}));
    }
  }
}

std::string Figure(const std::string& name) {
  const auto found = g_best.find(name);
  if (found == g_best.end()) return "-";
  char text[32];
  const double ns = found->second;
  if (ns >= 1e6) {
    std::snprintf(text, sizeof text, "%.3g ms", ns / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.3g us", ns / 1e3);
  }
  return text;
}

std::string Ratio(const std::string& a, const std::string& b) {
  const auto x = g_best.find(a);
  const auto y = g_best.find(b);
  if (x == g_best.end() || y == g_best.end()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", x->second / y->second);
  return text;
}

void PrintTable(const std::vector<Prepared>& prepared) {
  std::printf("\n| problem | pass: expression / floor | point by point / floor | "
              "iteration: expression / hand | "
              "fit: expression | hand | built-in | expression / hand | expression / built-in | "
              "iterations (expression, hand, built-in) |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Prepared& p : prepared) {
    const std::string n = Short(*p.c.problem);
    const int e = tarnex::Fit(p.expression_fit).iterations;
    const int h = tarnex::Fit(p.hand_fit).iterations;
    const std::string b =
        p.c.built_in ? std::to_string(tarnex::Fit(p.builtin_fit).iterations) : "-";
    std::printf("| %s | %s (%s, %s) | %s | %s | %s | %s | %s | %s | %s | %d, %d, %s |\n",
                n.c_str(), Ratio("pass/expression/" + n, "pass/floor/" + n).c_str(),
                Figure("pass/expression/" + n).c_str(), Figure("pass/floor/" + n).c_str(),
                Ratio("pass/expression-point/" + n, "pass/floor/" + n).c_str(),
                Ratio("iteration/expression/" + n, "iteration/hand/" + n).c_str(),
                Figure("fit/expression/" + n).c_str(), Figure("fit/hand/" + n).c_str(),
                Figure("fit/builtin/" + n).c_str(),
                Ratio("fit/expression/" + n, "fit/hand/" + n).c_str(),
                Ratio("fit/expression/" + n, "fit/builtin/" + n).c_str(), e, h, b.c_str());
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  const std::vector<bench::Problem> problems = bench::MakeProblems(TARNEX_BENCH_DATA_DIR);
  std::vector<bench::Prepared> prepared;
  for (const bench::Case& c : bench::Cases(problems)) prepared.push_back(bench::Prepare(c));
  bench::Register(prepared);
  benchmark::Initialize(&argc, argv);
  bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::PrintTable(prepared);
  benchmark::Shutdown();
  return 0;
}
