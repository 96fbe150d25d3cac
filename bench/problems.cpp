// Data generation and the reference data set of the benchmark problems.
#include "problems.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace bench {

// The state only steps by a fixed odd constant, wrapping modulo 2^64, and the mixing works on a
// copy. The sequence therefore depends on the seed alone and is the same on every platform.
uint64_t Noise::Next() {  // splitmix64
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Uses the top 53 bits, as many as a double's significand holds. The added half keeps zero out: if
// those bits are all 0 the result is 2^-54, so the logarithm in Normal stays finite.
double Noise::Uniform() {
  return (static_cast<double>(Next() >> 11) + 0.5) * 0x1.0p-53;
}

// Box-Muller transform: two uniform draws give two independent normal values. The cosine one is
// returned and the sine one is kept for the next call, which then draws nothing.
double Noise::Normal() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  // Radius and angle are drawn in separate statements to fix which draw goes to which; swapping
  // them would change all generated data.
  const double radius = std::sqrt(-2.0 * std::log(Uniform()));
  const double angle = 2.0 * std::numbers::pi * Uniform();
  spare_ = radius * std::sin(angle);
  has_spare_ = true;
  return radius * std::cos(angle);
}

namespace {

// N points evenly spaced on [lo, hi], y = the kernel's model at `truth` plus
// Gaussian noise of standard deviation `noise`, which is also every sigma.
template <class Kernel>
void Generate(Problem& problem, Kernel, const std::vector<double>& truth, int points,
              double lo, double hi, double noise, uint64_t seed) {
  // Each problem starts its own generator, so adding or reordering problems leaves the data of the
  // others unchanged.
  Noise normal(seed);
  problem.x.resize(points);
  problem.y.resize(points);
  problem.sigma.assign(points, noise);
  for (int i = 0; i < points; ++i) {
    // Both ends are included: with 1000 points on [-1, 1], i = 999 gives -1 + 2 * 999 / 999 = 1.
    // The division needs at least 2 points.
    const double x = lo + (hi - lo) * i / (points - 1);
    problem.x[i] = x;
    problem.y[i] = Kernel::Value(x, truth.data(), problem.n) + noise * normal.Normal();
  }
}

// Negative values move away from zero as well: -1 times 1.1 is -1.1.
std::vector<double> Scaled(const std::vector<double>& p, double factor) {
  std::vector<double> out(p);
  for (double& v : out) v *= factor;
  return out;
}

// Both variants use the same seed and truth and so fit identical data; only the start values
// differ.
Problem Gauss3(const std::string& name, bool all_high) {
  // Heights 10, 6, 8 at 20, 50, 70 with widths 3, 5, 2, offset 1.
  const std::vector<double> truth = {10, 20, 3, 6, 50, 5, 8, 70, 2, 1};
  Problem problem{name, "", KernelKind::kGauss, 3, "", 10, {}, {}, {}, {}};
  Generate(problem, GaussKernel{}, truth, 2000, 0.0, 100.0, 0.2, 20240601);
  if (all_high) {
    problem.description = "3 Gaussians + offset, every start value 10 % high";
    problem.start = Scaled(truth, 1.1);
  } else {
    problem.description = "3 Gaussians + offset, heights/widths/offset +10 %, centres +1";
    problem.start = Scaled(truth, 1.1);
    // Parameters come in triples of height, centre and width, so the centres sit at indices 1, 4
    // and 7. They start at 21, 51 and 71 instead of the scaled 22, 55 and 77, the last of which is
    // 3.5 widths off its peak.
    for (int centre = 1; centre < 10; centre += 3) problem.start[centre] = truth[centre] + 1.0;
  }
  return problem;
}

// The formula variant has the same data, start and kernel as the plain one, and differs in its
// model number and formula text. Peers that evaluate through the kernel do the same work for both.
Problem Exp2(bool as_formula) {
  const std::vector<double> truth = {4.0, 0.5, 2.0, 0.05, 1.0};
  Problem problem{as_formula ? "exp2-formula" : "exp2", "", KernelKind::kExp,
                  static_cast<int16_t>(as_formula ? 8 : 1), "", 5, {}, {}, {}, {}};
  Generate(problem, ExpKernel{}, truth, 200, 0.0, 20.0, 0.02, 20240602);
  problem.start = Scaled(truth, 1.1);
  if (as_formula) {
    // The formula counts parameters from 1, so p[1] is truth[0]. At asig[1] = 0 the true
    // parameters give 4 + 2 + 1 = 7.
    problem.formula = "[p[1]*exp[0-p[2]*asig[1]]]+[p[3]*exp[0-p[4]*asig[1]]]+p[5]";
    problem.description = "exp2 written as a formula";
  } else {
    problem.description = "2 exponentials + offset, start 10 % high";
  }
  return problem;
}

Problem Line() {
  const std::vector<double> truth = {2.0, -1.0};
  Problem problem{"line", "straight line, start 10 % high", KernelKind::kLine, 6, "", 2,
                  {}, {}, {}, {}};
  Generate(problem, LineKernel{}, truth, 10000, 0.0, 10.0, 0.1, 20240603);
  problem.start = Scaled(truth, 1.1);
  return problem;
}

Problem Poly() {
  // 2x - 3x^2 + 0.5x^3 + x^4 - 0.7x^5, constant 1 (the library's order: constant last).
  const std::vector<double> truth = {2.0, -3.0, 0.5, 1.0, -0.7, 1.0};
  Problem problem{"poly", "polynomial of degree 5, start 10 % high", KernelKind::kPoly, 7, "",
                  6, {}, {}, {}, {}};
  Generate(problem, PolyKernel{}, truth, 1000, -1.0, 1.0, 0.05, 20240604);
  problem.start = Scaled(truth, 1.1);
  return problem;
}

// A data file of the NIST StRD nonlinear regression collection: "Data:" at
// the start of a line is followed by lines of y and x.
void ReadReferenceData(const std::string& path, Problem& problem) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  int data_headers = 0;
  while (std::getline(in, line)) {
    // These files have two such lines: the first describes the variables and the second heads the
    // table. The counter rises only on a match, and a file with fewer than two headers is read to
    // its end and then fails the check for empty data.
    if (line.rfind("Data:", 0) == 0 && ++data_headers == 2) break;
  }
  double y = 0.0, x = 0.0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // The response comes first in each row, hence y before x. Lines that don't begin with two
    // numbers, such as blank ones, are skipped.
    if (fields >> y >> x) {
      problem.x.push_back(x);
      problem.y.push_back(y);
    }
  }
  if (problem.x.empty()) throw std::runtime_error("no data in " + path);
  // The files give no uncertainties; with unit sigmas chi-square is the plain sum of squared
  // residuals.
  problem.sigma.assign(problem.x.size(), 1.0);
}

