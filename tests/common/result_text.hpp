#pragma once

#include <string>

#include "support/result.hpp"

namespace talvoren::testing {

// The failure text of a result, or a marker when it succeeded, so a test that expects a failure
// never reads the error of a success.
template <class T>
std::string error_text(const support::Result<T>& result) {
  return result ? std::string("(no failure)") : result.error();
}

}  // namespace talvoren::testing
