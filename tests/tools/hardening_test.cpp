// The tool run as a careless user or host would run it, one row per case:
// (arguments, files prepared in a scratch directory, standard input and
// output) -> (exit status, start of standard error, what is on disk
// afterwards). Every row also checks that no temporary file is left behind.
// FIFOs and device nodes are made in the scratch directory; a row that needs
// mknod is skipped, with the reason, where the system refuses it, and the
// read-only row runs only when not root (root may write any file).
//
// A second test sends SIGINT and SIGTERM to the test build of the tool while
// it is paused halfway through writing a plot (TARNEX_TEST_PAUSE_IN_WRITE), so
// that a temporary file left behind is seen every time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <expat.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kGood = "x y\n1 3\n2 5\n3 7.1\n4 9\n";

enum class Kind { kFile, kFifo, kFifoWithReader, kCharDevice, kSymlink };

struct Prepared {
  std::string name;
  Kind kind = Kind::kFile;
  std::string text;  // contents of a file, target of a symlink, "major,minor" of a device
  int mode = 0644;   // of a file
};

Prepared File(std::string name, std::string text, int mode = 0644) {
  return {std::move(name), Kind::kFile, std::move(text), mode};
}
Prepared Fifo(std::string name) { return {std::move(name), Kind::kFifo, "", 0}; }
Prepared FifoWithReader(std::string name) { return {std::move(name), Kind::kFifoWithReader, "", 0}; }
Prepared Device(std::string name, int major, int minor) {
  return {std::move(name), Kind::kCharDevice, std::to_string(major) + "," + std::to_string(minor), 0};
}
Prepared Symlink(std::string name, std::string target) {
  return {std::move(name), Kind::kSymlink, std::move(target), 0};
}

enum class Shape {
  kStarts,      // a regular file whose contents start with `text`
  kSame,        // a regular file with exactly `text`
  kMode,        // a regular file with the octal mode `text`
  kFifo,        // still a FIFO
  kCharDevice,  // still a character device
  kSymlinkTo,   // still a symlink, to `text`
  kAbsent,
  kReceived,    // the reader of this FIFO received text starting with `text`
  kContains,    // a regular file that contains `text`
  kXml,         // a regular file that is well-formed XML
};

struct OnDisk {
  std::string name;
  Shape shape;
  std::string text;
};

struct Case {
  Case(const char* what_, std::vector<std::string> arguments_, std::vector<Prepared> files_,
       std::vector<OnDisk> after_, int status_, std::string error_start_)
      : what(what_), arguments(std::move(arguments_)), files(std::move(files_)),
        after(std::move(after_)), status(status_), error_start(std::move(error_start_)) {}
  Case Input(std::string name) && { standard_input = std::move(name); return std::move(*this); }
  Case Output(std::string name) && { standard_output = std::move(name); return std::move(*this); }
  Case Limit(long bytes) && { file_size_limit = bytes; return std::move(*this); }
  Case NotAsRoot() && { not_as_root = true; return std::move(*this); }

  const char* what;
  std::vector<std::string> arguments;  // after the program name
  std::vector<Prepared> files;
  std::vector<OnDisk> after;
  int status;
  std::string error_start;      // standard error starts with it ("": is empty)
  std::string standard_input;   // a prepared file, or "" for an empty input
  std::string standard_output;  // a prepared file, or "" for a scratch file
  long file_size_limit = 0;     // RLIMIT_FSIZE in bytes, 0 for none
  bool not_as_root = false;     // root may write any file: the row shows nothing then
};

const std::string kSvg = "<?xml version=\"1.0\"";

