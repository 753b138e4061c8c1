// RAR extraction of an archive into a fresh folder: nothing is ever written outside it, nothing
// but plain files and folders is made, and an extraction that succeeds has written a file. The
// first byte chooses the input's form, then a line's worth of the rest is the top folder:
//   bit 0 clear: the rest is the archive's bytes (bit 1 set: RAR 5 with its header CRCs made right);
//   bit 0 set:   the rest describes entries, written by the tests' RAR writer (bit 1: RAR 5 or 4).

#include <array>
#include <exception>
#include <string>

#include "common/fuzz_support.hpp"
#include "infrastructure/placing/archives.hpp"

namespace testing = talvoren::testing;
using talvoren::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t choice = data[0];
  FuzzedDataProvider input(data + 1, size - 1);
  const std::string top_folder = input.ConsumeRandomLengthString(24);
  const talvoren::fuzz::Sandbox sandbox;
  if ((choice & 1) == 0) {
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    sandbox.write_archive((choice & 2) != 0 ? talvoren::fuzz::as_rar5_with_header_crcs(bytes) : bytes);
  } else {
    static constexpr std::array kinds{testing::EntryKind::File,     testing::EntryKind::Directory,
                                      testing::EntryKind::Symlink,  testing::EntryKind::Hardlink,
                                      testing::EntryKind::Junction, testing::EntryKind::FileCopy};
    const auto version = (choice & 2) != 0 ? testing::RarVersion::Rar5 : testing::RarVersion::Rar4;
    try {
      testing::write_rar(sandbox.archive(), version, talvoren::fuzz::entries_from(input, kinds));
    } catch (const std::exception&) {
      return 0;  // RAR 4 has no such entry
    }
  }
  const auto extracted = talvoren::infrastructure::extract_rar(sandbox.archive(), sandbox.target(), top_folder);
  const std::size_t files = sandbox.check_nothing_written_outside();
  if (!extracted) {
    check(!extracted.error().empty(), "a failed extraction has a reason");
    return 0;
  }
  check(files > 0, "an extraction that succeeds has written a file");
  return 0;
}
