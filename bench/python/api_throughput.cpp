// tarnex_api_throughput: fits per second of the C++ API alone, for the Python
// benchmark (bench/python/compare.py) to set beside tarnex.fit_many on the same
// spectra and thread count. Reads a file of doubles: the abscissae, then one
// spectrum a row; fits the Gaussian model to every row with the same thread
// pool shape and options as fit_many (one counter hands out rows; no
// statistics for the report), best of three runs.
//
//   tarnex_api_throughput FILE ROWS POINTS THREADS START1,START2,...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tarnex/fit.h"
#include "number_list.h"

namespace {

using bench_python::Numbers;

double FitAll(const tarnex::FitProblem& shape, const tarnex::FitOptions& options, const std::vector<double>& spectra,
              std::size_t rows, std::size_t points, std::size_t threads, int& converged) {
  std::vector<tarnex::FitResult> results(rows);
  const auto began = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < rows; i = next++) {
      tarnex::FitProblem problem = shape;
      problem.y.assign(spectra.begin() + static_cast<std::ptrdiff_t>(i * points),
                       spectra.begin() + static_cast<std::ptrdiff_t>((i + 1) * points));
      results[i] = tarnex::Fit(problem, options);
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - began;
  converged = static_cast<int>(std::count_if(results.begin(), results.end(),
                                             [](const tarnex::FitResult& r) { return r.converged(); }));
  return seconds.count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: tarnex_api_throughput FILE ROWS POINTS THREADS START,...\n");
    return 2;
  }
  const std::size_t rows = std::strtoul(argv[2], nullptr, 10);
  const std::size_t points = std::strtoul(argv[3], nullptr, 10);
  const std::size_t threads = std::max<std::size_t>(1, std::strtoul(argv[4], nullptr, 10));
  std::vector<double> data((rows + 1) * points);
  std::ifstream in(argv[1], std::ios::binary);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(double)));
  if (!in) {
    std::fprintf(stderr, "tarnex_api_throughput: cannot read %zu values from %s\n", data.size(), argv[1]);
    return 1;
  }
  tarnex::FitProblem shape;
  shape.model = tarnex::Model::kGaussian;
  shape.x.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(points));
  shape.start = Numbers(argv[5]);
  tarnex::FitOptions options;
  options.statistics = false;  // as fit_many, whose result has none of them
  const std::vector<double> spectra(data.begin() + static_cast<std::ptrdiff_t>(points), data.end());
  double best = 0.0;
  int converged = 0;
  for (int run = 0; run < 3; ++run) {
    const double seconds = FitAll(shape, options, spectra, rows, points, threads, converged);
    best = run == 0 ? seconds : std::min(best, seconds);
  }
  std::printf("%.6f %d\n", best, converged);
  return 0;
}