std::string Repeat(const std::string& text, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

std::vector<std::string> Fit(std::vector<std::string> files_and_options) {
  std::vector<std::string> arguments = {"fit"};
  arguments.insert(arguments.end(), files_and_options.begin(), files_and_options.end());
  for (const char* option : {"--model", "line", "--start", "1,1"}) arguments.emplace_back(option);
  return arguments;
}

std::vector<Case> Cases() {
  return {
      // Output files.
      {"plot onto a FIFO that nothing reads", Fit({"good.dat", "--plot", "pipe.svg"}),
       {File("good.dat", kGood), Fifo("pipe.svg")}, {{"pipe.svg", Shape::kFifo, ""}}, 2,
       "tarnex: --plot: pipe.svg: is a FIFO that nothing reads"},
      {"plot through a FIFO with a reader", Fit({"good.dat", "--plot", "pipe.svg"}),
       {File("good.dat", kGood), FifoWithReader("pipe.svg")},
       {{"pipe.svg", Shape::kFifo, ""}, {"pipe.svg", Shape::kReceived, kSvg}}, 0, ""},
      {"plot through a character device", Fit({"good.dat", "--plot", "null.svg"}),
       {File("good.dat", kGood), Device("null.svg", 1, 3)}, {{"null.svg", Shape::kCharDevice, ""}}, 0, ""},
      Case{"plot onto a read-only file", Fit({"good.dat", "--plot", "old.svg"}),
       {File("good.dat", kGood), File("old.svg", "old", 0444)},
       {{"old.svg", Shape::kSame, "old"}}, 2,
       "tarnex: --plot: old.svg: cannot be written: Permission denied"}
          .NotAsRoot(),
      {"plot through a symlink", Fit({"good.dat", "--plot", "link.svg"}),
       {File("good.dat", kGood), Symlink("link.svg", "real.svg")},
       {{"link.svg", Shape::kSymlinkTo, "real.svg"}, {"real.svg", Shape::kStarts, kSvg}}, 0, ""},
      {"plot onto the input", Fit({"good.dat", "--plot", "good.dat"}), {File("good.dat", kGood)},
       {{"good.dat", Shape::kSame, kGood}}, 2,
       "tarnex: --plot: good.dat: is the input file good.dat; an input is never overwritten"},
      {"plot through a symlink onto the input", Fit({"good.dat", "--plot", "link.svg"}),
       {File("good.dat", kGood), Symlink("link.svg", "good.dat")},
       {{"good.dat", Shape::kSame, kGood}, {"link.svg", Shape::kSymlinkTo, "good.dat"}}, 2,
       "tarnex: --plot: link.svg: is the input file good.dat"},
      Case{"plot onto the file read as standard input", Fit({"-", "--plot", "good.dat"}),
       {File("good.dat", kGood)}, {{"good.dat", Shape::kSame, kGood}}, 2,
       "tarnex: --plot: good.dat: is the input file standard input"}
          .Input("good.dat"),
      // A FIFO read as the input, as /dev/stdin is with a pipe on standard input:
      // refused before it is opened, without waiting for a writer.
      {"curve onto the FIFO read as the input", Fit({"in.fifo", "--curve", "in.fifo"}),
       {Fifo("in.fifo")}, {{"in.fifo", Shape::kFifo, ""}}, 2,
       "tarnex: --curve: in.fifo: is the pipe of the input in.fifo, which the tool reads"},
      {"an existing plot keeps its mode", Fit({"good.dat", "--plot", "old.svg"}),
       {File("good.dat", kGood), File("old.svg", "old", 0640)},
       {{"old.svg", Shape::kStarts, kSvg}, {"old.svg", Shape::kMode, "640"}}, 0, ""},
      {"plots of several files have distinct names",
       Fit({"a-3.csv", "a.csv", "a.dat", "--plot", "out.svg"}),
       {File("a-3.csv", kGood), File("a.csv", kGood), File("a.dat", kGood)},
       {{"out-a-3.svg", Shape::kStarts, kSvg},
        {"out-a.svg", Shape::kStarts, kSvg},
        {"out-a-2.svg", Shape::kStarts, kSvg}},
       0, ""},
      {"plot into a directory that does not exist", Fit({"good.dat", "--plot", "no/out.svg"}),
       {File("good.dat", kGood)}, {{"no", Shape::kAbsent, ""}}, 2,
       "tarnex: --plot: no/out.svg: the directory no does not exist"},
      // The curve file takes the same way to disk.
      {"curve onto the input", Fit({"good.dat", "--curve", "good.dat"}), {File("good.dat", kGood)},
       {{"good.dat", Shape::kSame, kGood}}, 2,
       "tarnex: --curve: good.dat: is the input file good.dat; an input is never overwritten"},
      // Renamed over the file that standard output writes, the curve would stand
      // where the report was to go, and the report would go to the unlinked file.
      Case{"curve onto the file of standard output", Fit({"good.dat", "--curve", "out.csv"}),
       {File("good.dat", kGood)}, {{"out.csv", Shape::kSame, ""}}, 2,
       "tarnex: --curve: out.csv: is the file of the tool's standard output"}
          .Output("out.csv"),
      {"curve onto a FIFO that nothing reads", Fit({"good.dat", "--curve", "pipe.csv"}),
       {File("good.dat", kGood), Fifo("pipe.csv")}, {{"pipe.csv", Shape::kFifo, ""}}, 2,
       "tarnex: --curve: pipe.csv: is a FIFO that nothing reads"},
      // Points outside --range do not count towards the library's limit.
      Case{"a range keeps a large file within the limit", Fit({"-", "--range", "0:0.5"}),
       {File("many.dat", Repeat("1 2 0.1\n", 40000) + "0 1 0.1\n0.5 2 0.1\n")}, {}, 0, ""}
          .Input("many.dat"),
      // Standard output.
      Case{"standard output on a full device", Fit({"good.dat", "--json"}),
       {File("good.dat", kGood), Device("full", 1, 7)}, {{"full", Shape::kCharDevice, ""}}, 2,
       "tarnex: standard output: No space left on device"}
          .Output("full"),
      Case{"standard output beyond a file-size limit", Fit({"good.dat", "--json"}),
       {File("good.dat", kGood)}, {}, 2, "tarnex: standard output: File too large"}
          .Limit(100),
      // Input.
      Case{"more points than the library takes, on standard input", Fit({"-"}),
       {File("many.dat", Repeat("1 2 0.1\n", 40000))}, {}, 2,
       "tarnex: <stdin>:32768: more than 32767 points: the library takes at most 32767"}
          .Input("many.dat"),
      {"a line longer than 1 MiB", Fit({"long.dat"}),
       {File("long.dat", "1 2\n" + std::string(3 << 19, '7') + "\n")}, {}, 2,
       "tarnex: long.dat:2: line longer than 1 MiB"},
      {"a line of NUL bytes with no end", Fit({"zeros.dat"}),
       {File("zeros.dat", std::string(2 << 20, '\0'))}, {}, 2,
       "tarnex: zeros.dat:1: line longer than 1 MiB"},
      Case{"a byte-order mark before the header", Fit({"bom.csv", "--columns", "x,y", "--json"}),
       {File("bom.csv", "\xEF\xBB\xBF" + kGood)}, {{"out.json", Shape::kContains, "\"points\": 4"}},
       0, ""}
          .Output("out.json"),
      Case{"a byte-order mark before a number", Fit({"bom.dat", "--json"}),
       {File("bom.dat", "\xEF\xBB\xBF" "1 3\n2 5\n3 7.1\n")},
       {{"out.json", Shape::kContains, "\"points\": 3"}}, 0, ""}
          .Output("out.json"),
      Case{"CR line ends", Fit({"cr.dat", "--json"}), {File("cr.dat", "x y\r1 3\r2 5\r3 7.1\r4 9")},
       {{"out.json", Shape::kContains, "\"points\": 4"}}, 0, ""}
          .Output("out.json"),
      Case{"CRLF and mixed line ends", Fit({"crlf.dat", "--json"}),
       {File("crlf.dat", "x y\r\n1 3\r\n2 5\n3 7.1\r\r4 9\r\n")},
       {{"out.json", Shape::kContains, "\"points\": 4"}}, 0, ""}
          .Output("out.json"),
      {"an escape sequence in a bad field", Fit({"escape.dat"}),
       {File("escape.dat", "1 3\n2 \x1b[2J\x07\xff\"\\\n")}, {}, 2,
       "tarnex: escape.dat:2: \"\\x1b[2J\\x07\\xff\\\"\\\\\" in column 2 is not a number\n"},
      {"a bad field of a megabyte", Fit({"huge.dat"}),
       {File("huge.dat", "1 " + std::string(1000000, 'a') + "\n")}, {}, 2,
       "tarnex: huge.dat:1: \"" + std::string(40, 'a') +
           "...\" (1000000 bytes) in column 2 is not a number\n"},
      {"control characters and broken UTF-8 in a header name",
       Fit({"names.dat", "--plot", "out.svg"}),
       {File("names.dat", "x\x01\x1b<&\xc0\xaf\xed\xa0\x80 y\xe2\x82\n1 3\n2 5\n3 7.1\n4 9\n")},
       {{"out.svg", Shape::kXml, ""}}, 0, ""},
      {"a column number beyond any integer", Fit({"good.dat", "--columns", "1,2,9.3e18"}),
       {File("good.dat", kGood)}, {}, 2,
       "tarnex: fit: --columns: \"9.3e18\" is not a column number"},
      {"a column number that is NaN", Fit({"good.dat", "--columns", "nan,2"}),
       {File("good.dat", kGood)}, {}, 2, "tarnex: fit: --columns: \"nan\" is not a column number"},
  };
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads a FIFO without blocking until a writer has come and gone, for at most
// 20 s.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    thread_ = std::thread([this] { Read(); });
  }
  ~FifoReader() { Join(); }
  const std::string& Join() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return received_;
  }

 private:
  void Read() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        received_.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 && !received_.empty()) {
        return;  // the writer closed
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  int fd_ = -1;
  std::string received_;
  std::thread thread_;
};

