// Fuzz target for MRQMIN: a small data set, parameter count, selection list,
// model number and leading dimension, then a sequence of calls whose damping
// factors initialise, iterate or close in any order. The input is a formula
// text (up to the first newline), the set-up bytes and one byte per call (see
// ReadProblem and the call loop below).
//
// After every call: the code is one MRQMIN may give, and 21 (with the damping
// factor left as it was) when an argument lies outside the library's limits:
// counts, leading dimension, models 5 and 6 with one parameter, an x, y or
// sigma that is not finite, a sigma whose square is zero, a damping factor
// that is not finite; a failed or closing call leaves the parameters as they
// were, and no call changes a parameter that is not fitted;
// the fitted part of the selection list stays as the host wrote it; the
// formula text changed only by blank normalisation; and nothing was allocated.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "harness.h"
#include "library/library_state.h"
#include "tarnex.h"

namespace {

using tarnex::fuzz::ByteReader;
using tarnex::fuzz::Require;
using tarnex::fuzz::Text;

constexpr int kMaxCalls = 8;
constexpr std::size_t kMatrixSize = 400;
constexpr int16_t kModels[] = {8, 8, 8, 1, 2, 3, 4, 5, 6, 7, 0, -3, 9};

// The host's arrays, each a heap block of exactly its documented size.
struct Problem {
  int16_t points = 0, n = 0, m = 0, model = 8, ld = 20;
  std::unique_ptr<double[]> x, y, sigma, p, covariance, curvature;
  std::unique_ptr<int16_t[]> selection;
  std::size_t point_count = 0, parameter_count = 0;
  double chi_square = 0.0, lambda = -1.0;
};

std::size_t Count(int16_t value) { return value > 0 ? static_cast<std::size_t>(value) : 0; }

// Either a valid selection (a shuffle of 1..n, of which the first m count) or
// raw entries from 0 to n + 1.
void ReadSelection(ByteReader& in, Problem& problem) {
  const std::size_t n = problem.parameter_count;
  if (in.Byte() % 2 == 0) {
    for (std::size_t k = 0; k < n; ++k) problem.selection[k] = static_cast<int16_t>(k + 1);
    for (std::size_t k = n; k > 1; --k) std::swap(problem.selection[k - 1], problem.selection[in.Byte() % k]);
  } else {
    for (std::size_t k = 0; k < n; ++k) {
      problem.selection[k] = static_cast<int16_t>(in.Byte() % (n + 2));
    }
  }
}

Problem ReadProblem(ByteReader& in) {
  Problem problem;
  const uint8_t points = in.Byte();
  problem.points = static_cast<int16_t>(points >= 250 ? 249 - points : points % 7);  // -6 to 6
  problem.n = static_cast<int16_t>(in.Byte() % 23 - 1);                             // -1 to 21
  problem.m = static_cast<int16_t>(in.Byte() % (Count(problem.n) + 3) - 1);         // -1 to n + 1
  problem.model = kModels[in.Byte() % std::size(kModels)];
  const uint8_t ld = in.Byte();
  problem.ld = static_cast<int16_t>(ld >= 248 ? 19 + ld % 4 : 20);
  problem.point_count = Count(problem.points);
  problem.parameter_count = Count(problem.n);
  problem.x.reset(new double[problem.point_count]);
  problem.y.reset(new double[problem.point_count]);
  problem.sigma.reset(new double[problem.point_count]);
  for (std::size_t i = 0; i < problem.point_count; ++i) {
    problem.x[i] = in.Double();
    problem.y[i] = in.Double();
    problem.sigma[i] = in.Double();
  }
  problem.p.reset(new double[problem.parameter_count]);
  for (std::size_t k = 0; k < problem.parameter_count; ++k) problem.p[k] = in.Double();
  problem.selection.reset(new int16_t[problem.parameter_count]);
  ReadSelection(in, problem);
  problem.covariance.reset(new double[kMatrixSize]);
  problem.curvature.reset(new double[kMatrixSize]);
  for (std::size_t k = 0; k < kMatrixSize; ++k) {
    problem.covariance[k] = 0.0;
    problem.curvature[k] = 0.0;
  }
  return problem;
}

bool OutsideLimits(const Problem& problem) {
  return problem.n < 1 || problem.n > 20 || problem.points < 0 || problem.ld != 20;
}

// Models 5 and 6 (and only these) need two parameters.
bool TooFewParameters(const Problem& problem) {
  return (problem.model == 5 || problem.model == 6) && problem.n < 2;
}

// A point the library cannot weigh: x or y not finite, or a sigma that is not
// finite or whose square is zero.
bool UnusablePoint(const Problem& problem) {
  for (std::size_t i = 0; i < problem.point_count; ++i) {
    const double s = problem.sigma[i];
    if (!std::isfinite(problem.x[i]) || !std::isfinite(problem.y[i])) return true;
    if (!std::isfinite(s) || s * s == 0.0) return true;
  }
  return false;
}

// Arguments that code 21 must refuse whatever the selection list holds.
bool RefusedWholly(const Problem& problem) {
  return OutsideLimits(problem) || TooFewParameters(problem) || UnusablePoint(problem) ||
         !std::isfinite(problem.lambda);
}

// The parameters the selection list names as fitted, when it is valid.
bool FittedSet(const Problem& problem, std::vector<bool>& fitted) {
  fitted.assign(problem.parameter_count + 1, false);
  if (OutsideLimits(problem) || problem.m < 0 || problem.m > problem.n) return false;
  for (int16_t j = 0; j < problem.m; ++j) {
    const int16_t index = problem.selection[j];
    if (index < 1 || index > problem.n || fitted[index]) return false;
    fitted[index] = true;
  }
  return true;
}

void CheckParameters(const Problem& problem, const std::vector<double>& before,
                     bool may_change) {
  std::vector<bool> fitted;
  const bool valid = FittedSet(problem, fitted);
  for (std::size_t k = 0; k < problem.parameter_count; ++k) {
    const bool same = std::memcmp(&before[k], &problem.p[k], sizeof(double)) == 0;
    if (!may_change) Require(same, "a failed or closing MRQMIN changed a parameter");
    if (valid && !fitted[k + 1]) Require(same, "MRQMIN changed a parameter that is not fitted");
  }
}

void CheckFormula(const Problem& problem, const Text& before, const char* formula,
                  int16_t error, double lambda_in) {
  Text after;
  std::memcpy(after.data(), formula, after.size());
  if (problem.model != 8) {
    Require(after == before, "MRQMIN changed the formula text of a built-in model");
    return;
  }
  const bool evaluated_all = error == 0 && lambda_in != 0.0 && problem.points > 0;
  if (evaluated_all) {
    Require(tarnex::fuzz::IsBlankNormalised(before, after),
            "a completed fit call left the formula text not blank-normalised");
  } else {
    Require(after == before || tarnex::fuzz::IsBlankNormalised(before, after),
            "MRQMIN changed the formula text beyond blank normalisation");
  }
}

void RunCall(Problem& problem, char* formula, int16_t& error) {
  const std::vector<double> p(problem.p.get(), problem.p.get() + problem.parameter_count);
  const std::vector<int16_t> selection(problem.selection.get(),
                                       problem.selection.get() + problem.parameter_count);
  Text before;
  std::memcpy(before.data(), formula, before.size());
  const double lambda_in = problem.lambda;
  const bool refused = RefusedWholly(problem);

  tarnex::fuzz::WithoutAllocation("MRQMIN allocated on the heap", [&] {
    MRQMIN(problem.x.get(), problem.y.get(), problem.sigma.get(), problem.covariance.get(),
           &problem.points, problem.p.get(), &problem.n, problem.selection.get(), &problem.m,
           problem.curvature.get(), &problem.ld, &problem.chi_square, &problem.lambda,
           &problem.model, formula, &error);
  });

  Require(tarnex::fuzz::IsMrqminCode(error), "MRQMIN returned an undocumented error code");
  if (refused) {
    Require(error == 21, "MRQMIN accepted an argument outside its limits");
    Require(std::memcmp(&problem.lambda, &lambda_in, sizeof lambda_in) == 0,
            "MRQMIN changed the damping factor in a refused call");
  }
  CheckParameters(problem, p, error == 0 && lambda_in != 0.0);
  const std::size_t fixed = problem.m < 0 ? 0 : std::min(Count(problem.m), problem.parameter_count);
  Require(std::equal(selection.begin(), selection.begin() + fixed, problem.selection.get()),
          "MRQMIN changed the fitted part of the selection list");
  CheckFormula(problem, before, formula, error, lambda_in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  tarnex::Library() = {};
  ByteReader in(data, size);
  const std::unique_ptr<char[]> formula(new char[tarnex::fuzz::kTextLength]);
  const Text text = in.Line();
  std::memcpy(formula.get(), text.data(), text.size());
  Problem problem = ReadProblem(in);
  int16_t error = static_cast<int16_t>(in.Byte());
  int calls = 0;
  do {
    // Call byte: below 40 initialise with -1; 40 to 47 a damping factor of
    // any value; 48 to 223 go on with the one the last call left; from 224
    // close.
    const uint8_t call = in.Byte();
    if (call < 40) {
      problem.lambda = -1.0;
    } else if (call < 48) {
      problem.lambda = in.Double();
    } else if (call >= 224) {
      problem.lambda = 0.0;
    }
    RunCall(problem, formula.get(), error);
  } while (++calls < kMaxCalls && !in.AtEnd());
  return 0;
}
