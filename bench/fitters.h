// Whole fits, one interface for every contestant: this library (through its C
// interface with a host loop of the benchmark's own, and through its C++ API
// when that is built) and the peer libraries found at configure time.
//
// A Fitter is made once per problem, outside the timed region: the peers
// allocate their workspaces there, so a timed fit pays for the iteration alone.
#ifndef TARNEX_BENCH_FITTERS_H_
#define TARNEX_BENCH_FITTERS_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "problems.h"

namespace bench {

struct FitOutcome {
  std::array<double, 20> p{};
  double chi_square = 0.0;
  // What an iteration is depends on the method: for this library one call of
  // MRQMIN that passes over the data, for the peers one Jacobian evaluation
  // (one outer iteration, however many trial steps it takes).
  int iterations = 0;
  int accepted = 0;              // this library: steps accepted; -1 if not known
  int function_evaluations = 0;  // peers: residual evaluations; -1 if not known
  int status = 0;                // the library's error code or the peer's status
  bool ok = true;
};

class Fitter {
 public:
  virtual ~Fitter() = default;
  // One whole fit of the problem from its start.
  virtual FitOutcome Fit() = 0;
};

struct Contestant {
  enum class Kind { kExported, kApi, kPeer };  // C interface, C++ API, peer
  std::string name;
  Kind kind;
  // Null when the contestant cannot fit the problem.
  std::unique_ptr<Fitter> (*make)(const Problem& problem);
};

// Every contestant built into this binary: this library first, then the peers.
const std::vector<Contestant>& Contestants();

// The library through MRQMIN with the benchmark's host loop.
std::unique_ptr<Fitter> MakeMrqminFitter(const Problem& problem);

// The library through its C++ API (tarnex::Fit), when that is built: its default
// driver, or the legacy one.
std::unique_ptr<Fitter> MakeApiFitter(const Problem& problem, bool legacy);

// One iteration at a time, for the time per iteration of this library.
class IterationTimer {
 public:
  virtual ~IterationTimer() = default;
  virtual void Prepare() = 0;    // untimed: brings the fit to its end point
  virtual int16_t Step() = 0;    // one iteration call; returns the error code
};
std::unique_ptr<IterationTimer> MakeMrqminIteration(const Problem& problem);

// The peers; each is defined only when its library was found.
std::unique_ptr<Fitter> MakeGslFitter(const Problem& problem, bool cholesky);
std::unique_ptr<Fitter> MakeGslAcceleratedFitter(const Problem& problem);
std::unique_ptr<Fitter> MakeMinpackFitter(const Problem& problem);
std::unique_ptr<Fitter> MakeEigenFitter(const Problem& problem);
std::unique_ptr<Fitter> MakeCeresFitter(const Problem& problem);

// Stop rule shared by the host loop and, as their tolerances, the peers: a fit
// ends when a step lowers chi-square by less than this fraction.
inline constexpr double kRelativeTolerance = 1.0e-10;

}  // namespace bench

#endif  // TARNEX_BENCH_FITTERS_H_
