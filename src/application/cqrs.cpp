/*
 * Runs one installation from a manifest URL to the final progress record.
 * run_installation_workflow claims the shared running flag, clears cancel, fetches and checks the
 * manifest, and then hands it to Run. Run announces the stages, inspects the computer, resolves
 * the folders and walks the stages in manifest order. For each stage it sends a checking record,
 * uses std::visit to call the carry_out overload for the stage's action, inspects again and sends
 * a complete record. Run's inspection_, locations_ and base_ carry over from stage to stage, so a
 * later stage sees what an earlier one installed. The first failing Status from a port, a check or
 * a cancellation stops the run and is returned unchanged.
 */
#include "application/cqrs.hpp"

#include <fmt/format.h>

#include <string_view>
#include <variant>

#include "application/file_jobs.hpp"
#include "model/rules.hpp"
#include "support/utf8.hpp"

namespace talvoren::application {
namespace {

using model::StageAction;
using support::failure;
using support::Status;

// The workflow's texts, in one place.
namespace text {
constexpr std::string_view already_running = "Instalacja już trwa.";
constexpr std::string_view stage_succeeded = "Etap zakończony pomyślnie.";
constexpr std::string_view installation_finished =
    "Instalacja i weryfikacja zakończone. Skrót Talvoren znajduje się na pulpicie.";
constexpr std::string_view mta_compatible = "MTA:SA {} jest zainstalowane i zgodne.";
constexpr std::string_view mta_outdated = "Wykryto MTA:SA {} - wymagana jest wersja 1.6.";
constexpr std::string_view mta_missing = "MTA:SA nie jest zainstalowane. Sprawdzę teraz GTA:SA.";
constexpr std::string_view version_when_compatible = "1.6";
constexpr std::string_view version_unknown = "nieznana";
constexpr std::string_view skip_gta_mta_present =
    "MTA:SA jest już zainstalowane - pomijam instalację GTA:SA.";
constexpr std::string_view skip_gta_present = "GTA:SA jest już zainstalowane - pomijam archiwum.";
constexpr std::string_view wrong_gta_package =
    "Etap GTA musi używać strategii RAR, celu ${GTA_INSTALL_DIR} i prefiksu GTA San Andreas.";
constexpr std::string_view gta_not_found_after_install =
    "Archiwum GTA:SA nie zawiera gta_sa.exe w katalogu {}.";
constexpr std::string_view skip_mta_compatible = "MTA:SA 1.6 nie wymaga ponownej instalacji.";
constexpr std::string_view mta_needs_gta =
    "Nie można zainstalować MTA:SA bez przygotowanej instalacji GTA:SA.";
constexpr std::string_view mta_not_compatible_after_install =
    "Po instalacji nie wykryto zgodnej wersji MTA:SA 1.6.";
}  // namespace text

constexpr ProgressPhase CHECKING = ProgressPhase::Checking;
constexpr ProgressPhase VERIFYING = ProgressPhase::Verifying;
constexpr ProgressPhase COMPLETE = ProgressPhase::Complete;

// Overall percent after `done` of `total` stages. With 6 stages, the third stage starts at 2 / 6 *
// 100 ≈ 33.3 and ends at 3 / 6 * 100 = 50. Callers pass the stage count as `total`.
double percent_of(std::size_t done, std::size_t total) {
  // Division first, then the scaling: 1 / 6 * 100 is not 100 / 6.
  return static_cast<double>(done) / static_cast<double>(total) * 100.0;
}

// One run, from the moment it holds the manifest.
class Run {
 public:
  // Holds references only. The state, ports and manifest must outlive the Run;
  // run_installation_workflow ensures this by building it as a temporary from its own local
  // manifest.
  Run(ApplicationState& state, const InstallationPorts& ports, const model::Manifest& manifest)
      : state_(state), ports_(ports), manifest_(manifest) {}

