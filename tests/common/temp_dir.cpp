/*
 * Creates a uniquely named temporary folder on each platform and removes it with its contents on
 * destruction. Also provides whole-file write and read helpers and a polling wait for a file to
 * reach a given size.
 */
#include "common/temp_dir.hpp"

#include "support/utf8.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace talvoren::testing {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, taken only when the folder is new.
  std::random_device random;
  // Tries random names until create_directory reports a new folder, and throws after 101 failed
  // tries.
  for (int attempt = 0; path_.empty(); ++attempt) {
    std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("talvoren-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::move(candidate);
    } else if (attempt == 100) {
      throw std::runtime_error("no temporary folder could be made");
    }
  }
#else
  // mkdtemp replaces the XXXXXX in place, so the string's own buffer is passed and then taken as
  // the path.
  std::string pattern = (std::filesystem::temp_directory_path() / "talvoren-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Owner rights are added first so that a folder left without owner write or search rights can
  // still be emptied; errors are ignored so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path());
  }
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Checked only after writing, so a file that could not be opened or written throws with its
  // path.
  if (!stream) {
    throw std::runtime_error("cannot write " + support::display_path(path));
  }
}

std::string read_file(const std::filesystem::path& path) {
  // A missing or unreadable file yields an empty string rather than an error.
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

bool wait_for_file_of_size(const std::filesystem::path& folder, std::uintmax_t size,
                           const std::function<bool()>& give_up) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline && !(give_up && give_up())) {
    std::error_code error;
    // A folder that cannot be listed yields no entries, so polling continues every 20 ms until the
    // deadline or give_up.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.file_size(error) >= size) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace talvoren::testing
