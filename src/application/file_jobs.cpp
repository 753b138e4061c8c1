/*
 * Runs file operations as jobs through file_job, which turns any exception the operation throws
 * into one fixed failure text, so callers only ever see a Status. create_folders_job passes the
 * platform result through with_text. copy_file_job overwrites the target and reports the OS
 * error's text.
 */
#include "application/file_jobs.hpp"

#include <string_view>
#include <system_error>

#include "platform/filesystem.hpp"
#include "platform/os_error.hpp"

namespace talvoren::application {
namespace {

namespace text {
// A file job that broke down, not the file system.
constexpr std::string_view job_failed = "background task failed";
}  // namespace text

// catch (...) also catches exceptions that do not derive from std::exception. The exception's own
// message is dropped.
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
  return file_job([&]() -> support::Status {
    std::error_code error;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      return support::failure(platform::OsError{error.value()}.text());
    }
    return {};
  });
}

}  // namespace talvoren::application
