// ZIP extraction of an archive into a fresh folder: nothing is ever written outside it, and
// nothing but plain files and folders is made. The first byte chooses the input's form:
//   even: the rest is the archive's bytes;
//   odd:  the rest describes entries (kind, name, content), written by the tests' ZIP writer.

#include <array>
#include <exception>

#include "common/fuzz_support.hpp"
#include "infrastructure/artifacts/archives.hpp"
#include "support/utf8.hpp"

namespace testing = talvoren::testing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const talvoren::fuzz::Sandbox sandbox;
  if ((data[0] & 1) == 0) {
    sandbox.write_archive(talvoren::fuzz::as_text(data + 1, size - 1));
  } else {
    static constexpr std::array kinds{testing::EntryKind::File, testing::EntryKind::Directory,
                                      testing::EntryKind::Symlink};
    FuzzedDataProvider input(data + 1, size - 1);
    auto entries = talvoren::fuzz::entries_from(input, kinds);
    // libarchive's ZIP writer takes names and link targets as UTF-8 C strings, fails on an empty
    // name and crashes on an empty link target or one that is not UTF-8.
    for (auto& entry : entries) {
      entry.name = talvoren::support::to_valid_utf8(talvoren::fuzz::up_to_nul(entry.name));
      if (entry.kind == testing::EntryKind::Symlink) {
        entry.data = talvoren::support::to_valid_utf8(talvoren::fuzz::up_to_nul(entry.data));
      }
    }
    std::erase_if(entries, [](const testing::ArchiveEntrySpec& entry) {
      return entry.name.empty() || (entry.kind == testing::EntryKind::Symlink && entry.data.empty());
    });
    try {
      testing::write_zip(sandbox.archive(), entries);
    } catch (const std::exception&) {
      return 0;  // libarchive's writer refused the entries
    }
  }
  const auto extracted = talvoren::infrastructure::extract_zip(sandbox.archive(), sandbox.target());
  talvoren::fuzz::check(extracted || !extracted.error().empty(), "a failed extraction has a reason");
  sandbox.check_nothing_written_outside();
  return 0;
}
