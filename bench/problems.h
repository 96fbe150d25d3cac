// The benchmark problems: data sets generated from fixed seeds (or read from a
// reference file), the model that fits them, and the start of every fit.
#ifndef TARNEX_BENCH_PROBLEMS_H_
#define TARNEX_BENCH_PROBLEMS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "kernels.h"

namespace bench {

struct Problem {
  std::string name;
  std::string description;
  KernelKind kernel;            // what the peers and the floor kernel evaluate
  int16_t model;                // the library's model number; 8 = formula
  std::string formula;          // model 8 only, as a host would type it
  int n;                        // parameter count, all of them fitted
  std::vector<double> x, y, sigma;
  std::vector<double> start;
  bool built_in() const { return model != 8; }
};

// The problems of the main table, in table order. `data_dir` holds the
// reference data files.
std::vector<Problem> MakeProblems(const std::string& data_dir);

// A polynomial problem (model 7) with n parameters and N points on [-1, 1], for
// the scaling table; its start is the generating polynomial itself.
Problem MakePolyProblem(int n, int points);

// Standard normal deviates from a fixed seed, the same on every machine
// (a 64-bit xorshift-multiply generator and the Box-Muller transform).
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed) {}
  double Normal();
  double Uniform();  // in (0, 1)

 private:
  uint64_t Next();
  uint64_t state_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

}  // namespace bench

#endif  // TARNEX_BENCH_PROBLEMS_H_
