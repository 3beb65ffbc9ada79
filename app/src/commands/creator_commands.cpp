/*
 * Turns the page's creator calls into calls on the capture, publishing and link functions, and
 * their results into outcomes. Arguments are read one at a time and the first bad one ends the
 * call with its own error. The access check on the session follows, and the work then runs against
 * the game selected at that moment. Work with a result answers with a record, work without one
 * goes through null_or_error, and a publish or channel change also refreshes the install plan
 * before answering.
 */
#include "commands/creator_commands.h"

#include "creator/creator_access.h"
#include "creator/creator_edits.h"
#include "creator/creator_links.h"
#include "creator/creator_publishing.h"
#include "creator/creator_view.h"
#include "install/install_inputs.h"
#include "install/install_plan_refresh.h"
#include "pack/text_rules.h"
#include "state/core.h"
#include "text/unicode_text.h"
#include "views/creator_records.h"

namespace brenmar::commands {

// Every handler extracts its arguments first, then checks the role, and only
// then starts the work: a refused call changes nothing and sends nothing.

namespace {

// Pairs the selected flavor with its game folder. The result holds the flavor's address rather
// than a copy, and it is built anew for each call, so a change of selection takes effect with the
// next command.
CreatorGame selected_creator_game(Core& core) {
  const GameFlavor& flavor = selected_flavor(core);
  return {&flavor, game_folder_of(core, flavor)};
}

// The plan follows a publish or a channel change; its own outcome is not the
// answer.
void refresh_plan_after_publishing(Core& core) {
  (void)refresh_plan(core, true);
}

}  // namespace

// There are no arguments to extract, so the access check comes first. It yields a value only when
// the call is refused, and that value becomes the outcome as it is.
CommandOutcome creator_local(const CommandCall& call) {
  if (auto refused = creator_access_refusal(call.core->session)) return *refused;
  return CommandOutcome::reply(reply_json(build_creator_local_reply(*call.core, selected_creator_game(*call.core))));
}

CommandOutcome creator_state(const CommandCall& call) {
  if (auto refused = creator_access_refusal(call.core->session)) return *refused;
  return CommandOutcome::reply(reply_json(build_creator_state_reply(*call.core, selected_creator_game(*call.core))));
}

// The capture number comes from the page and is passed on with the work, here and in the other
// handlers that change a capture, so the called function knows which capture the page meant.
CommandOutcome creator_save_pack(const CommandCall& call) {
  auto capture = u64_arg(call.args, call.name, "capture");
  if (!capture) return capture.error();
  if (auto refused = creator_access_refusal(call.core->session)) return *refused;
  auto saved = save_capture_pack(*call.core, selected_creator_game(*call.core), *capture);
  if (!saved) return saved.error();
  return CommandOutcome::reply(reply_json(*saved));
}

CommandOutcome creator_interface(const CommandCall& call) {
  auto capture = u64_arg(call.args, call.name, "capture");
  if (!capture) return capture.error();
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon) return addon.error();
  auto on = bool_arg(call.args, call.name, "on");
  if (!on) return on.error();
  if (auto refused = creator_access_refusal(call.core->session)) return *refused;
  // All three arguments have been extracted by now, so dereferencing them is valid. The change has
  // no reply value, so success answers null.
  return null_or_error(set_addon_interface(*call.core, selected_creator_game(*call.core), *capture, *addon, *on));
}

