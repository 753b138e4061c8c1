/*
 * Installs one downloaded item. install_downloaded_item holds the file while its size and hash are
 * checked, sends a verifying and an installing progress record built by step_record, and then
 * applies an Installer to the item's strategy variant. The zip, rar and copy branches resolve a
 * destination and extract or copy into it; a zip may instead go through an elevated copy of the
 * launcher. The MSI and executable branches check Authenticode and then start a process; the
 * MTA:SA installer also needs the GTA:SA folder written to the registry first. A repository check
 * of the placed files ends the step.
 */
#include "infrastructure/installing/install_step.hpp"

#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "application/file_jobs.hpp"
#include "infrastructure/checking/authenticode.hpp"
#include "infrastructure/checking/integrity.hpp"
#include "infrastructure/detection/detection.hpp"
#include "infrastructure/elevation/elevated_command_line.hpp"
#include "infrastructure/elevation/elevation.hpp"
#include "infrastructure/elevation/launcher_path.hpp"
#include "infrastructure/installing/repository.hpp"
#include "infrastructure/placing/archives.hpp"
#include "infrastructure/placing/destinations.hpp"
#include "platform/filesystem.hpp"
#include "platform/process.hpp"
#include "support/guarded_job.hpp"
#include "support/utf8.hpp"

namespace talvoren::infrastructure {
namespace {

using application::ProgressPhase;
using model::InstallStrategy;
using support::failure;
using support::Status;

namespace text {
// User-facing messages; their {} slots are filled by fmt::format with the stage title, item id or
// exit code where each is used below.
constexpr std::string_view verifying_title = "Weryfikowanie pobranego pliku";
constexpr std::string_view installing_title = "Instalowanie: {}";
constexpr std::string_view installing_mta =
    "Potwierdź uprawnienia administratora i przejdź przez instalator MTA:SA.";
constexpr std::string_view installing_resources =
    "Instalowanie zasobów w katalogu MTA:SA. Jeśli katalog jest chroniony, potwierdź operację w oknie UAC.";
constexpr std::string_view resources_label = "instalacji zasobów Talvoren";
constexpr std::string_view resources_exit_code =
    "Instalacja zasobów Talvoren z uprawnieniami administratora zakończyła się kodem {}.";
constexpr std::string_view no_policy = "Brak polityki Authenticode.";
constexpr std::string_view msi_exit_code = "Pakiet MSI {} zakończył się kodem {}.";
constexpr std::string_view no_gta_for_mta = "Nie znaleziono katalogu GTA:SA dla instalatora MTA:SA.";
constexpr std::string_view mta_installer_label = "instalatora MTA:SA";
constexpr std::string_view installer_exit_code = "Instalator {} zakończył się kodem {}.";
constexpr std::string_view prepare_gta_path = "Nie można przygotować ścieżki GTA:SA dla instalatora MTA:SA: {}";
constexpr std::string_view store_gta_path = "Nie można zapisać ścieżki GTA:SA dla instalatora MTA:SA: {}";
}  // namespace text

// Value name and key paths the MTA:SA installer reads; write_32bit_view adds KEY_WOW64_32KEY, so
// both writes land in the 32-bit registry view even from a 64-bit process.
constexpr std::string_view gta_path_value = "GTA:SA Path";
constexpr std::string_view machine_mta_key = "SOFTWARE\\Multi Theft Auto: San Andreas All\\Common";
constexpr std::string_view user_mta_key = "SOFTWARE\\Multi Theft Auto: San Andreas";
constexpr platform::RegistryAccess write_32bit_view = platform::KEY_WRITE | platform::KEY_WOW64_32KEY;

// An EnsureMta action chooses both the MTA:SA detail text and the elevated, unchecked-exit path in
// the executable branch.
bool is_ensure_mta(const model::ManifestStage& stage) {
  return std::holds_alternative<model::StageAction::EnsureMta>(stage.action.value);
}

// Both records sit at 65 % of the item's slice of the stage's share.
application::ProgressUpdate step_record(const model::ManifestStage& stage, const model::ManifestItem& item,
                                        application::ItemProgressContext context, ProgressPhase phase,
                                        std::string title, std::string detail) {
  application::ProgressUpdate update;
  update.stageId = stage.id;
  update.phase = phase;
  update.title = std::move(title);
  update.detail = std::move(detail);
  // Bytes are shown as complete because these records are sent only after the download has
  // finished.
  update.downloadedBytes = item.size;
  update.totalBytes = item.size;
  update.speedBytesPerSecond = 0;
  update.itemProgress = 100.0;
  // Example: overall_base 20, stage_count 5, item_index 1, item_count 2 gives 20 + 20 * (1.65 / 2)
  // = 36.5.
  update.overallProgress =
      context.overall_base + 100.0 / static_cast<double>(context.stage_count) *
                                 ((static_cast<double>(context.item_index) + 0.65) / static_cast<double>(context.item_count));
  return update;
}

std::string installing_detail(const model::ManifestStage& stage, const model::ManifestItem& item) {
  if (is_ensure_mta(stage)) {
    return std::string(text::installing_mta);
  }
  // A stage for which is_resources_stage holds gets the UAC hint; every other item shows its id.
  if (is_resources_stage(stage)) {
    return std::string(text::installing_resources);
  }
  return item.id;
}

// A started child whose windows are its own: input from the null device, output inherited.
support::Result<std::int32_t> run_visible(std::filesystem::path program, std::vector<std::string> arguments) {
  platform::ProcessSpec spec;
  spec.program = std::move(program);
  spec.arguments = std::move(arguments);
  spec.input = platform::ProcessSpec::Input::null_device;
  spec.output = platform::ProcessSpec::Output::inherit;
  // Only the exit code comes back. A failure to start becomes the error's text, and a nonzero exit
  // is left for callers to judge.
  const auto ended = platform::run_process(spec);
  if (!ended) {
    return failure(ended.error().text());
  }
  return ended->exit_code;
}

// A downloaded installer may be started only once its owner may run it.
Status make_runnable(const std::filesystem::path& file) {
  if (auto made = platform::make_executable(file); !made) {
    return failure(made.error().text());
  }
  return {};
}

// The elevated copy of the launcher extracts a resources archive the launcher cannot write.
Status install_resources_elevated(const model::ManifestItem& item, const application::InstallLocations& locations,
                                  const std::filesystem::path& file) {
  // Each of three steps fails with its own text: finding the launcher's path, finding the MTA:SA
  // folder and the elevated run. A nonzero exit from the elevated copy is reported with its code.
  const auto launcher = launcher_executable_path();
  if (!launcher) {
    return failure(launcher.error());
  }
  const auto mta = mta_dir_for_resources(locations);
  if (!mta) {
    return failure(mta.error());
  }
  // The item's expected size and integrity travel in the arguments along with the file and the
  // MTA:SA folder.
  const auto arguments = elevated_resource_arguments(file, *mta, item.size, item.integrity);
  const auto exit_code = run_elevated_blocking(*launcher, arguments, text::resources_label);
  if (!exit_code) {
    return failure(exit_code.error());
  }
  if (*exit_code != 0) {
    return failure(fmt::format(text::resources_exit_code, *exit_code));
  }
  return {};
}

// One strategy each; the item and where it goes are the same for all.
struct Installer {
  // These are references only, so an Installer must not outlive the install_downloaded_item call
  // that builds it.
  const model::ManifestStage& stage;
  const model::ManifestItem& item;
  const application::InstallLocations& locations;
  const std::filesystem::path& file;

