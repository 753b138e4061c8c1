#include "common/scoped_environment.hpp"

#include <cstdlib>
#include <ranges>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/environment.hpp"
#include "support/utf8.hpp"

namespace talvoren::testing {

// The process environment the seam reads: the C runtime's on POSIX, the system's block on
// Windows. The C runtime of Windows keeps a copy of its own, which the libraries read (OpenSSL,
// libcurl): it follows too.
void put_environment_variable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  const std::wstring wide_name = support::path_from_utf8(name).native();
  if (value) {
    const std::wstring wide_value = support::path_from_utf8(*value).native();
    ::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
    ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
  } else {
    ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    ::_wputenv_s(wide_name.c_str(), L"");
  }
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

std::string path_with_first(const std::filesystem::path& folder) {
#ifdef _WIN32
  constexpr char separator = ';';
#else
  constexpr char separator = ':';
#endif
  return support::display_path(folder) + separator + platform::environment_variable("PATH").value_or("");
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : std::views::reverse(saved_)) {
    put_environment_variable(name, value);
  }
}

void ScopedEnvironment::remember(const std::string& name) {
  saved_.emplace_back(name, platform::environment_variable(name));
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
  remember(name);
  put_environment_variable(name, value);
}

void ScopedEnvironment::unset(const std::string& name) {
  remember(name);
  put_environment_variable(name, std::nullopt);
}

}  // namespace talvoren::testing
