// Output files: following the target's symlinks, the checks on what is there,
// the whole-or-nothing write of a regular file, the write through a FIFO or a
// character device, and the removal of the temporary file on a signal.
// Kept between calls: the temporary file in flight (one write at a time) and a
// counter that makes temporary names distinct within the process.
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <variant>

namespace cli {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // symlinks followed before giving up, as the kernel does
constexpr std::size_t kMaxName = 4096;

// The temporary file in flight, for the signal handler: its name, and whether
// it is to be removed. Written only with g_write_lock held.
char g_in_flight[kMaxName];
std::atomic<bool> g_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);  // safe in a signal handler
std::mutex g_write_lock;
std::atomic<unsigned> g_temporary_count{0};

std::string Reason(int error) { return std::generic_category().message(error); }

extern "C" void RemoveInFlight(int signal) {
  if (g_armed.load()) ::unlink(g_in_flight);
  ::raise(signal);  // the action is the default again (SA_RESETHAND): ends the process
}

// Marks `name` as the file to remove on a signal; false if the name is too long.
bool Arm(const std::string& name) {
  if (name.size() >= kMaxName) return false;
  g_armed.store(false);
  std::memcpy(g_in_flight, name.c_str(), name.size() + 1);
  g_armed.store(true);
  return true;
}

void Disarm() { g_armed.store(false); }

#if defined(TARNEX_TEST_HOOKS)
// Test builds only: with TARNEX_TEST_PAUSE_IN_WRITE set, a write stops halfway
// for up to 30 s after saying so on standard error, so that a test can send a
// signal while the temporary file is incomplete.
void PauseIfAsked() {
  if (std::getenv("TARNEX_TEST_PAUSE_IN_WRITE") == nullptr) return;
  constexpr char kNote[] = "tarnex: paused in a write\n";
  [[maybe_unused]] const ssize_t written = ::write(2, kNote, sizeof kNote - 1);
  for (int i = 0; i < 300; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
#else
void PauseIfAsked() {}
#endif

std::optional<std::string> WriteSpan(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return "writing failed: " + Reason(written < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

std::optional<std::string> WriteAll(int fd, std::string_view content) {
  const std::size_t half = content.size() / 2;
  if (auto failure = WriteSpan(fd, content.substr(0, half))) return failure;
  PauseIfAsked();
  return WriteSpan(fd, content.substr(half));
}

// Follows symlinks to the name they lead to, which need not exist yet.
std::variant<fs::path, std::string> Resolve(const std::string& path) {
  fs::path target(path);
  for (int hops = 0;; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
    if (hops == kMaxLinks) return path + ": too many levels of symbolic links";
    const fs::path link = fs::read_symlink(target, error);
    if (error) return path + ": " + error.message();
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why the target that `status` describes is one of `inputs`, if it is: a file
// read (never overwritten), or the pipe or FIFO read (/dev/stdin with a pipe
// as standard input), whose writes would go back into the tool's own input.
std::optional<std::string> InputThatIs(const struct stat& status,
                                       const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    struct stat other {};
    const int found = input == "-" ? ::fstat(STDIN_FILENO, &other) : ::stat(input.c_str(), &other);
    if (found != 0 || !SameFile(other, status)) continue;
    const std::string name = input == "-" ? std::string("standard input") : input;
    if (S_ISREG(other.st_mode)) {
      return "is the input file " + name + "; an input is never overwritten";
    }
    if (S_ISFIFO(other.st_mode)) {
      return "is the pipe of the input " + name + ", which the tool reads: what went there "
             "would be lost";
    }
  }
  return std::nullopt;
}

// "standard output" or "standard error" where that stream is the regular file
// `status` describes: a file renamed over it would take the place of what the
// stream writes, which then goes to the old file, unlinked and lost.
std::optional<std::string> StreamThatIs(const struct stat& status) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat stream {};
    if (::fstat(fd, &stream) == 0 && S_ISREG(stream.st_mode) && SameFile(stream, status)) {
      return fd == STDOUT_FILENO ? "standard output" : "standard error";
    }
  }
  return std::nullopt;
}

struct Target {
  fs::path path;  // symlinks followed
  bool exists = false;
  struct stat status {};
};

std::variant<Target, std::string> Examine(const std::string& path,
                                          const std::vector<std::string>& inputs) {
  auto resolved = Resolve(path);
  if (auto* problem = std::get_if<std::string>(&resolved)) return *problem;
  Target target;
  target.path = std::get<fs::path>(resolved);
  if (target.path.filename().empty()) return path + ": is a directory, not a file";
  // A link of /proc/self/fd to a pipe or socket (/dev/stdout in a pipeline, a
  // shell's process substitution /dev/fd/N) reads "pipe:[N]", which names no
  // file; the kernel still follows it, so the name as given is what is opened.
  bool found = ::stat(target.path.c_str(), &target.status) == 0;
  const int missing = found ? 0 : errno;
  if (missing == ENOENT && ::stat(path.c_str(), &target.status) == 0) {
    target.path = path;
    found = true;
  }
  if (!found) {
    if (missing != ENOENT) return path + ": " + Reason(missing);
    std::error_code error;
    const fs::path directory = target.path.has_parent_path() ? target.path.parent_path() : ".";
    if (!fs::is_directory(directory, error)) {
      return path + ": the directory " + directory.string() + " does not exist";
    }
    return target;
  }
  target.exists = true;
  const mode_t mode = target.status.st_mode;
  if (S_ISDIR(mode)) return path + ": is a directory";
  if (!S_ISREG(mode) && !S_ISFIFO(mode) && !S_ISCHR(mode)) {
    return path + ": is neither a regular file, a FIFO nor a character device";
  }
  if (auto input = InputThatIs(target.status, inputs)) return path + ": " + *input;
  if (S_ISREG(mode)) {
    if (auto stream = StreamThatIs(target.status)) {
      return path + ": is the file of the tool's " + *stream + ", which would lose what goes there";
    }
  }
  if (::access(target.path.c_str(), W_OK) != 0) {
    return path + ": cannot be written: " + Reason(errno);
  }
  return target;
}

fs::path TemporaryBeside(const fs::path& target) {
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path temporary = target;
  temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(tick % 1000000007) +
               "-" + std::to_string(g_temporary_count.fetch_add(1));
  return temporary;
}

// Opens a new temporary file beside the target and marks it for removal on a
// signal; -1 with the reason in `problem` if that fails.
int OpenTemporary(const Target& target, std::string& name, std::string& problem) {
  name = TemporaryBeside(target.path).string();
  if (!Arm(name)) {
    problem = "the name is too long";
    return -1;
  }
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    problem = "cannot be written: " + Reason(errno);
    Disarm();
  }
  return fd;
}

// The existing file's mode, and its owner where we may give it.
std::optional<std::string> KeepModeAndOwner(int fd, const struct stat& status) {
  if (::fchmod(fd, status.st_mode & 07777) != 0) return "cannot keep its mode: " + Reason(errno);
  if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
    [[maybe_unused]] const int ignored = ::fchown(fd, status.st_uid, status.st_gid);
  }
  return std::nullopt;
}

std::optional<std::string> WriteReplacing(const Target& target, std::string_view content) {
  const std::lock_guard<std::mutex> guard(g_write_lock);
  std::string temporary, problem;
  const int fd = OpenTemporary(target, temporary, problem);
  if (fd < 0) return problem;
  std::optional<std::string> failure = WriteAll(fd, content);
  if (!failure && target.exists) failure = KeepModeAndOwner(fd, target.status);
  if (::close(fd) != 0 && !failure) failure = "writing failed: " + Reason(errno);
  if (!failure && ::rename(temporary.c_str(), target.path.c_str()) != 0) {
    failure = "cannot be replaced: " + Reason(errno);
  }
  if (failure) ::unlink(temporary.c_str());
  Disarm();
  return failure;
}

// A FIFO is opened without waiting: with no reader there the open fails
// (ENXIO) and the target is refused rather than hang the tool.
std::optional<std::string> WriteThrough(const Target& target, std::string_view content) {
  const int fd = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) return std::string("is a FIFO that nothing reads; refused rather than wait");
    return "cannot be written: " + Reason(errno);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::optional<std::string> failure = WriteAll(fd, content);
  if (::close(fd) != 0 && !failure) failure = "writing failed: " + Reason(errno);
  return failure;
}

}  // namespace

