// tarnex: fit data files from the command line. Parses, runs, checks that
// standard output took everything, returns the status.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/arguments.h"
#include "cli/fit_runner.h"
#include "cli/output_file.h"

#if defined(_WIN32)
#include <io.h>
#define TARNEX_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define TARNEX_ISATTY(fd) isatty(fd)
#endif

namespace {

// Standard output as a stream buffer over file descriptor 1 that keeps the
// first write error, so that a full disk or a file-size limit met anywhere in
// the output is reported after the last write, with what the system said.
class StandardOutput : public std::streambuf {
 public:
  StandardOutput() { setp(buffer_, buffer_ + sizeof buffer_); }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (Drain() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain(); }

 private:
  int Drain() {
    const char* next = pbase();
    while (next < pptr() && error_ == 0) {
      const auto written = ::write(1, next, static_cast<std::size_t>(pptr() - next));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) error_ = written < 0 ? errno : ENOSPC;
      if (written > 0) next += written;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0 ? 0 : -1;
  }

  char buffer_[1 << 16];
  int error_ = 0;
};

int CheckStandardOutput(std::ostream& out, const StandardOutput& buffer, int status) {
  out.flush();
  if (buffer.error() == 0 && out) return status;
  std::cerr << "tarnex: standard output: "
            << std::generic_category().message(buffer.error() != 0 ? buffer.error() : EIO) << "\n";
  return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::optional<cli::Options> options = cli::ParseArguments(args, std::cerr);
    if (!options) return cli::kExitUsage;
    options->progress = TARNEX_ISATTY(2) != 0;
    cli::InstallSignalCleanup();
    std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit becomes a write error we report
    StandardOutput buffer;
    std::ostream out(&buffer);
    const int status = cli::Run(*options, std::cin, out, std::cerr);
    return CheckStandardOutput(out, buffer, status);
  } catch (const std::exception& error) {  // one line, never a trace
    std::cerr << "tarnex: " << error.what() << "\n";
    return cli::kExitUsage;
  }
}
