#pragma once

// The archive writers live with the tools, which the demo shares; tests name them from here.
#include "fixtures/archive_writers.hpp"

namespace talvoren::testing {

using tools::ArchiveEntrySpec;
using tools::crc32;
using tools::directory_entry;
using tools::dos_folder;
using tools::EntryKind;
using tools::file_copy_entry;
using tools::file_entry;
using tools::hardlink_entry;
using tools::junction_entry;
using tools::RarVersion;
using tools::RawZipEntry;
using tools::symlink_entry;
using tools::unix_mode;
using tools::write_raw_zip;
using tools::write_rar;
using tools::write_zip;

}  // namespace talvoren::testing
