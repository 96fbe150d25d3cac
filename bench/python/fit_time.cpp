// tarnex_api_fit_time: the C++ API's own time for one fit, the floor under
// tarnex.fit's, for bench/python/profile_fit.py to set beside it. Reads a file
// of doubles (the abscissae, then the ordinates), builds the FitProblem as
// tarnex.fit builds it (positional start, no sigmas, no statistics for the
// report) and prints the median seconds of `repeats` calls of tarnex::Fit on it,
// then the iterations of the last one. With --compile, every call compiles the
// expression again first, as a caller without a cache of compiled expressions
// does.
//
//   tarnex_api_fit_time FILE POINTS MODEL START1,START2,... REPEATS [--compile]
//
// MODEL: a built-in model's name or number, formula:TEXT (the library's
// language) or expression:TEXT.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tarnex/expression.h"
#include "tarnex/fit.h"
#include "number_list.h"

namespace {

using bench_python::Numbers;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr,
                 "usage: tarnex_api_fit_time FILE POINTS MODEL START,... REPEATS [--compile]\n");
    return 2;
  }
  const std::size_t points = std::strtoul(argv[2], nullptr, 10);
  const std::string model = argv[3];
  const int repeats = std::max(1, std::atoi(argv[5]));
  const bool compile = argc == 7 && std::string(argv[6]) == "--compile";
  std::vector<double> data(2 * points);
  std::ifstream in(argv[1], std::ios::binary);
  in.read(reinterpret_cast<char*>(data.data()),
          static_cast<std::streamsize>(data.size() * sizeof(double)));
  if (!in) {
    std::fprintf(stderr, "tarnex_api_fit_time: cannot read %zu values from %s\n", data.size(),
                 argv[1]);
    return 1;
  }
  tarnex::FitProblem problem;
  problem.x.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(points));
  problem.y.assign(data.begin() + static_cast<std::ptrdiff_t>(points), data.end());
  problem.start = Numbers(argv[4]);
  std::string expression_text;
  if (StartsWith(model, "expression:")) {
    expression_text = model.substr(11);
    tarnex::ExpressionError error;
    problem.expression = tarnex::Expression::Compile(expression_text, {}, &error);
    if (!problem.expression) {
      std::fprintf(stderr, "tarnex_api_fit_time: %s\n", error.message.c_str());
      return 1;
    }
  } else if (StartsWith(model, "formula:")) {
    problem.model = tarnex::Model::kFormula;
    problem.formula = model.substr(8);
  } else if (const std::optional<tarnex::Model> number = tarnex::ModelFromName(model)) {
    problem.model = *number;
  } else {
    std::fprintf(stderr, "tarnex_api_fit_time: unknown model %s\n", model.c_str());
    return 2;
  }
  tarnex::FitOptions options;
  options.statistics = false;  // as tarnex.fit, which adds them when a report asks
  std::vector<double> seconds;
  tarnex::FitResult result;
  for (int k = 0; k < repeats; ++k) {
    const auto began = std::chrono::steady_clock::now();
    if (compile) problem.expression = tarnex::Expression::Compile(expression_text);
    result = tarnex::Fit(problem, options);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  }
  std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(repeats / 2),
                   seconds.end());
  std::printf("%.9f %d %s\n", seconds[static_cast<std::size_t>(repeats / 2)], result.iterations,
              std::string(tarnex::TerminationText(result.termination)).c_str());
  return 0;
}
