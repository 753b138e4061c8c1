#pragma once

// The archive writers live with the tools, which the demo shares; tests name them from here.
#include "fixtures/archive_writers.hpp"

namespace talvoren::testing {

using tools::ArchiveEntrySpec;
using tools::directory_entry;
using tools::EntryKind;
using tools::file_copy_entry;
using tools::file_entry;
using tools::hardlink_entry;
using tools::junction_entry;
using tools::RarVersion;
using tools::symlink_entry;
using tools::write_rar;
using tools::write_zip;

}  // namespace talvoren::testing
