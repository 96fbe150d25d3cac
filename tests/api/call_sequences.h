// The recorded call sequences of tests/data/calls: a few fits, and for each the
// (damping factor, chi-square) pairs of every call of MRQMIN, as the loop of
// the library's own rule (Driver::kLegacy) makes them. The files hold hex
// floats, so a comparison with them is exact. Keeps nothing between calls.
#ifndef TARNEX_TESTS_API_CALL_SEQUENCES_H_
#define TARNEX_TESTS_API_CALL_SEQUENCES_H_

#include <string>
#include <vector>

#include "tarnex/fit.h"

namespace tarnex_test {

struct RecordedFit {
  std::string name;  // the file is tests/data/calls/<name>.txt
  tarnex::FitProblem problem;
};

// The gauss example; NIST Misra1a (formula), DanWood (built-in) and Rat43
// (formula, with rejected steps) from start 1; MGH10 from start 2 (a long crawl);
// MGH17 from start 1 (ends singular); a formula fit whose first trial point fails.
std::vector<RecordedFit> RecordedFits();

std::string CallsPath(const std::string& name);

// One line per call: damping, damping after, chi-square (hex floats), accepted
// (0 or 1) and the code; lines starting with '#' are comments.
bool WriteCalls(const std::string& path, const std::string& comment,
                const std::vector<tarnex::CallRecord>& calls);
std::vector<tarnex::CallRecord> ReadCalls(const std::string& path);

// Runs the fit and collects its calls.
std::vector<tarnex::CallRecord> RecordCalls(const tarnex::FitProblem& problem,
                                            tarnex::FitOptions options);

}  // namespace tarnex_test

#endif  // TARNEX_TESTS_API_CALL_SEQUENCES_H_
