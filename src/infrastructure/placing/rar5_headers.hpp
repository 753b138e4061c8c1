#pragma once

#include <vector>

#include "platform/file.hpp"

namespace talvoren::infrastructure {

// What a RAR 5 file entry's redirection record makes of it, where libarchive 3.6 does not say.
enum class Rar5Redirection { None, Junction, FileCopy };

// libarchive 3.6 reads a RAR 5 junction as an ordinary folder and a file copy (a reference to
// an identical earlier file) as an empty file. This walks the archive's headers, which are not
// compressed, and answers for each file entry in order which of them it is. A header it cannot
// follow ends the walk; the reader then reports that archive's fault itself.
std::vector<Rar5Redirection> rar5_redirections(platform::File& file, std::uint64_t file_size);

}  // namespace talvoren::infrastructure
