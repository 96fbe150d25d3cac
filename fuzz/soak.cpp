// The soak tool: a million mixed calls of the three exported routines, as a
// host would make them (CASE on typed formulas; FUNCS on every model, good
// and faulty formulas among them; whole fits through MRQMIN with initialising,
// iteration and closing calls), reporting the resident memory of the process
// at the start, along the way and at the end, and the heap allocations seen
// during the calls. The library allocates nothing, so the figures stay flat.
//
// Usage: tarnex_soak [CALLS]   (1000000 by default)
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "harness.h"
#include "tarnex.h"

namespace {

using tarnex::test_support::PaddedText;

constexpr std::array<std::string_view, 6> kTypedFormulas = {
    "P(1)*EXP(-P(2)*ASIG(1))+P(3)", "p(1) * asig(1) + p(2)", "'Text' {P(1)}^2",
    "SIN(P(1)*ASIG(1)) COS(P(2))",  "[p[1]+",                "1/ASIG(1)"};

constexpr std::array<std::string_view, 8> kFormulas = {
    "p[1]*exp[-p[2]*asig[1]]+p[3]", "p[1] asig[1] 2", "log[asig[1]]*p[1]",
    "p[1]+",                        ",5",             "p[1]^p[2]e3",
    "[p[1]2]",                      "atan[p[1]]*4/p[2]+p[3]"};

long ResidentKiB() {
  long pages_total = 0;
  long pages_resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(statm);
  }
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The arrays of one host, reused for every call as a host would.
struct Host {
  std::array<double, 12> x{}, y{}, sigma{};
  std::array<double, 20> p{}, derivatives{};
  std::array<int16_t, 20> selection{};
  std::array<double, 400> covariance{}, curvature{};
  tarnex::fuzz::Text formula{};
  double chi_square = 0.0, lambda = -1.0, value = 0.0;
  int16_t error = 0;
};

void FillData(Host& host) {
  for (std::size_t i = 0; i < host.x.size(); ++i) {
    host.x[i] = 0.25 * static_cast<double>(i);
    host.y[i] = 2.0 * host.x[i] + 1.0 + ((i % 2 == 0) ? 0.01 : -0.01);
    host.sigma[i] = 0.1;
  }
}

void CallCase(Host& host, long i) {
  host.formula = PaddedText(kTypedFormulas[i % kTypedFormulas.size()]);
  CASE(host.formula.data());
}

void CallFuncs(Host& host, long i) {
  const int16_t model = static_cast<int16_t>(i % 10);  // 0 to 9: model 9 is refused
  const int16_t n = static_cast<int16_t>(1 + i % 7);
  if (model == 8) host.formula = PaddedText(kFormulas[i % kFormulas.size()]);
  for (int16_t k = 0; k < n; ++k) host.p[k] = 0.5 + 0.25 * k;
  const double x = 0.1 * static_cast<double>(i % 50);
  FUNCS(&x, host.p.data(), &host.value, host.derivatives.data(), &n, &model,
        host.formula.data(), &host.error);
}

// One step of a fit: every 8th step starts a fit, the step after it closes.
void CallMrqmin(Host& host, long step) {
  const int16_t points = static_cast<int16_t>(host.x.size());
  const int16_t n = 2;
  const int16_t m = 2;
  const int16_t ld = 20;
  const int16_t model = (step / 8) % 2 == 0 ? 6 : 8;
  switch (step % 8) {
    case 0:
      host.p[0] = 1.0;
      host.p[1] = 0.0;
      host.selection[0] = 2;
      host.selection[1] = 1;
      host.formula = PaddedText("p[1]*asig[1] + p[2]");
      host.lambda = -1.0;
      break;
    case 7:
      host.lambda = 0.0;
      break;
    default:
      break;
  }
  MRQMIN(host.x.data(), host.y.data(), host.sigma.data(), host.covariance.data(), &points,
         host.p.data(), &n, host.selection.data(), &m, host.curvature.data(), &ld,
         &host.chi_square, &host.lambda, &model, host.formula.data(), &host.error);
}

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  Host host;
  FillData(host);
  std::printf("soak: %ld mixed calls of CASE, FUNCS and MRQMIN\n", calls);
  const long start_kib = ResidentKiB();
  std::printf("soak: resident memory at start: %ld KiB\n", start_kib);
  // The first calls bring the library's code and the math library into memory;
  // what follows them must not grow.
  constexpr long kWarmUpCalls = 1000;
  long warm_kib = start_kib;
  long allocations = 0;
  long fit_steps = 0;
  for (long i = 0; i < calls; ++i) {
    if (i == kWarmUpCalls) {
      warm_kib = ResidentKiB();
      std::printf("soak: after %8ld calls (warm): %ld KiB\n", i, warm_kib);
    }
    tarnex::test_support::StartCountingAllocations();
    switch (i % 10) {
      case 0: case 1: CallCase(host, i); break;
      case 2: case 3: case 4: case 5: case 6: case 7: CallFuncs(host, i); break;
      default: CallMrqmin(host, fit_steps++); break;
    }
    allocations += tarnex::test_support::StopCountingAllocations();
    if ((i + 1) % (calls / 10 > 0 ? calls / 10 : 1) == 0) {
      std::printf("soak: after %8ld calls: %ld KiB\n", i + 1, ResidentKiB());
    }
  }
  const long end_kib = ResidentKiB();
  std::printf("soak: resident memory at end: %ld KiB (%+ld KiB since the start, %+ld KiB since "
              "the warm-up)\n",
              end_kib, end_kib - start_kib, end_kib - warm_kib);
  std::printf("soak: heap allocations during the calls: %ld\n", allocations);
  return 0;
}