  Status execute() {
    // The manifest is announced before anything else, because later progress records name their
    // row by stageId and the page gets those ids from this payload.
    if (auto sent = ports_.events->manifest_ready(
            ManifestReadyPayload{manifest_.release, manifest_.stages});
        !sent) {
      return sent;
    }
    // This first inspection feeds both the folder choice (gtaPath, mtaPath) and the first stage's
    // decisions.
    inspection_ = ports_.environment_inspector->inspect_environment();
    locations_ = resolve_install_locations(inspection_);
    // The launcher data folder must exist before any stage runs. If it cannot be created, the run
    // ends before any progress record is sent.
    if (auto created = create_folders_job(locations_.app_data_dir); !created) {
      return created;
    }

    const std::size_t stage_count = manifest_.stages.size();
    for (std::size_t i = 0; i < stage_count; ++i) {
      // Cancellation is tested here at each stage boundary. Within a stage, install_selected_items
      // tests between items and the installer receives the flag itself.
      if (auto cancelled = check_cancelled(state_); !cancelled) {
        return cancelled;
      }
      const auto& stage = manifest_.stages[i];
      // base_ is the overall percent at the start of stage i: with 4 stages, stage 0 starts at 0
      // and stage 3 at 75. The carry_out overloads and install read it for their own records.
      base_ = percent_of(i, stage_count);
      if (auto sent =
              send(stage_progress_with_description(stage, CHECKING, stage.description, base_));
          !sent) {
        return sent;
      }
      // The generic lambda resolves to the carry_out overload whose second parameter matches the
      // variant's active alternative. An action alternative without an overload does not compile.
      if (auto done = std::visit([&](const auto& action) { return carry_out(stage, action); },
                                 stage.action.value);
          !done) {
        return done;
      }
      // The computer is inspected again after every stage so the next stage decides on fresh
      // findings. Only gta_dir and mta_dir follow the new inspection; the three chosen folders
      // stay as resolved at the start.
      inspection_ = ports_.environment_inspector->inspect_environment();
      refresh_detected_dirs(locations_, inspection_);
      auto completed = stage_progress_with_message(stage, COMPLETE, text::stage_succeeded, base_);
      // The complete record shows the stage as whole. For example, the second of 4 stages (i = 1)
      // ends with overall 2 / 4 * 100 = 50.
      completed.itemProgress = 100.0;
      completed.overallProgress = percent_of(i + 1, stage_count);
      if (auto sent = send(std::move(completed)); !sent) {
        return sent;
      }
    }

    // This catches a cancel that arrived during the last stage, before the client id step.
    if (auto cancelled = check_cancelled(state_); !cancelled) {
      return cancelled;
    }
    // The client id is ensured once, after all stages, with the locations as refreshed by the last
    // stage.
    if (auto uuid = ports_.item_installer->ensure_client_uuid(locations_); !uuid) {
      return uuid;
    }
    // The stage-order rule guarantees that a last stage exists.
    auto final_record = stage_progress_with_message(manifest_.stages.back(), COMPLETE,
                                                    text::installation_finished, 100.0);
    // The final record uses the last stage's id and title, so it updates that stage's row. Both
    // percents are forced to 100 whatever base_ was.
    final_record.itemProgress = 100.0;
    final_record.overallProgress = 100.0;
    return send(std::move(final_record));
  }

 private:
  // Every caller returns this Status on failure, so a failing event channel ends the run.
  Status send(ProgressUpdate update) { return ports_.events->progress(std::move(update)); }

  // Installs the given items under the current base_ and the manifest's stage count. This is the
  // one path by which the carry_out overloads install anything.
  Status install(const model::ManifestStage& stage, ItemList items) {
    return install_selected_items(stage, std::move(items), base_,
                                  static_cast<std::uint32_t>(manifest_.stages.size()), locations_,
                                  ports_, state_);
  }

  // Only reports: it inspects again and sends a verifying record, and it never fails on what it
  // finds. A compatible MTA:SA without a version text is shown with the compatible-version text.
  // An incompatible one without a version text gets the unknown text.
  Status carry_out(const model::ManifestStage& stage, const StageAction::InspectMta&) {
    inspection_ = ports_.environment_inspector->inspect_environment();
    std::string finding;
    if (inspection_.mtaCompatible) {
      finding = fmt::format(text::mta_compatible,
                            inspection_.mtaVersion.value_or(std::string(text::version_when_compatible)));
    } else if (inspection_.mtaInstalled) {
      finding = fmt::format(text::mta_outdated,
                            inspection_.mtaVersion.value_or(std::string(text::version_unknown)));
    } else {
      finding = std::string(text::mta_missing);
    }
    return send(stage_progress_with_detail(stage, VERIFYING, std::move(finding), base_));
  }

  // The checks run in this order: an installed MTA:SA skips the stage even when no GTA:SA was
  // detected, and then a detected GTA:SA skips it. Only otherwise is the stage's GtaMissing item
  // installed. The skip records already use the complete phase, and execute still sends its own
  // complete record afterwards.
  Status carry_out(const model::ManifestStage& stage, const StageAction::ProvisionGta&) {
    if (inspection_.mtaInstalled) {
      return send(stage_progress_with_message(stage, COMPLETE, text::skip_gta_mta_present, base_));
    }
    if (inspection_.gtaInstalled) {
      return send(stage_progress_with_message(stage, COMPLETE, text::skip_gta_present, base_));
    }
    const auto item = model::find_required_item(stage, model::ItemCondition::GtaMissing);
    if (!item) {
      // The lookup's own error text is returned as is.
      return failure(item.error());
    }
    // The item must pass the GTA archive rule before anything is downloaded.
    if (!model::is_gta_archive(item->get())) {
      return failure(std::string(text::wrong_gta_package));
    }
    if (auto installed = install(stage, ItemList{*item}); !installed) {
      return installed;
    }
    // Success is judged by a new inspection, not by the installer's Status. The failure text names
    // locations_.gta_install_dir.
    inspection_ = ports_.environment_inspector->inspect_environment();
    if (!inspection_.gtaInstalled) {
      return failure(
          fmt::format(text::gta_not_found_after_install, support::display_path(locations_.gta_install_dir)));
    }
    // Success sends nothing here; execute's complete record follows.
    return {};
  }

