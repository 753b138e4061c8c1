#include "common/signature_catalog.hpp"

namespace talvoren::testing {

std::filesystem::path demo_bin_directory() { return TALVOREN_DEMO_BIN_DIR; }

}  // namespace talvoren::testing