struct Finished {
  int status = -1;  // exit status, or 128 + signal
  std::string error;
};

// A row's tool runs for a second or so, under the sanitizers too.
constexpr unsigned kRowSeconds = 60;

// Runs `program` in `directory` with the row's standard streams and limit.
Finished RunTool(const std::string& program, const fs::path& directory, const Case& c) {
  const fs::path error_file = directory / ".stderr";
  const fs::path in = c.standard_input.empty() ? fs::path() : directory / c.standard_input;
  const fs::path out = directory / (c.standard_output.empty() ? ".stdout" : c.standard_output);
  // Everything the child needs is made before the fork: a FIFO's reader thread
  // may hold the allocator's lock at that moment.
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& a : c.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // A tool that waits for ever (or an input FIFO that nothing writes) fails
    // its row, and the test goes on.
    ::alarm(kRowSeconds);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    const int input = in.empty() ? ::open(".stdin", O_RDONLY | O_CREAT, 0644)
                                 : ::open(in.c_str(), O_RDONLY);
    const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || error < 0) ::_exit(126);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(error, 2);
    if (c.file_size_limit > 0) {
      const rlimit limit = {static_cast<rlim_t>(c.file_size_limit),
                            static_cast<rlim_t>(c.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  Finished run;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.error = Contents(error_file);
  fs::remove(error_file);
  fs::remove(directory / ".stdout");
  fs::remove(directory / ".stdin");
  return run;
}

// Empty when the row can run here, else why not.
std::string Prepare(const fs::path& directory, const Prepared& p) {
  const fs::path path = directory / p.name;
  switch (p.kind) {
    case Kind::kFile:
      std::ofstream(path, std::ios::binary) << p.text;
      fs::permissions(path, static_cast<fs::perms>(p.mode));
      return "";
    case Kind::kFifo:
    case Kind::kFifoWithReader:
      return ::mkfifo(path.c_str(), 0644) == 0 ? "" : "mkfifo refused";
    case Kind::kCharDevice: {
      const int major = std::stoi(p.text);
      const int minor = std::stoi(p.text.substr(p.text.find(',') + 1));
      if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) {
        return "the system refuses mknod here (" + std::string(std::strerror(errno)) + ")";
      }
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) {  // a file system mounted nodev
        return "device nodes cannot be opened here (" + std::string(std::strerror(errno)) + ")";
      }
      ::close(fd);
      return "";
    }
    case Kind::kSymlink:
      fs::create_symlink(p.text, path);
      return "";
  }
  return "";
}

