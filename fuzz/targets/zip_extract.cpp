// ZIP extraction of an archive into a fresh folder: nothing is ever written outside it, and
// nothing but plain files and folders is made. The first byte chooses the input's form:
//   0: the rest is the archive's bytes;
//   1: the rest describes entries (kind, name, content), written by the tests' ZIP writer;
//   2: the rest describes stored entries byte by byte (name bytes, content, attributes, host,
//      flags, deflated or not) and bytes put in front, assembled by the tests' raw ZIP writer.

#include <array>
#include <exception>
#include <string>
#include <vector>

#include "common/fuzz_support.hpp"
#include "infrastructure/placing/archives.hpp"
#include "support/utf8.hpp"

namespace testing = talvoren::testing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const talvoren::fuzz::Sandbox sandbox;
  const int form = data[0] % 3;
  FuzzedDataProvider input(data + 1, size - 1);
  if (form == 0) {
    sandbox.write_archive(talvoren::fuzz::as_text(data + 1, size - 1));
  } else if (form == 1) {
    static constexpr std::array kinds{testing::EntryKind::File, testing::EntryKind::Directory,
                                      testing::EntryKind::Symlink};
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
  } else {
    std::vector<testing::RawZipEntry> entries(input.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (auto& entry : entries) {
      entry.name = input.ConsumeRandomLengthString(64);
      entry.data = input.ConsumeRandomLengthString(256);
      entry.attributes = input.ConsumeIntegral<std::uint32_t>();
      entry.host = input.ConsumeBool() ? 3 : 0;
      entry.flags = input.ConsumeIntegral<std::uint16_t>();
      entry.deflated = input.ConsumeBool();
    }
    const std::string prefix = input.ConsumeRandomLengthString(64);
    testing::write_raw_zip(sandbox.archive(), entries, prefix);
  }
  const auto extracted = talvoren::infrastructure::extract_zip(sandbox.archive(), sandbox.target());
  talvoren::fuzz::check(extracted || !extracted.error().empty(), "a failed extraction has a reason");
  sandbox.check_nothing_written_outside();
  return 0;
}