  Status operator()(const InstallStrategy::Zip& zip) const {
    const auto target = resolve_destination(stage, zip.destination, locations);
    if (!target) {
      return failure(target.error());
    }
    // When needs_elevation holds for the resolved target, the archive goes through the elevated
    // launcher instead; only zip items can take that path.
    if (needs_elevation(stage, *target)) {
      return install_resources_elevated(item, locations, file);
    }
    return support::run_guarded_job([&] { return extract_zip(file, *target); });
  }

  Status operator()(const InstallStrategy::Rar& rar) const {
    const auto target = resolve_destination(stage, rar.destination, locations);
    if (!target) {
      return failure(target.error());
    }
    // Rar items never take the elevated path; stripPrefix is handed to extract_rar unchanged.
    return support::run_guarded_job([&] { return extract_rar(file, *target, rar.stripPrefix); });
  }

  Status operator()(const InstallStrategy::Copy& copy) const {
    const auto target = resolve_destination(stage, copy.destination, locations);
    if (!target) {
      return failure(target.error());
    }
    // A target with no parent part skips folder creation. Otherwise the parent folders are created
    // first so that copy_file_job has somewhere to write.
    if (target->has_parent_path()) {
      if (auto created = application::create_folders_job(target->parent_path()); !created) {
        return created;
      }
    }
    return application::copy_file_job(file, *target);
  }

  Status operator()(const InstallStrategy::Msi& msi) const {
    // Both installer kinds refuse to run without an Authenticode policy in the item, and the
    // signature is verified before anything is started.
    if (!item.authenticode) {
      return failure(std::string(text::no_policy));
    }
    if (auto verified = verify_authenticode(file, *item.authenticode); !verified) {
      return verified;
    }
    // msiexec gets /i and the file's full path, followed by the manifest's arguments as
    // expand_msi_arguments returns them for these locations.
    std::vector<std::string> arguments{"/i", support::display_path(platform::full_path(file))};
    for (auto& argument : expand_msi_arguments(msi.arguments, locations)) {
      arguments.push_back(std::move(argument));
    }
    const auto exit_code = run_visible("msiexec.exe", std::move(arguments));
    if (!exit_code) {
      return failure(exit_code.error());
    }
    if (*exit_code != 0) {
      return failure(fmt::format(text::msi_exit_code, item.id, *exit_code));
    }
    return {};
  }

