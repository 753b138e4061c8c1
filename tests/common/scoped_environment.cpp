#include "common/scoped_environment.hpp"

#include <cstdlib>
#include <ranges>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/environment.hpp"
#include "support/utf8.hpp"

namespace talvoren::testing {

namespace {

// The process environment the seam reads: the C runtime's on POSIX, the system's block on
// Windows (its C runtime keeps a copy of its own).
void put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  const std::wstring wide_name = support::path_from_utf8(name).native();
  if (value) {
    ::SetEnvironmentVariableW(wide_name.c_str(), support::path_from_utf8(*value).c_str());
  } else {
    ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  }
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : std::views::reverse(saved_)) {
    put(name, value);
  }
}

void ScopedEnvironment::remember(const std::string& name) {
  saved_.emplace_back(name, platform::environment_variable(name));
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
  remember(name);
  put(name, value);
}

void ScopedEnvironment::unset(const std::string& name) {
  remember(name);
  put(name, std::nullopt);
}

}  // namespace talvoren::testing
