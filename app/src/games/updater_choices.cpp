/*
 * Works out who updates each ticked add-on and stores changes to that. updater_rows joins the
 * settings with the kept plan and the facts of the game folder; the reply and the checks on a new
 * choice read its rows. Changed choices go through store_updater_choices, which saves them and may
 * then fold equal ones into one general choice. The commands that change something answer with a
 * newly built reply. An Updater without a manager means the program itself.
 */
#include "games/updater_choices.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "errors/error_code.h"
#include "game/addon_folder_facts.h"
#include "install/install_plan_refresh.h"
#include "install/install_write_loop.h"
#include "managers/manager_detect.h"
#include "platform/program_icon.h"
#include "settings/settings_accessors.h"
#include "views/install_view.h"

namespace brenmar {
namespace {

bool holds(std::span<const ManagerKind> managers, ManagerKind kind) {
  return std::find(managers.begin(), managers.end(), kind) != managers.end();
}

bool detected(std::span<const DetectedManager> managers, ManagerKind kind) {
  return std::any_of(managers.begin(), managers.end(), [kind](const DetectedManager& m) { return m.kind == kind; });
}

// The one updater of every choice row, when one of them differs from its default.
std::optional<Updater> folded_updater(std::span<const UpdaterChoiceRow> rows) {
  // Folding needs all rows to agree and at least one to differ from its default. Two rows on
  // manager X with the program as default fold to X. One on X and one on the program do not, and
  // rows that all equal their defaults leave nothing to fold.
  if (rows.empty()) return std::nullopt;
  bool differs = false;
  for (const UpdaterChoiceRow& row : rows) {
    if (row.updater != rows.front().updater) return std::nullopt;
    differs = differs || row.updater != row.default_updater;
  }
  if (!differs) return std::nullopt;
  return rows.front().updater;
}

// Uses core.settings without a null check, so the caller checks it first.
std::expected<void, CommandError> save_choices(Core& core, const GameFlavor& flavor, Updater general,
                                               std::span<const AddonOverride> pairs) {
  if (!settings_set_overrides(*core.settings, flavor.key, general.manager, pairs))
    return command_failure(ErrorCode::WriteFailed);
  return {};
}

}  // namespace

UpdaterRows updater_rows(Core& core, const AddonUpdaterSettings& settings) {
  UpdaterRows rows;
  const GameFlavor& flavor = selected_flavor(core);
  const std::optional<std::filesystem::path> folder = game_folder_of(core, flavor);
  const std::optional<PlanSnapshot> snapshot = current_plan_snapshot(core);
  // Without a folder or a kept plan both lists are empty, which callers read as nothing handed and
  // nothing to choose.
  if (!folder || !snapshot) return rows;
  const std::vector<AddonChoice> choices = flavor_addon_choices(core, flavor);
  AddonFolderFacts facts = AddonFolderFacts::of_game_folder(*folder);
  for (const PackAddonGroup& group : snapshot->pack.groups) {
    if (!addon_choice(choices, group.id).chosen) continue;
    const Updater updater = effective_updater(settings, facts, group);
    // Recorded before the test for able managers, so an add-on can be handed and yet have no
    // choice row.
    if (!updater.is_program()) rows.handed.push_back({group.id, *updater.manager});
    std::vector<ManagerKind> able = able_managers(settings, facts, group);
    if (able.empty()) continue;
    // The general manager is the default only where it is able to update this add-on; elsewhere
    // the default is the program. With X as general choice and only Y able, the default is the
    // program. This has to be worked out before `able` is moved into the row.
    const Updater fallback =
        !settings.general.is_program() && holds(able, *settings.general.manager) ? settings.general : Updater{};
    rows.choices.push_back({group.id, updater, fallback, std::move(able)});
  }
  return rows;
}

AddonUpdatesReply addon_updates_reply(Core& core) {
  const std::vector<DetectedManager> managers = detected_managers(core, true);
  const GameFlavor& flavor = selected_flavor(core);
  const AddonUpdaterSettings settings = addon_updater_settings(core, flavor);
  // Without settings the question counts as asked, since an answer to it could not be stored
  // either.
  const bool asked = core.settings == nullptr || settings_addon_updates_asked(*core.settings);
  const UpdaterRows rows = updater_rows(core, settings);

  AddonUpdatesReply reply;
  for (const DetectedManager& manager : managers) {
    UpdaterOption option{std::string(manager_key(manager.kind)), updater_info(manager.kind).name, std::nullopt};
    // A program without a readable icon is still offered, just with no icon.
    if (auto icon = program_icon_data_url(manager.program)) option.icon = std::move(*icon);
    reply.options.push_back(std::move(option));
  }
  // A stored manager that is no longer detected is not reported as chosen, because it is not among
  // the options either.
  if (!settings.general.is_program() && detected(managers, *settings.general.manager)) {
    reply.chosen = std::string(manager_key(*settings.general.manager));
  }
  // Mixed means that at least one add-on departs from its own default, not merely that the rows
  // name different updaters.
  reply.mixed = std::any_of(rows.choices.begin(), rows.choices.end(),
                            [](const UpdaterChoiceRow& row) { return row.updater != row.default_updater; });
  reply.ask = !asked && !managers.empty();
  reply.handed = rows.handed.size();
  return reply;
}

std::expected<void, CommandError> store_updater_choices(Core& core, Updater general,
                                                        std::span<const AddonOverride> pairs) {
  const GameFlavor& flavor = selected_flavor(core);
  if (core.settings == nullptr) return command_failure(ErrorCode::WriteFailed);
  if (auto saved = save_choices(core, flavor, general, pairs); !saved) return saved;
  // The rows are worked out again from the settings just saved, because folding depends on the
  // effect of the new choices. With the program as general choice and A and B, the only rows, both
  // set to X, the second save stores X as general choice with no overrides. That also drops
  // overrides of add-ons that have no row. When the second save fails, its error is returned
  // although the first one went through.
  const UpdaterRows rows = updater_rows(core, addon_updater_settings(core, flavor));
  if (const std::optional<Updater> folded = folded_updater(rows.choices)) {
    return save_choices(core, flavor, *folded, {});
  }
  return {};
}

std::expected<AddonUpdatesReply, CommandError> choose_updater(Core& core, std::string_view who) {
  Updater general;
  if (who == kProgramUpdaterKey) {
    const UpdaterRows rows = updater_rows(core, addon_updater_settings(core, selected_flavor(core)));
    // Taking add-ons back from a manager is the take-over, which asks first.
    if (!rows.handed.empty()) return std::unexpected(CommandError::invalid_request());
  } else {
    const std::optional<ManagerKind> kind = manager_index(who);
    // A known key is not enough: the manager must also be detected at this moment.
    if (!kind || !detected(detected_managers(core, true), *kind)) {
      return std::unexpected(CommandError::invalid_request());
    }
    general.manager = kind;
  }
  // The empty list clears the choices of single add-ons, so the new general choice applies to all
  // of them.
  if (auto stored = store_updater_choices(core, general, {}); !stored) return std::unexpected(stored.error());
  return addon_updates_reply(core);
}

std::expected<AddonUpdatesReply, CommandError> set_addon_updater(Core& core, std::string_view addon,
                                                                 std::string_view who) {
  const std::optional<ManagerKind> kind = manager_index(who);
  if (!kind) return std::unexpected(CommandError::invalid_request());
  const AddonUpdaterSettings settings = addon_updater_settings(core, selected_flavor(core));
  const UpdaterRows rows = updater_rows(core, settings);
  const auto row = std::find_if(rows.choices.begin(), rows.choices.end(),
                                [addon](const UpdaterChoiceRow& r) { return r.key == addon; });
  // No row means no folder, no kept plan, no such chosen add-on, or none able for it.
  if (row == rows.choices.end() || !holds(row->able, *kind)) return std::unexpected(CommandError::invalid_request());
  std::vector<AddonOverride> pairs;
  for (const AddonOverride& entry : settings.overrides) {
    // Replaces the add-on's entry instead of adding a second one; the entries of the others and
    // the general choice are passed on as they were.
    if (entry.key != addon) pairs.push_back(entry);
  }
  pairs.push_back({std::string(addon), Updater{kind}});
  if (auto stored = store_updater_choices(core, settings.general, pairs); !stored) {
    return std::unexpected(stored.error());
  }
  return addon_updates_reply(core);
}

std::expected<AddonUpdatesReply, CommandError> dismiss_updater_question(Core& core) {
  // The reply is built after the flag is saved, so its `ask` is already false.
  if (core.settings == nullptr || !settings_set_addon_updates_asked(*core.settings))
    return command_failure(ErrorCode::WriteFailed);
  return addon_updates_reply(core);
}

std::expected<void, CommandError> open_manager(Core& core, std::string_view who) {
  const std::optional<ManagerKind> kind = manager_index(who);
  if (!kind) return std::unexpected(CommandError::invalid_request());
  for (const DetectedManager& manager : detected_managers(core, false)) {
    if (manager.kind != *kind) continue;
    // A manager found without a program to start ends the search and gets the same answer as one
    // not found. A program that exists but fails to launch answers LinkUnavailable instead.
    if (manager.program.empty()) break;
    if (!launch_manager(*core.programs, manager)) return command_failure(ErrorCode::LinkUnavailable);
    return {};
  }
  return std::unexpected(CommandError::invalid_request());
}

}  // namespace brenmar
