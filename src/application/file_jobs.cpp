#include "application/file_jobs.hpp"

#include <system_error>

#include "platform/os_error.hpp"
#include "support/background_job.hpp"

namespace talvoren::application {
namespace {

template <class Operation>
support::Status file_job(Operation operation) {
  return support::run_guarded_job([&]() -> support::Status {
    std::error_code error;
    operation(error);
    if (error) {
      return support::failure(platform::OsError{error.value()}.text());
    }
    return {};
  });
}

}  // namespace

support::Status create_folders_job(const std::filesystem::path& folder) {
  return file_job([&](std::error_code& error) { std::filesystem::create_directories(folder, error); });
}

support::Status copy_file_job(const std::filesystem::path& source, const std::filesystem::path& target) {
  return file_job([&](std::error_code& error) {
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
  });
}

}  // namespace talvoren::application
