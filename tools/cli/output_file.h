// Output files of the tool. A regular file (new or existing) is written whole or
// not at all: the text goes to a temporary file in the same directory, which
// takes the old file's mode and is renamed over the target once complete. A
// symlink is followed to its target. An existing target that is no regular
// file is written through if it is a FIFO with a reader or a character device,
// and refused otherwise; so are targets the user may not write and targets
// that are one of the tool's input files.
//
// Kept between calls: the name of the temporary file in flight, which the
// handler that InstallSignalCleanup sets up removes on SIGINT and SIGTERM.
#ifndef TARNEX_TOOLS_CLI_OUTPUT_FILE_H_
#define TARNEX_TOOLS_CLI_OUTPUT_FILE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Nothing on success, else what went wrong (naming the file). `inputs` are the
// files the tool reads ("-" for standard input is skipped): none of them is
// ever written.
std::optional<std::string> WriteFileWhole(const std::string& path, std::string_view content,
                                          const std::vector<std::string>& inputs = {});

// The same checks without writing, so that bad paths are refused before any
// work is done; a new file is tried with an empty temporary file beside it.
std::optional<std::string> CheckWritable(const std::string& path,
                                         const std::vector<std::string>& inputs = {});

// One output path per input from one path given by the user: "out.svg" and the
// inputs "a.dat", "b.csv" become "out-a.svg", "out-b.svg"; a stem met again
// gets "-2", "-3", ... up to the first name not yet taken, so the paths are
// always distinct. Standard input ("-") is named "stdin".
std::vector<std::string> DistinctPaths(const std::string& path,
                                       const std::vector<std::string>& inputs);

// Sets up the handler that removes the temporary file in flight when SIGINT or
// SIGTERM arrives, then ends the process by the same signal.
void InstallSignalCleanup();

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_OUTPUT_FILE_H_
