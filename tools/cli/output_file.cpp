// Whole-or-nothing output files.
#include "cli/output_file.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace cli {
namespace {

namespace fs = std::filesystem;

std::atomic<unsigned> g_temporary_count{0};  // distinct temporary names within the process

fs::path TemporaryBeside(const fs::path& target) {
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path temporary = target;
  temporary += ".tmp-" + std::to_string(tick % 1000000007) + "-" +
               std::to_string(g_temporary_count.fetch_add(1));
  return temporary;
}

std::optional<std::string> CheckTarget(const fs::path& target) {
  std::error_code error;
  if (target.filename().empty()) return target.string() + ": is a directory, not a file";
  if (fs::is_directory(target, error)) return target.string() + ": is a directory";
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (!fs::is_directory(directory, error)) {
    return target.string() + ": the directory " + directory.string() + " does not exist";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WriteFileWhole(const std::string& path, std::string_view content) {
  const fs::path target(path);
  if (auto problem = CheckTarget(target)) return problem;
  const fs::path temporary = TemporaryBeside(target);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return path + ": cannot be written (no permission?)";
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return path + ": writing failed (disk full?)";
    }
  }
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return path + ": cannot be replaced: " + error.message();
  }
  return std::nullopt;
}

std::optional<std::string> CheckWritable(const std::string& path) {
  const fs::path target(path);
  if (auto problem = CheckTarget(target)) return problem;
  const fs::path temporary = TemporaryBeside(target);
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) return path + ": cannot be written (no permission?)";
  out.close();
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return std::nullopt;
}

}  // namespace cli
