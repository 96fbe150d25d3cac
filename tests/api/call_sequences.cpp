// The recorded fits and the reading and writing of their call sequences.
#include "call_sequences.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>

#include "nist_data.h"

namespace tarnex_test {
namespace {

// The example's data: lines of three numbers (x, y, sigma); the rest is header.
tarnex::FitProblem GaussExample() {
  tarnex::FitProblem problem;
  // If the file does not open, the first getline fails and the problem comes back without points;
  // nothing is reported here.
  std::ifstream in(std::string(TARNEX_EXAMPLES_DIR) + "/gauss_peaks.dat");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    // A new stream takes the global locale, under which a decimal comma could break the reading of
    // 30.5; the classic locale reads it the same everywhere.
    words.imbue(std::locale::classic());
    double x = 0, y = 0, sigma = 0;
    if (!(words >> x >> y >> sigma)) continue;
    problem.x.push_back(x);
    problem.y.push_back(y);
    problem.sigma.push_back(sigma);
  }
  problem.model = tarnex::Model::kGaussian;
  problem.start = {700, 30, 3, 500, 48, 3, 1000, 58, 3, 30};
  return problem;
}

// Builds a fit from a NIST data set; fixed_offsets appends that many parameters at 0, held fixed,
// for built-in models that have offsets the certified model lacks.
tarnex::FitProblem Nist(const std::string& name, int start, tarnex::Model model,
                        const std::string& formula, int fixed_offsets) {
  const Certified certified = ReadCertified(name);
  tarnex::FitProblem problem;
  problem.x = certified.x;
  problem.y = certified.y;
  problem.model = model;
  problem.formula = formula;
  // Any start other than 1 selects the second certified start.
  problem.start = start == 1 ? certified.start1 : certified.start2;
  // Taken before the loop, since start grows inside it. Positions in fixed count from 1: DanWood
  // has k = 2, so its one offset is parameter 3.
  const int k = static_cast<int>(problem.start.size());
  for (int e = 1; e <= fixed_offsets; ++e) {
    problem.start.push_back(0.0);
    problem.fixed.push_back(k + e);
  }
  return problem;
}

// y = -3x fitted as log[p1]*x from p1 = 10: the first trial point leaves the
// logarithm's domain (code 20).
tarnex::FitProblem FailingTrial() {
  tarnex::FitProblem problem;
  for (int i = 1; i <= 8; ++i) {
    problem.x.push_back(i);
    problem.y.push_back(-3.0 * i);
  }
  problem.model = tarnex::Model::kFormula;
  problem.formula = "log[p[1]]*asig[1]";
  problem.start = {10.0};
  return problem;
}

}  // namespace

// Each name is also the name of the recorded file. The order matters too: the driver test takes
// Misra1a by its index, 1.
std::vector<RecordedFit> RecordedFits() {
  using tarnex::Model;
  return {
      {"gauss_peaks", GaussExample()},
      {"misra1a_start1", Nist("Misra1a", 1, Model::kFormula, "p[1]*[1-exp[-1*p[2]*asig[1]]]", 0)},
      {"danwood_start1", Nist("DanWood", 1, Model::kPowerLaw, "", 1)},
      {"rat43_start1",
       Nist("Rat43", 1, Model::kFormula, "p[1]/[[1+exp[p[2]-[p[3]*asig[1]]]]^[1/p[4]]]", 0)},
      {"mgh10_start2", Nist("MGH10", 2, Model::kFormula, "p[1]*exp[p[2]/[asig[1]+p[3]]]", 0)},
      {"mgh17_start1", Nist("MGH17", 1, Model::kFormula,
                            "p[1]+[p[2]*exp[-1*asig[1]*p[4]]]+[p[3]*exp[-1*asig[1]*p[5]]]", 0)},
      {"failing_trial", FailingTrial()},
  };
}

std::string CallsPath(const std::string& name) {
  return std::string(TARNEX_TEST_DATA_DIR) + "/calls/" + name + ".txt";
}

// Returns false when the file cannot be opened or closed. The comment must be a single line,
// because a second one would lack the '#' and be read back as a call.
bool WriteCalls(const std::string& path, const std::string& comment,
                const std::vector<tarnex::CallRecord>& calls) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file, "# %s\n# damping  damping_after  chi_square  accepted  code\n",
               comment.c_str());
  for (const tarnex::CallRecord& call : calls) {
    // Without a precision, %a writes enough hex digits to give back the same double, which the
    // bitwise comparisons of the driver test need.
    std::fprintf(file, "%a %a %a %d %d\n", call.damping, call.damping_after, call.chi_square,
                 call.accepted ? 1 : 0, static_cast<int>(call.code));
  }
  // Buffered output may reach the disk only here, so the result of closing counts as part of the
  // writing.
  return std::fclose(file) == 0;
}

// A file that does not open gives an empty vector, not an error, so callers have to check for
// that.
std::vector<tarnex::CallRecord> ReadCalls(const std::string& path) {
  std::vector<tarnex::CallRecord> calls;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Each conversion starts where the one before it stopped, so the order of these reads must
    // match the order of the fields in WriteCalls.
    char* end = line.data();
    tarnex::CallRecord call;
    // The number of a call is not stored; it follows from the line's place among the data lines,
    // from 1.
    call.call = static_cast<int>(calls.size()) + 1;
    call.damping = std::strtod(end, &end);
    call.damping_after = std::strtod(end, &end);
    call.chi_square = std::strtod(end, &end);
    call.accepted = std::strtol(end, &end, 10) != 0;
    call.code = static_cast<int16_t>(std::strtol(end, &end, 10));
    calls.push_back(call);
  }
  return calls;
}

std::vector<tarnex::CallRecord> RecordCalls(const tarnex::FitProblem& problem,
                                            tarnex::FitOptions options) {
  std::vector<tarnex::CallRecord> calls;
  // Replaces an observer the caller may have set, but just in this function's own copy of the
  // options.
  options.observer = [&calls](const tarnex::CallRecord& call) { calls.push_back(call); };
  tarnex::Fit(problem, options);
  return calls;
}

}  // namespace tarnex_test