std::optional<std::string> WriteFileWhole(const std::string& path, std::string_view content,
                                          const std::vector<std::string>& inputs) {
  auto examined = Examine(path, inputs);
  if (auto* problem = std::get_if<std::string>(&examined)) return *problem;
  const Target& target = std::get<Target>(examined);
  const bool replace = !target.exists || S_ISREG(target.status.st_mode);
  std::optional<std::string> failure =
      replace ? WriteReplacing(target, content) : WriteThrough(target, content);
  if (failure) return path + ": " + *failure;
  return std::nullopt;
}

std::optional<std::string> CheckWritable(const std::string& path,
                                         const std::vector<std::string>& inputs) {
  auto examined = Examine(path, inputs);
  if (auto* problem = std::get_if<std::string>(&examined)) return *problem;
  const Target& target = std::get<Target>(examined);
  if (target.exists && !S_ISREG(target.status.st_mode)) return std::nullopt;  // opened when written
  const std::lock_guard<std::mutex> guard(g_write_lock);
  std::string temporary, problem;
  const int fd = OpenTemporary(target, temporary, problem);
  if (fd < 0) return path + ": " + problem;
  ::close(fd);
  ::unlink(temporary.c_str());
  Disarm();
  return std::nullopt;
}

std::vector<std::string> DistinctPaths(const std::string& path,
                                       const std::vector<std::string>& inputs) {
  const fs::path base(path);
  std::set<std::string> taken;
  std::vector<std::string> paths;
  for (const std::string& input : inputs) {
    std::string stem = input == "-" ? std::string() : fs::path(input).stem().string();
    if (stem.empty()) stem = "stdin";
    const std::string first = base.stem().string() + "-" + stem;
    std::string name = first;
    for (int k = 2; !taken.insert(name).second; ++k) name = first + "-" + std::to_string(k);
    fs::path distinct = base;
    distinct.replace_filename(name + base.extension().string());
    paths.push_back(distinct.string());
  }
  return paths;
}

void InstallSignalCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveInFlight;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace cli