  Status operator()(const InstallStrategy::Executable& executable) const {
    if (!item.authenticode) {
      return failure(std::string(text::no_policy));
    }
    if (auto verified = verify_authenticode(file, *item.authenticode); !verified) {
      return verified;
    }
    auto arguments = expand_installer_arguments(stage, executable.arguments, locations);
    const std::filesystem::path program = platform::full_path(file);
    // For the MTA:SA stage, gta_dir must be known and written to the registry before the file is
    // made runnable. The installer then starts through run_elevated_blocking, and only a failure
    // to start ends the step.
    if (is_ensure_mta(stage)) {
      if (!locations.gta_dir) {
        return failure(std::string(text::no_gta_for_mta));
      }
      if (auto stored = store_gta_path_for_mta_installer(*locations.gta_dir); !stored) {
        return stored;
      }
      if (auto runnable = make_runnable(file); !runnable) {
        return runnable;
      }
      // Whatever the MTA:SA installer answers, the workflow's next inspection judges it.
      const auto exit_code = run_elevated_blocking(program, arguments, text::mta_installer_label);
      if (!exit_code) {
        return failure(exit_code.error());
      }
      return {};
    }
    if (auto runnable = make_runnable(file); !runnable) {
      return runnable;
    }
    // Other executables run without elevation. Any nonzero exit fails the step; for example, exit
    // 1 gives installer_exit_code with the item id and 1.
    const auto exit_code = run_visible(program, std::move(arguments));
    if (!exit_code) {
      return failure(exit_code.error());
    }
    if (*exit_code != 0) {
      return failure(fmt::format(text::installer_exit_code, item.id, *exit_code));
    }
    return {};
  }
};

}  // namespace

// Example: a folder shown by display_path as C:/Games/GTA becomes C:\Games\GTA\; text that already
// ends in '\' gets no second one.
std::string gta_path_registry_text(const std::filesystem::path& gta_dir) {
  std::string text = support::display_path(gta_dir);
  for (char& c : text) {
    if (c == '/') {
      c = '\\';
    }
  }
  if (!text.ends_with('\\')) {
    text += '\\';
  }
  return text;
}

platform::OsResult<void> write_registry_string(const platform::RegistryKey& key, std::string_view text) {
  std::vector<std::byte> data = support::utf8_to_utf16le(text);
  data.insert(data.end(), 2, std::byte{0});
  return platform::registry_set_value(key, gta_path_value, platform::REG_SZ, data);
}

Status store_gta_path_for_mta_installer(const std::filesystem::path& gta_dir) {
  const std::string text = gta_path_registry_text(gta_dir);
  // Best effort: without administrator rights the machine-wide key does not open for writing.
  if (auto machine = open_registry_key(platform::HKEY_LOCAL_MACHINE, machine_mta_key, write_32bit_view)) {
    // The write result is discarded as well, so a machine key that opens but refuses the value
    // does not stop the user-key write.
    static_cast<void>(write_registry_string(*machine, text));
  }
  // The user key is created when absent. A failure to create it or to write the value fails the
  // whole step.
  auto user = platform::registry_create_key(platform::HKEY_CURRENT_USER, user_mta_key, write_32bit_view);
  if (!user) {
    return failure(fmt::format(text::prepare_gta_path, user.error().text()));
  }
  if (auto written = write_registry_string(user->key, text); !written) {
    return failure(fmt::format(text::store_gta_path, written.error().text()));
  }
  return {};
}

Status install_downloaded_item(const model::ManifestStage& stage, const model::ManifestItem& item,
                               const application::InstallLocations& locations, const std::filesystem::path& file,
                               application::ItemProgressContext context,
                               std::shared_ptr<application::InstallationEvents> events) {
  // Held from its check to the end of its run: on Windows no other program can swap the file in
  // between, so what is started (elevated, perhaps) is what was checked.
  const auto held = verify_file_held_blocking(file, item.size, item.integrity);
  // A failed check returns its text before any progress record is sent.
  if (!held) {
    return failure(held.error());
  }
  // A refusal from events stops the step before anything is installed; the verifying record is
  // always sent before the installing one.
  if (auto sent = events->progress(step_record(stage, item, context, ProgressPhase::Verifying,
                                               std::string(text::verifying_title), item.id));
      !sent) {
    return sent;
  }
  if (auto sent = events->progress(step_record(stage, item, context, ProgressPhase::Installing,
                                               fmt::format(text::installing_title, stage.title),
                                               installing_detail(stage, item)));
      !sent) {
    return sent;
  }
  // The repository check runs only after a successful install, and for executable and MSI items it
  // passes at once.
  if (auto installed = std::visit(Installer{stage, item, locations, file}, item.strategy.value); !installed) {
    return installed;
  }
  return verify_item_repository(stage, item, locations);
}

}  // namespace talvoren::infrastructure
