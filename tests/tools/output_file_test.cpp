// Tests of whole-or-nothing output files and of the names of several plots.
// What the tool does with awkward targets is in hardening_test.cpp.
#include "cli/output_file.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the file character by character with blanks and line ends kept. A file that cannot be
// opened gives "", the same as an empty one.
std::string Contents(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts the direct entries of the directory, names with a leading dot included, so a temporary
// file left under any name raises the count.
int EntriesIn(const fs::path& directory) {
  return static_cast<int>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

TEST(OutputFile, ReplacesTheTargetWholeAndLeavesNoTemporary) {
  const fs::path directory = fs::temp_directory_path() / "tarnex-output-file-test";
  // An earlier run that stopped midway may have left entries here, which would spoil the counts
  // below; removing a missing directory is no error.
  fs::remove_all(directory);
  fs::create_directories(directory);
  const fs::path target = directory / "plot.svg";
  // The unnamed stream closes at the end of this statement, so the old text is in the file before
  // it is replaced. A write that did not shorten the file would leave its tail behind "new".
  std::ofstream(target) << "old content that is longer than the new one";

  EXPECT_EQ(cli::WriteFileWhole(target.string(), "new"), std::nullopt);
  EXPECT_EQ(Contents(target), "new");
  EXPECT_EQ(EntriesIn(directory), 1);

  EXPECT_EQ(cli::CheckWritable((directory / "other.svg").string()), std::nullopt);
  EXPECT_EQ(EntriesIn(directory), 1);  // the check leaves nothing behind
  fs::remove_all(directory);
}

TEST(OutputFile, RefusesPathsThatCannotHoldAFile) {
  const fs::path directory = fs::temp_directory_path();
  // Only the parent directory is missing here; the writer must report that and not create it.
  const std::optional<std::string> missing =
      cli::WriteFileWhole((directory / "no-such-directory-of-tarnex" / "x.svg").string(), "text");
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("does not exist"), std::string::npos) << *missing;
  const std::optional<std::string> onto_directory = cli::CheckWritable(directory.string());
  ASSERT_TRUE(onto_directory.has_value());
  EXPECT_NE(onto_directory->find("is a directory"), std::string::npos) << *onto_directory;
}

// /dev/stdout in a pipeline and a shell's process substitution /dev/fd/N are
// links of /proc/self/fd whose text ("pipe:[N]") names no file.
TEST(OutputFile, WritesThroughTheDescriptorLinkOfAPipeAndRefusesASocket) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const std::string pipe_link = "/proc/self/fd/" + std::to_string(pipe_ends[1]);
  EXPECT_EQ(cli::CheckWritable(pipe_link), std::nullopt);
  // Nobody reads yet, but ten bytes fit in the pipe's buffer, so the write returns without waiting
  // for a reader.
  EXPECT_EQ(cli::WriteFileWhole(pipe_link, "x,fit\n1,2\n"), std::nullopt);
  ::close(pipe_ends[1]);
  // Zero-filled and read one byte short of its size, so the text is terminated for EXPECT_STREQ.
  // The count is 6 bytes for "x,fit\n" and 4 for "1,2\n".
  char received[64] = {};
  EXPECT_EQ(::read(pipe_ends[0], received, sizeof received - 1), 10);
  EXPECT_STREQ(received, "x,fit\n1,2\n");
  ::close(pipe_ends[0]);

  int socket_ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, socket_ends), 0);
  const std::optional<std::string> onto_socket =
      cli::WriteFileWhole("/proc/self/fd/" + std::to_string(socket_ends[0]), "text");
  ASSERT_TRUE(onto_socket.has_value());
  EXPECT_NE(onto_socket->find("is neither a regular file"), std::string::npos) << *onto_socket;
  ::close(socket_ends[0]);
  ::close(socket_ends[1]);
}

}  // namespace

// The two lists run in parallel: paths[i] is the name expected for inputs[i], so the order of the
// inputs decides who keeps the plain stem.
struct DistinctCase {
  std::vector<std::string> inputs;
  std::vector<std::string> paths;
};

// A stem met again takes the first free suffix, also where an input's own stem
// already ends in one.
const DistinctCase kDistinct[] = {
    {{"a.dat", "b.csv"}, {"plots/out-a.svg", "plots/out-b.svg"}},
    {{"a-3.csv", "a.csv", "a.dat"}, {"plots/out-a-3.svg", "plots/out-a.svg", "plots/out-a-2.svg"}},
    {{"x/a.dat", "y/a.dat", "a-2.dat"}, {"plots/out-a.svg", "plots/out-a-2.svg", "plots/out-a-2-2.svg"}},
    {{"-", "stdin.dat", "c"}, {"plots/out-stdin.svg", "plots/out-stdin-2.svg", "plots/out-c.svg"}},
};

// In the third case x/a.dat takes out-a and y/a.dat out-a-2; a-2.dat then finds its own stem taken
// and becomes out-a-2-2.
TEST(OutputFile, PathsForSeveralInputsAreAlwaysDistinct) {
  for (const DistinctCase& c : kDistinct) {
    EXPECT_EQ(cli::DistinctPaths("plots/out.svg", c.inputs), c.paths);
  }
}
