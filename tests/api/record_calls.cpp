// tarnex_record_calls: writes the call sequences of the recorded fits into
// tests/data/calls, through the loop of the library's own damping rule. Run
// once to make the files; the legacy driver's test compares against them, so
// they are not remade by the build.
#include <cstdio>

#include "call_sequences.h"

int main() {
  int failures = 0;
  for (const tarnex_test::RecordedFit& fit : tarnex_test::RecordedFits()) {
    const std::vector<tarnex::CallRecord> calls = tarnex_test::RecordCalls(fit.problem, {});
    int rejected = 0;
    int failed = 0;
    for (const tarnex::CallRecord& call : calls) {
      rejected += call.accepted ? 0 : 1;
      failed += call.code != 0 ? 1 : 0;
    }
    const bool written = tarnex_test::WriteCalls(
        tarnex_test::CallsPath(fit.name),
        fit.name + ": the library's own damping rule, default options", calls);
    failures += written ? 0 : 1;
    std::printf("%s: %zu calls, %d not accepted, %d with a code%s\n", fit.name.c_str(),
                calls.size(), rejected, failed, written ? "" : " (not written)");
  }
  return failures == 0 ? 0 : 1;
}