void CheckOnDisk(const fs::path& directory, const OnDisk& expected,
                 const std::vector<std::pair<std::string, FifoReader*>>& readers) {
  SCOPED_TRACE(expected.name);
  const fs::path path = directory / expected.name;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  switch (expected.shape) {
    case Shape::kStarts:
      ASSERT_TRUE(fs::is_regular_file(status));
      EXPECT_EQ(Contents(path).rfind(expected.text, 0), 0u) << Contents(path).substr(0, 80);
      break;
    case Shape::kSame:
      ASSERT_TRUE(fs::is_regular_file(status));
      EXPECT_EQ(Contents(path), expected.text);
      break;
    case Shape::kMode: {
      ASSERT_TRUE(fs::is_regular_file(status));
      const auto mode = static_cast<int>(status.permissions() & fs::perms::mask);
      EXPECT_EQ(mode, std::stoi(expected.text, nullptr, 8));
      break;
    }
    case Shape::kFifo: EXPECT_TRUE(fs::is_fifo(status)); break;
    case Shape::kCharDevice: EXPECT_TRUE(fs::is_character_file(status)); break;
    case Shape::kSymlinkTo:
      ASSERT_TRUE(fs::is_symlink(status));
      EXPECT_EQ(fs::read_symlink(path).string(), expected.text);
      break;
    case Shape::kAbsent: EXPECT_FALSE(fs::exists(status)); break;
    case Shape::kContains:
      ASSERT_TRUE(fs::is_regular_file(status));
      EXPECT_NE(Contents(path).find(expected.text), std::string::npos) << Contents(path);
      break;
    case Shape::kXml: {
      ASSERT_TRUE(fs::is_regular_file(status));
      const std::string xml = Contents(path);
      XML_Parser parser = XML_ParserCreate(nullptr);
      const bool parsed =
          XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
      EXPECT_TRUE(parsed) << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                          << XML_GetCurrentLineNumber(parser);
      XML_ParserFree(parser);
      break;
    }
    case Shape::kReceived:
      for (const auto& [name, reader] : readers) {
        if (name == expected.name) {
          EXPECT_EQ(reader->Join().rfind(expected.text, 0), 0u);
        }
      }
      break;
  }
}

