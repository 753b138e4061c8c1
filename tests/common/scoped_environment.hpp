#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvoren::testing {

// Sets the environment variable `name`, or removes it when `value` is none, for this process and
// the children it starts.
void put_environment_variable(const std::string& name, const std::optional<std::string>& value);

// The search path PATH with `folder` before the folders it names now, in this system's form.
std::string path_with_first(const std::filesystem::path& folder);

// Sets or removes environment variables and restores their old values when it goes away.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Makes `folder` the current folder and goes back to the one before when it goes away, so that
// relative paths can be tried.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

  // The current folder as the system names it (links resolved).
  static std::filesystem::path here() { return std::filesystem::current_path(); }

 private:
  std::filesystem::path previous_;
};

}  // namespace talvoren::testing
