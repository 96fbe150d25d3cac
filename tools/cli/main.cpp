// tarnex: fit data files from the command line. Parses, runs, returns the status.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/fit_runner.h"

#if defined(_WIN32)
#include <io.h>
#define TARNEX_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define TARNEX_ISATTY(fd) isatty(fd)
#endif

int main(int argc, char** argv) {
  try {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::optional<cli::Options> options = cli::ParseArguments(args, std::cerr);
    if (!options) return cli::kExitUsage;
    options->progress = TARNEX_ISATTY(2) != 0;
    return cli::Run(*options, std::cin, std::cout, std::cerr);
  } catch (const std::exception& error) {  // one line, never a trace
    std::cerr << "tarnex: " << error.what() << "\n";
    return cli::kExitUsage;
  }
}
