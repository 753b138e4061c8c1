/*
 * Creates an empty file only if nothing exists at the path, and closes it at once; CREATE_NEW
 * makes an existing name an error.
 */
#include "platform/new_file.hpp"

#include "platform/file.hpp"
#include "platform/win32/wide_text.hpp"

namespace talvoren::platform {

OsResult<void> create_new_file(const std::filesystem::path& path) {
  const detail::Descriptor created(win32::from_handle(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!created) {
    return win32::last_error();
  }
  return {};
}

}  // namespace talvoren::platform
