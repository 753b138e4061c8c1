#include "application/file_jobs.hpp"

#include <string_view>

#include "platform/filesystem.hpp"
#include "platform/os_error.hpp"

namespace talvoren::application {
namespace {

namespace text {
// A file job that broke down, not the file system.
constexpr std::string_view job_failed = "background task failed";
}  // namespace text

template <class Operation>
support::Status file_job(Operation operation) {
  try {
    return operation();
  } catch (...) {
    return support::failure(std::string(text::job_failed));
  }
}

}  // namespace

support::Status create_folders_job(const std::filesystem::path& folder) {
  return file_job([&] { return platform::with_text(platform::create_folders(folder)); });
}

support::Status copy_file_job(const std::filesystem::path& source, const std::filesystem::path& target) {
  return file_job([&] { return platform::with_text(platform::copy_file_replacing(source, target)); });
}

}  // namespace talvoren::application
