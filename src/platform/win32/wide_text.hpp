#pragma once

#include <string>
#include <string_view>

#include <windows.h>

#include "platform/os_error.hpp"

namespace talvoren::platform::win32 {

// UTF-8 above the seam, UTF-16 at the Win32 calls: the project's own conversions, so a broken
// sequence becomes U+FFFD both ways.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The calling thread's last error as the seam's failure.
inline std::unexpected<OsError> last_error() { return os_failure(static_cast<int>(::GetLastError())); }
inline OsError last_os_error() { return OsError{static_cast<int>(::GetLastError())}; }

// A kernel handle owned by the one handle template; INVALID_HANDLE_VALUE and null both mean none.
inline HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
inline std::intptr_t from_handle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

}  // namespace talvoren::platform::win32