std::vector<std::string> Temporaries(const fs::path& directory) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) found.push_back(name);
  }
  return found;
}

class Hardening : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("tarnex-hardening-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path Fresh(int row) {
    const fs::path scratch = directory_ / std::to_string(row);
    fs::create_directories(scratch);
    return scratch;
  }

  fs::path directory_;
};

TEST_F(Hardening, EachCaseEndsWithItsStatusMessageAndFiles) {
  const std::vector<Case> cases = Cases();
  for (std::size_t row = 0; row < cases.size(); ++row) {
    const Case& c = cases[row];
    SCOPED_TRACE(c.what);
    if (c.not_as_root && ::geteuid() == 0) {
      std::cout << "[ SKIPPED  ] " << c.what << ": root may write any file\n";
      continue;
    }
    const fs::path scratch = Fresh(static_cast<int>(row));
    std::string refused;
    for (const Prepared& p : c.files) {
      if (refused.empty()) refused = Prepare(scratch, p);
    }
    if (!refused.empty()) {
      std::cout << "[ SKIPPED  ] " << c.what << ": " << refused << "\n";
      continue;
    }
    std::vector<std::unique_ptr<FifoReader>> owned;
    std::vector<std::pair<std::string, FifoReader*>> readers;
    for (const Prepared& p : c.files) {
      if (p.kind != Kind::kFifoWithReader) continue;
      owned.push_back(std::make_unique<FifoReader>(scratch / p.name));
      readers.emplace_back(p.name, owned.back().get());
    }
    const Finished run = RunTool(TARNEX_TOOL, scratch, c);
    const std::string shown = run.error.substr(0, 300);  // a faulty echo may be huge
    EXPECT_EQ(run.status, c.status) << shown;
    EXPECT_EQ(run.error.rfind(c.error_start, 0), 0u) << shown;
    if (c.error_start.empty()) {
      EXPECT_EQ(shown, "");
    }
    for (const OnDisk& expected : c.after) CheckOnDisk(scratch, expected, readers);
    EXPECT_EQ(Temporaries(scratch), std::vector<std::string>());
  }
}

// Starts the test build of the tool on a plot, waits until it says it paused
// halfway through the temporary file, and sends `signal`.
TEST_F(Hardening, ASignalDuringAWriteRemovesTheTemporaryFile) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const fs::path scratch = Fresh(signal);
    std::ofstream(scratch / "good.dat") << kGood;
    int error_pipe[2];
    ASSERT_EQ(::pipe(error_pipe), 0);
    ::setenv("TARNEX_TEST_PAUSE_IN_WRITE", "1", 1);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(scratch.c_str()) != 0) ::_exit(126);
      const int null_out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(null_out, 1);
      ::dup2(error_pipe[1], 2);
      ::close(error_pipe[0]);
      ::execl(TARNEX_HOOKED_TOOL, "tarnex", "fit", "good.dat", "--model", "line", "--start",
              "1,1", "--plot", "out.svg", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::unsetenv("TARNEX_TEST_PAUSE_IN_WRITE");
    ::close(error_pipe[1]);
    std::string said;
    char buffer[256];
    pollfd wait_for = {error_pipe[0], POLLIN, 0};
    while (said.find("paused in a write") == std::string::npos && ::poll(&wait_for, 1, 20000) > 0) {
      const ssize_t got = ::read(error_pipe[0], buffer, sizeof buffer);
      if (got <= 0) break;
      said.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_NE(said.find("paused in a write"), std::string::npos) << said;
    EXPECT_EQ(Temporaries(scratch).size(), 1u);  // the hook paused with the file in flight
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(error_pipe[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(Temporaries(scratch), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(scratch / "out.svg"));
  }
}

}  // namespace
