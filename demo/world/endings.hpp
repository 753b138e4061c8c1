/*
 * Declares how a demo run can end and maps each ending to its command-line word and description.
 * ENDINGS is the one table both lookups search, so a new ending needs an entry there to be parsed
 * or named.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvoren::demo {

// How a demo run ends, chosen when the server starts.
enum class Ending { Complete, WrongDigest, CutDownload, TamperedInstaller, SlowDownload, StalledDownload };

// One row of the table, linking an ending to its word and description.
struct EndingInfo {
  Ending ending;
  std::string_view word;         // as given on the command line
  std::string_view description;  // for --help
};

// Holds six rows, one for each enumerator of Ending.
inline constexpr std::array<EndingInfo, 6> ENDINGS = {{
    {Ending::Complete, "complete", "everything installs; a second run skips GTA:SA and MTA:SA"},
    {Ending::WrongDigest, "wrong-digest", "the GTA:SA archive is listed with a SHA-256 it does not have"},
    {Ending::CutDownload, "cut-download", "the server closes the connection halfway through the GTA:SA archive"},
    {Ending::TamperedInstaller, "tampered-installer",
     "the MTA:SA installer was changed after it was signed, so its signature is no longer valid"},
    {Ending::SlowDownload, "slow-download", "the GTA:SA archive arrives slowly, so that cancelling can be seen"},
    {Ending::StalledDownload, "stalled-download",
     "the server sends half of the GTA:SA archive and then nothing, so that only a cancel ends the run"},
}};

// Compares words exactly and case-sensitively; returns nullopt for any word not in the table.
constexpr std::optional<Ending> ending_from_word(std::string_view word) {
  for (const auto& info : ENDINGS) {
    if (info.word == word) return info.ending;
  }
  return std::nullopt;
}

// Returns an empty view for an ending with no row in the table.
constexpr std::string_view ending_word(Ending ending) {
  for (const auto& info : ENDINGS) {
    if (info.ending == ending) return info.word;
  }
  return {};
}

}  // namespace talvoren::demo
