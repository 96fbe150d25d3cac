// Output files written whole or not at all: the text goes to a temporary file
// in the same directory, which is renamed over the target once it is complete.
#ifndef TARNEX_TOOLS_CLI_OUTPUT_FILE_H_
#define TARNEX_TOOLS_CLI_OUTPUT_FILE_H_

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// Nothing on success, else what went wrong (naming the file).
std::optional<std::string> WriteFileWhole(const std::string& path, std::string_view content);

// Whether a file can be created at `path`, tried with an empty temporary file
// beside it, so that bad paths are refused before any work is done.
std::optional<std::string> CheckWritable(const std::string& path);

}  // namespace cli

#endif  // TARNEX_TOOLS_CLI_OUTPUT_FILE_H_
