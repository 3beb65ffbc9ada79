#include "commands/settings_commands.h"

#include <map>
#include <string>

#include "settings/settings_accessors.h"
#include "state/core.h"
#include "views/plain_replies.h"

namespace brenmar::commands {
namespace {

// The two switches: a missing app-data folder and a failed save both answer
// "internal", whatever the settings layer said.
template <typename Store>
CommandOutcome store_switch(const CommandCall& call, Store store) {
  auto on = bool_arg(call.args, call.name, "on");
  if (!on) return on.error();
  SettingsStore* settings = call.core->settings.get();
  if (settings == nullptr || !store(*settings, *on)) return CommandError::internal();
  return CommandOutcome::reply_null();
}

}  // namespace

CommandOutcome beta_set(const CommandCall& call) {
  return store_switch(call, settings_set_beta);
}

CommandOutcome auto_update_set(const CommandCall& call) {
  return store_switch(call, settings_set_auto_update);
}

CommandOutcome sections_open(const CommandCall& call) {
  std::map<std::string, bool> sections;
  if (const SettingsStore* settings = call.core->settings.get()) {
    for (const SectionOpen& entry : settings_open_sections(*settings)) sections.emplace(entry.name, entry.open);
  }
  return CommandOutcome::reply(sections_reply(sections));
}

CommandOutcome section_remember(const CommandCall& call) {
  auto section = text_arg(call.args, call.name, "section");
  if (!section) return section.error();
  auto open = bool_arg(call.args, call.name, "open");
  if (!open) return open.error();
  SettingsStore* settings = call.core->settings.get();
  if (settings == nullptr) return CommandError::internal();
  // A refused name and a failed save are one answer: the page made a request this
  // app does not keep.
  if (!settings_set_section_open(*settings, *section, *open)) return CommandError::invalid_request();
  return CommandOutcome::reply_null();
}

}  // namespace brenmar::commands
