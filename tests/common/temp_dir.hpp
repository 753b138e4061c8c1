#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace talvoren::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

// Waits until a file in `folder` holds at least `size` bytes (a download under way, say); false
// when `give_up` says so first, or after two minutes.
bool wait_for_file_of_size(const std::filesystem::path& folder, std::uintmax_t size,
                           const std::function<bool()>& give_up = {});

}  // namespace talvoren::testing
