#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace talvoren::bench {

// A benchmark's folder of inputs, profiles and logs: made empty at the start and removed with
// everything in it however the benchmark ends.
class WorkFolder {
 public:
  explicit WorkFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

 private:
  std::filesystem::path path_;
};

}  // namespace talvoren::bench
