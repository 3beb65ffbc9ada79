/*
 * Runs the install tab's commands and answers most of them with the tab's whole view, so the page
 * gets the new state together with the result. Handlers that start an install go through
 * run_outcome, which adds follow-up work to a successful answer. Those that only read or change
 * the view use view_outcome directly. Opening a page or folder answers null, and icons and
 * progress have replies of their own.
 */
#include "commands/install_commands.h"

#include <expected>
#include <optional>
#include <utility>

#include "games/take_over.h"
#include "install/install_one.h"
#include "install/install_run.h"
#include "install/install_tab.h"
#include "json/json_value.h"
#include "state/core.h"
#include "views/install_records.h"
#include "views/install_view.h"

namespace brenmar::commands {
namespace {

// An error returns before the lock is taken. Otherwise the view is moved into the shared text
// holder, and the temporary guard lives to the end of the return statement, so the lock covers the
// making of the text.
CommandOutcome view_outcome(Core& core, std::expected<InstallView, CommandError> view) {
  if (!view.has_value()) return view.error();
  return CommandOutcome::reply_text(core.install_view_texts.lock()->text_of(std::move(*view)));
}

// The answer of a run: the Pack.lua it started from is forgotten only once the answer
// is handed over, so a stop before that leaves the setup question to the next run.
CommandOutcome run_outcome(const CommandCall& call, std::expected<InstallView, CommandError> view) {
  CommandOutcome outcome = view_outcome(*call.core, std::move(view));
  // A failed run attaches no work, so its setups are not forgotten and the next run can still use
  // them.
  if (outcome.kind() == CommandOutcome::Kind::Reply) {
    // The lambda copies the core handle and does not capture call, because it runs later, when the
    // reference to call may no longer be valid. The copy also keeps the core alive until then.
    outcome.run_after_answer([core = call.core] { forget_answered_setups(*core); });
  }
  return outcome;
}

}  // namespace

CommandOutcome install_all(const CommandCall& call) {
  return run_outcome(call, install_all_addons(*call.core));
}

CommandOutcome install_one(const CommandCall& call) {
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon.has_value()) return addon.error();
  return run_outcome(call, install_one_addon(*call.core, *addon));
}

CommandOutcome install_state(const CommandCall& call) {
  auto rescan = bool_arg(call.args, call.name, "rescan");
  if (!rescan.has_value()) return rescan.error();
  return view_outcome(*call.core, read_install_state(*call.core, *rescan));
}

CommandOutcome install_icons(const CommandCall& call) {
  JsonObject members;
  // Keys and icons are moved out of the temporary result into the object, one member each and in
  // the order they come. With no icons the reply is an object without members, not null.
  for (auto& [key, icon] : addon_icons(*call.core)) members.push_back({std::move(key), JsonValue(std::move(icon))});
  return CommandOutcome::reply(JsonValue(std::move(members)));
}

CommandOutcome install_resume(const CommandCall& call) {
  return run_outcome(call, resume_install(*call.core));
}

CommandOutcome install_refresh(const CommandCall& call) {
  return view_outcome(*call.core, refresh_install_view(*call.core, true));
}

CommandOutcome install_progress(const CommandCall& call) {
  // The slot is copied once, so all the numbers in one answer belong to the same moment even while
  // an install goes on updating it.
  const std::optional<InstallProgressState> slot = call.core->progress_slot.copy();
  std::optional<InstallProgress> progress;
  // Without a running install the slot is empty, and the empty progress is still passed to the
  // writer, which decides how that looks to the page. The percentage comes from the byte counts,
  // not from done and total.
  if (slot.has_value()) {
    progress =
        InstallProgress{slot->done, slot->total, slot->key, progress_percent(slot->bytes_done, slot->bytes_total)};
  }
  return CommandOutcome::reply_text(install_progress_to_json(progress));
}

CommandOutcome install_try_again(const CommandCall& call) {
  // The qualifier picks the function of the enclosing namespace, which has the same name as this
  // handler.
  return run_outcome(call, brenmar::install_try_again(*call.core));
}

CommandOutcome install_uninstall(const CommandCall& call) {
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon.has_value()) return addon.error();
  // Removing an add-on is not an install run, so it answers with the view alone and leaves
  // remembered setups untouched.
  return view_outcome(*call.core, uninstall_addon(*call.core, *addon));
}

CommandOutcome install_open_page(const CommandCall& call) {
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon.has_value()) return addon.error();
  return null_or_error(open_addon_page(*call.core, *addon));
}

CommandOutcome install_open_folder(const CommandCall& call) {
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon.has_value()) return addon.error();
  return null_or_error(open_addon_folder(*call.core, *addon));
}

CommandOutcome install_use_brenmar(const CommandCall& call) {
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon.has_value()) return addon.error();
  // This counts as a run like install_one, so a successful answer also forgets the answered
  // setups.
  return run_outcome(call, install_pack_copy(*call.core, *addon));
}

CommandOutcome install_select_addon(const CommandCall& call) {
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon.has_value()) return addon.error();
  auto selected = bool_arg(call.args, call.name, "selected");
  if (!selected.has_value()) return selected.error();
  // Answers with the full view after the change, so the page does not have to ask for the state
  // again.
  return view_outcome(*call.core, select_addon(*call.core, *addon, *selected));
}

}  // namespace brenmar::commands
