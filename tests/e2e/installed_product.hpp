#pragma once

#include <string_view>

namespace talvoren::testing {

// Whether Windows Installer has the product of this ProductCode ("{…}") installed
// (MsiQueryProductStateW answers INSTALLSTATE_DEFAULT).
bool windows_installer_has_product(std::wstring_view product_code);

}  // namespace talvoren::testing
