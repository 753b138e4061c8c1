// The elevated mode's reading of its command line, in the worker's folder, laid out once: an
// MTA:SA folder, a resource archive and a temporary folder of its own. The first
// byte chooses the switch (the resource job, the UUID job, or the input's first argument); the
// rest are the arguments, separated by NULs, in which "@MTA@", "@ARCHIVE@", "@SIZE@" and "@SHA@"
// stand for the sandbox's folder, archive, its size and its integrity text. Only the two switches
// run a job, whose answer is 0 or 1; the command lines the launcher builds succeed; and nothing is
// written outside the MTA:SA folder, whose executable stays as it was. What a job made there is
// removed after each input.

#include <cstdlib>
#include <string>
#include <vector>

#include "common/archive_writers.hpp"
#include "common/fuzz_support.hpp"
#include "common/integrity_text.hpp"
#include "common/temp_dir.hpp"
#include "infrastructure/elevated_mode/elevated_mode.hpp"
#include "infrastructure/elevation/elevated_command_line.hpp"

namespace {

using talvoren::fuzz::check;
namespace fs = std::filesystem;
namespace testing = talvoren::testing;
namespace infrastructure = talvoren::infrastructure;

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Every file and folder below `folder`, and no link.
void check_only_plain_entries(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto status = entry.symlink_status();
    check(fs::is_regular_file(status) || fs::is_directory(status), "the jobs make plain files and folders only",
          entry.path().string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const fs::path& sandbox = talvoren::fuzz::worker_folder();
  const fs::path mta = sandbox / "mta";
  const fs::path archive = sandbox / "resources.zip";
  const fs::path temporary = sandbox / "tmp";
  const fs::path executable = mta / "Multi Theft Auto.exe";
  // The same archive for every input, written by the tests' ZIP writer once.
  static const std::string archive_bytes = [] {
    const testing::TempDir folder;
    testing::write_zip(folder / "resources.zip", {testing::file_entry("talvoren/meta.xml", "<meta/>")});
    return testing::read_file(folder / "resources.zip");
  }();
  static const std::string archive_size = std::to_string(archive_bytes.size());
  static const std::string integrity = testing::integrity_of(archive_bytes);
  // The jobs stage their copies in the temporary folder, one path for the worker's whole life.
  static const int temporary_set = ::setenv("TMPDIR", temporary.c_str(), 1);
  check(temporary_set == 0, "the temporary folder can be named");
  static const bool laid_out = [&] {
    testing::write_file(executable, "MZ");
    testing::write_file(archive, archive_bytes);
    fs::create_directories(temporary);
    return true;
  }();
  static_cast<void>(laid_out);

  std::vector<std::string> arguments{"talvoren-launcher"};
  const std::uint8_t choice = data[0] % 3;
  if (choice == 0) {
    arguments.emplace_back(infrastructure::elevated_resource_install_switch);
  } else if (choice == 1) {
    arguments.emplace_back(infrastructure::elevated_uuid_install_switch);
  }
  const std::string_view rest = talvoren::fuzz::as_text(data + 1, size - 1);
  for (std::size_t start = 0; start < rest.size() || (start == rest.size() && !rest.empty() && rest.back() == '\0');) {
    const auto end = std::min(rest.find('\0', start), rest.size());
    std::string argument(rest.substr(start, end - start));
    replace_all(argument, "@MTA@", mta.string());
    replace_all(argument, "@ARCHIVE@", archive.string());
    replace_all(argument, "@SIZE@", archive_size);
    replace_all(argument, "@SHA@", integrity);
    arguments.push_back(std::move(argument));
    start = end + 1;
  }

  const std::optional<int> code = infrastructure::run_elevated_mode(arguments);
  const bool known_switch = arguments.size() >= 2 && (arguments[1] == infrastructure::elevated_resource_install_switch ||
                                                      arguments[1] == infrastructure::elevated_uuid_install_switch);
  check(code.has_value() == known_switch, "only the two elevated switches start a job", arguments.size() >= 2 ? arguments[1] : "");
  check(!code || *code == 0 || *code == 1, "a job answers 0 or 1");

  std::vector<std::string> built = infrastructure::elevated_resource_arguments(archive, mta, archive_bytes.size(), integrity);
  built.insert(built.begin(), "talvoren-launcher");
  if (arguments == built) {
    check(code == 0, "the resource job's own command line succeeds");
  }
  built = infrastructure::elevated_uuid_arguments(mta);
  built.insert(built.begin(), "talvoren-launcher");
  if (arguments == built) {
    check(code == 0, "the UUID job's own command line succeeds");
  }

  for (const auto& entry : fs::directory_iterator(sandbox)) {
    check(entry.path() == mta || entry.path() == archive || entry.path() == temporary,
          "the jobs write into the MTA:SA folder only", entry.path().string());
  }
  check(fs::is_empty(temporary), "the jobs leave no temporary file behind");
  check(testing::read_file(archive) == archive_bytes, "the jobs leave the archive as it was");
  check(testing::read_file(executable) == "MZ", "the jobs leave the MTA:SA executable as it was");
  check_only_plain_entries(mta);
  for (const auto& entry : fs::directory_iterator(mta)) {
    if (entry.path() != executable) {
      fs::remove_all(entry.path());
    }
  }
  return 0;
}
