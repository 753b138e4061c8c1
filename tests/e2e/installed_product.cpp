// Apart from the whole-run test, whose names the system's headers would turn into macros.
#include "installed_product.hpp"

#include <windows.h>
#include <msi.h>

#include <string>

namespace talvoren::testing {

bool windows_installer_has_product(std::wstring_view product_code) {
  return MsiQueryProductStateW(std::wstring(product_code).c_str()) == INSTALLSTATE_DEFAULT;
}

}  // namespace talvoren::testing
