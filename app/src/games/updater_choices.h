// Who keeps the pack's add-ons up to date: the program or another add-on manager,
// for all add-ons (the general updater) or for single ones (overrides of the selected
// game), and the reply the page's updater question and Settings show.
//
//   updater_rows            of the selected game's kept plan, its chosen add-ons: the
//                           handed ones (updated by a manager) and the choice rows
//                           (those a detected manager can update)
//   addon_updates_reply     lists the managers afresh, then the reply
//   store_updater_choices   one save of the general updater and the overrides (with
//                           addonUpdatesAsked); then the fold: when every choice row
//                           has one updater and one of them differs from its default,
//                           a second save makes it the general updater
//   choose_updater, set_addon_updater, dismiss_updater_question, open_manager
//                           the works of addon_updates_choose, addon_set,
//                           addon_updates_dismiss and addon_updates_open
//
// None takes the install lock. Refused values answer "invalid_request"; a missing
// app-data folder or a failed save "write_failed" (a first save that succeeded stays).
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/command_error.h"
#include "install/install_inputs.h"
#include "managers/manager_kind.h"
#include "settings/settings.h"
#include "state/core.h"
#include "views/updater_records.h"

namespace brenmar {

struct HandedAddon {
  std::string key;
  ManagerKind manager;
  friend bool operator==(const HandedAddon&, const HandedAddon&) = default;
};

struct UpdaterChoiceRow {
  std::string key;
  Updater updater;                // who updates it now
  Updater default_updater;        // the general updater when it is able, else the program
  std::vector<ManagerKind> able;  // in detected order, never empty
  friend bool operator==(const UpdaterChoiceRow&, const UpdaterChoiceRow&) = default;
};

struct UpdaterRows {
  std::vector<HandedAddon> handed;        // in pack order
  std::vector<UpdaterChoiceRow> choices;  // in pack order
};

// Both lists are empty when the selected game has no folder or no kept plan.
UpdaterRows updater_rows(Core& core, const AddonUpdaterSettings& settings);

AddonUpdatesReply addon_updates_reply(Core& core);

std::expected<void, CommandError> store_updater_choices(Core& core, Updater general,
                                                        std::span<const AddonOverride> pairs);

std::expected<AddonUpdatesReply, CommandError> choose_updater(Core& core, std::string_view who);
std::expected<AddonUpdatesReply, CommandError> set_addon_updater(Core& core, std::string_view addon,
                                                                 std::string_view who);
std::expected<AddonUpdatesReply, CommandError> dismiss_updater_question(Core& core);
// "link_unavailable" when the program does not start.
std::expected<void, CommandError> open_manager(Core& core, std::string_view who);

}  // namespace brenmar