  // A compatible MTA:SA skips the stage. If neither MTA:SA nor GTA:SA was found, the stage fails
  // before any download. Otherwise the MtaMissingOrOutdated item is installed and a compatible
  // MTA:SA must be found afterwards.
  Status carry_out(const model::ManifestStage& stage, const StageAction::EnsureMta&) {
    if (inspection_.mtaCompatible) {
      return send(stage_progress_with_message(stage, COMPLETE, text::skip_mta_compatible, base_));
    }
    // An outdated MTA:SA without a detected GTA:SA still goes on to install, since only the case
    // where both are missing is refused.
    if (!inspection_.mtaInstalled && !inspection_.gtaInstalled) {
      return failure(std::string(text::mta_needs_gta));
    }
    const auto item = model::find_required_item(stage, model::ItemCondition::MtaMissingOrOutdated);
    if (!item) {
      return failure(item.error());
    }
    if (auto installed = install(stage, ItemList{*item}); !installed) {
      return installed;
    }
    inspection_ = ports_.environment_inspector->inspect_environment();
    if (!inspection_.mtaCompatible) {
      return failure(std::string(text::mta_not_compatible_after_install));
    }
    return {};
  }

  Status carry_out(const model::ManifestStage& stage, const StageAction::ProcessItems&) {
    // The selection uses the inspection left by the previous stage. An empty selection installs
    // nothing and succeeds.
    return install(stage, select_stage_items(stage.items, inspection_));
  }

  // Ignores its own stage. Each item is verified together with the stage that owns it, and the
  // first failure stops the walk.
  Status carry_out(const model::ManifestStage&, const StageAction::VerifyRepository&) {
    // Every item that lists files, whatever its stage and condition.
    for (const auto& owner : manifest_.stages) {
      for (const auto& item : owner.items) {
        if (item.repository.empty()) {
          continue;
        }
        if (auto verified = ports_.item_installer->verify_item_repository(owner, item, locations_);
            !verified) {
          return verified;
        }
      }
    }
    return {};
  }

  Status carry_out(const model::ManifestStage&, const StageAction::DesktopShortcut& shortcut) {
    // The shortcut's name and connect_url come straight from the action.
    return ports_.shortcut_creator->create_shortcut(shortcut.name, shortcut.connect_url);
  }

  ApplicationState& state_;
  const InstallationPorts& ports_;
  const model::Manifest& manifest_;
  // The latest inspection. execute, InspectMta and the install paths overwrite it, and the next
  // action reads it.
  SystemInspection inspection_;
  // Resolved once in execute. Afterwards only refresh_detected_dirs changes it.
  InstallLocations locations_;
  // The overall percent at the start of the current stage.
  double base_ = 0.0;
};

}  // namespace

// Installs items in the order given and stops at the first failure or cancel.
Status install_selected_items(const model::ManifestStage& stage, ItemList items,
                              double overall_base, std::uint32_t stage_count,
                              const InstallLocations& locations, const InstallationPorts& ports,
                              ApplicationState& state) {
  // ItemProgressContext requires at least 1 item, so an empty list still yields a count of 1. The
  // loop then runs zero times and the function returns success.
  const auto item_count = static_cast<std::uint32_t>(items.empty() ? 1 : items.size());
  for (std::uint32_t k = 0; k < items.size(); ++k) {
    // The cancel flag is also passed to the installer, so a cancel can end an item that is already
    // running.
    if (auto cancelled = check_cancelled(state); !cancelled) {
      return cancelled;
    }
    // Gives the installer its place in the run: for example, the second of 3 items is index 1 and
    // count 3, together with the stage's base percent.
    const ItemProgressContext context{overall_base, stage_count, k, item_count};
    if (auto installed = ports.item_installer->install_item(stage, items[k].get(), locations,
                                                            context, state.cancel, ports.events);
        !installed) {
      return installed;
    }
  }
  return {};
}

Status run_installation_workflow(ApplicationState& state, const InstallationPorts& ports,
                                 const std::string& manifest_url) {
  // exchange returns the previous value, so only one caller can move the flag from false to true.
  // A losing call returns before the guard exists and so leaves the winner's flag set.
  if (state.running.exchange(true)) {
    return failure(std::string(text::already_running));
  }
  const RunningGuard guard(state.running);
  // The cancel flag is cleared only after the run is claimed, so a cancel left over from an
  // earlier run does not stop this one.
  state.cancel.exchange(false);

  // Fetching, the launcher version check and the stage order check each end the run before
  // manifest_ready is sent.
  const auto manifest = ports.manifest_source->fetch_manifest(manifest_url);
  if (!manifest) {
    return failure(manifest.error());
  }
  if (auto version = model::check_launcher_version(*manifest); !version) {
    return version;
  }
  if (auto order = model::check_stage_order(*manifest); !order) {
    return order;
  }
  // The manifest is a local of this function, so it outlives the temporary Run and its execute
  // call.
  return Run(state, ports, *manifest).execute();
}

}  // namespace talvoren::application
