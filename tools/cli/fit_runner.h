// The commands of `tarnex`, run against streams so that tests drive them with strings.
#ifndef TARNEX_TOOLS_CLI_FIT_RUNNER_H_
#define TARNEX_TOOLS_CLI_FIT_RUNNER_H_

#include <istream>
#include <ostream>

#include "cli/arguments.h"

namespace cli {

// Runs the parsed command; returns the exit status (0 converged, 1 a fit that
// stopped without converging, 2 bad usage or bad input).
int Run(const Options& options, std::istream& in, std::ostream& out, std::ostream& err);

int RunFit(const FitCommand& command, bool progress, std::istream& in, std::ostream& out,
           std::ostream& err);

int RunCheck(const CheckCommand& command, std::ostream& out, std::ostream& err);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_FIT_RUNNER_H_