CommandOutcome creator_profile_paste(const CommandCall& call) {
  auto capture = u64_arg(call.args, call.name, "capture");
  if (!capture) return capture.error();
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon) return addon.error();
  // Two layers are at work here: the outer result fails when the argument cannot be extracted,
  // while the inner optional is empty when there is no text. Only the outer failure ends the call.
  auto replacing = optional_text_arg(call.args, call.name, "replacing");
  if (!replacing) return replacing.error();
  auto name = text_arg(call.args, call.name, "name");
  if (!name) return name.error();
  auto import = text_arg(call.args, call.name, "import");
  if (!import) return import.error();
  auto resolution = optional_text_arg(call.args, call.name, "resolution");
  if (!resolution) return resolution.error();
  if (auto refused = creator_access_refusal(call.core->session)) return *refused;

  // The name and the import text lose surrounding Unicode white space, while the add-on and the
  // replaced profile are passed on exactly as sent. A name of spaces alone therefore arrives as an
  // empty text. The resolution starts empty and is filled in below only when one was given.
  ProfilePaste paste{std::move(*addon), std::move(*replacing), std::string(trim_unicode_space(*name)),
                     std::string(trim_unicode_space(*import)), std::nullopt};
  if (resolution->has_value()) {
    paste.resolution = resolution_name(**resolution);
    // A resolution that was sent but is not a known one is refused instead of being treated as
    // absent. This comes after the access check, so a caller without access gets the access
    // refusal first.
    if (!paste.resolution.has_value()) return CommandError::invalid_request();
  }
  return null_or_error(paste_capture_profile(*call.core, selected_creator_game(*call.core), *capture, paste));
}

CommandOutcome creator_profile_remove(const CommandCall& call) {
  auto capture = u64_arg(call.args, call.name, "capture");
  if (!capture) return capture.error();
  auto profile = text_arg(call.args, call.name, "profile");
  if (!profile) return profile.error();
  if (auto refused = creator_access_refusal(call.core->session)) return *refused;
  return null_or_error(remove_capture_profile(*call.core, selected_creator_game(*call.core), *capture, *profile));
}

CommandOutcome creator_publish(const CommandCall& call) {
  auto number = i64_arg(call.args, call.name, "number");
  if (!number) return number.error();
  if (auto refused = creator_access_refusal(call.core->session)) return *refused;
  Core& core = *call.core;
  const GameFlavor& flavor = selected_flavor(core);
  // Only the flavor and its titles are needed; the folder names the changed
  // add-ons.
  auto published = publish_saved_pack(core, {&flavor, game_folder_of(core, flavor)}, *number);
  // A failed publish returns before the refresh, so the plan is rebuilt only after a publish that
  // succeeded.
  if (!published) return published.error();
  refresh_plan_after_publishing(core);
  // The time is read while the reply is built, after the plan refresh, so it is not the moment the
  // publish itself finished. The list of changes is moved out, so published must not be read for
  // it afterwards.
  return CommandOutcome::reply(
      reply_json(PublishReply{published->number, creator_now_ms(core), std::move(published->changes)}));
}

CommandOutcome creator_make_stable(const CommandCall& call) {
  auto release = i64_arg(call.args, call.name, "release");
  if (!release) return release.error();
  if (auto refused = creator_access_refusal(call.core->session)) return *refused;
  Core& core = *call.core;
  // Takes only the flavor, unlike the other changes here, because no game folder is needed to move
  // a release.
  auto moved = make_release_stable(core, selected_flavor(core), *release);
  if (!moved) return moved.error();
  refresh_plan_after_publishing(core);
  return CommandOutcome::reply_null();
}

CommandOutcome creator_link(const CommandCall& call) {
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon) return addon.error();
  auto link = text_arg(call.args, call.name, "link");
  if (!link) return link.error();
  if (auto refused = creator_access_refusal(call.core->session)) return *refused;
  return null_or_error(link_capture_addon(*call.core, selected_creator_game(*call.core), *addon, *link));
}

CommandOutcome creator_conflict(const CommandCall& call) {
  auto addon = text_arg(call.args, call.name, "addon");
  if (!addon) return addon.error();
  // The argument names are part of the contract with the page and are matched as written here, so
  // keepLink keeps its camel case although the variable does not.
  auto keep_link = bool_arg(call.args, call.name, "keepLink");
  if (!keep_link) return keep_link.error();
  if (auto refused = creator_access_refusal(call.core->session)) return *refused;
  return null_or_error(settle_link_conflict(*call.core, selected_creator_game(*call.core), *addon, *keep_link));
}

}  // namespace brenmar::commands