// The constant term of the denominator is fixed at 1, which leaves five free parameters: p[1] to
// p[3] above and p[4], p[5] below. The start values are given directly and not scaled from a
// truth.
Problem Kirby2(const std::string& data_dir) {
  Problem problem{"kirby2-formula", "NIST Kirby2 (rational), start 1, as a formula",
                  KernelKind::kRational, 8,
                  "[[p[3]*asig[1]+p[2]]*asig[1]+p[1]]/[[p[5]*asig[1]+p[4]]*asig[1]+1]", 5,
                  {}, {}, {}, {2.0, -0.1, 0.003, -0.001, 0.00001}};
  ReadReferenceData(data_dir + "/Kirby2.dat", problem);
  return problem;
}

}  // namespace

// Only Kirby2 reads from data_dir, but if its file is unreadable or holds no data, the exception
// leaves this function and no problems are returned.
std::vector<Problem> MakeProblems(const std::string& data_dir) {
  std::vector<Problem> problems;
  problems.push_back(Gauss3("gauss3", false));
  problems.push_back(Gauss3("gauss3-high", true));
  problems.push_back(Exp2(false));
  problems.push_back(Line());
  problems.push_back(Poly());
  problems.push_back(Kirby2(data_dir));
  problems.push_back(Exp2(true));
  return problems;
}

// Builds a polynomial problem of chosen size with true coefficients 1, 1/2, 1/3 and so on. The fit
// starts at the truth, so only the noise separates the start from the minimum. Residuals buffers a
// Jacobian row in 20 elements, so n must not exceed 20 there.
Problem MakePolyProblem(int n, int points) {
  std::vector<double> truth(n);
  for (int i = 0; i < n; ++i) truth[i] = 1.0 / (i + 1);
  Problem problem{"poly", "", KernelKind::kPoly, 7, "", n, {}, {}, {}, {}};
  // The seed depends on both sizes, so each combination gets repeatable noise of its own: n = 5
  // with 100 points gives 5000115.
  Generate(problem, PolyKernel{}, truth, points, -1.0, 1.0, 0.01,
           1000003ULL * n + static_cast<uint64_t>(points));
  problem.start = truth;
  return problem;
}

}  // namespace bench
