#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.hpp"

namespace talvoren::infrastructure {

// The seekable ZIP reader of libarchive 3.6 does not find the end record of a ZIP that holds
// nothing else (22 bytes, no entries, no comment); such a file is an empty archive. `size` is the
// file's length, here and below.
bool is_bare_end_record(platform::File& file, std::uint64_t size);

// A ZIP entry's local header, as the central directory points to it.
struct ZipLocalHeader {
  std::uint64_t offset = 0;
  bool symbolic_link = false;  // the directory records a Unix symbolic link
  bool name_has_nul = false;   // the directory's name holds a NUL
};

// libarchive 3.6 types a ZIP entry as a folder by its attributes too, and then appends "/" to
// its name; it reads a symbolic link's text with the header and hands it over decoded. To take
// such an entry as stored, the launcher finds its local header itself. The headers come in the
// order libarchive visits them: by offset, each offset once (with its first directory record).
// What cannot be followed ends the list; an entry that needs a missing header then fails.
std::vector<ZipLocalHeader> zip_local_headers(platform::File& file, std::uint64_t size);

// What the launcher reads from a local header: where the header ends, whether the stored name,
// up to a NUL, ends with a separator, and the rest of the name from a NUL on, which the reader
// leaves out of the name it hands over.
struct ZipStoredHeader {
  std::uint64_t end = 0;
  bool folder_name = false;
  std::string after_nul;
};

// The local header at `offset`; none when no local header starts there.
std::optional<ZipStoredHeader> read_local_header(platform::File& file, std::uint64_t offset);

}  // namespace talvoren::infrastructure
