#pragma once

#include <filesystem>

// The catalogue writer lives with the tools, which the demo shares; tests name it from here.
#include "fixtures/signature_catalog.hpp"

namespace talvoren::testing {

using tools::CatalogEntry;
using tools::SignatureCatalog;

// The folder of the stand-in programs (powershell.exe and the others), to put first on PATH.
std::filesystem::path demo_bin_directory();

}  // namespace talvoren::testing
