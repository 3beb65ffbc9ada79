#include "views/install_records.h"

#include <utility>

namespace brenmar {

JsonValue reply_json(const AddonFailure& failure) {
  return JsonValue(JsonObject{
      {"cause", reply_text(failure.cause)},
      {"code", reply_int(failure.code)},
      {"kept", failure.kept},
  });
}

JsonValue reply_json(const UpdaterInfo& updater) {
  return JsonValue(JsonObject{
      {"id", reply_text(updater.id)},
      {"name", reply_text(updater.name)},
      {"site", reply_text(updater.site)},
      {"confirmed", updater.confirmed},
  });
}

JsonValue reply_json(const InstallProgress& progress) {
  return JsonValue(JsonObject{
      {"done", reply_count(progress.done)},
      {"total", reply_count(progress.total)},
      {"key", reply_text(progress.key)},
      {"percent", progress.percent ? reply_count(*progress.percent) : JsonValue(nullptr)},
  });
}

JsonValue reply_json(const Release& release) {
  return JsonValue(JsonObject{
      {"number", reply_int(release.number)},
      {"publishedAt", reply_int(release.published_at)},
  });
}

// The larger records are built member by member: a braced JsonObject would copy each
// member, and so every row again at each level above it, out of its initializer list.
JsonValue reply_json(const AddonRow& row) {
  JsonObject members;
  members.reserve(17);
  members.push_back({"key", reply_text(row.key)});
  members.push_back({"name", reply_text(row.name)});
  members.push_back({"profile", row.profile});
  members.push_back({"interface", row.interface});
  members.push_back({"selected", row.selected});
  members.push_back({"new", row.is_new});
  members.push_back({"status", JsonValue(addon_status_word(row.status))});
  members.push_back({"distributionOff", row.distribution_off});
  members.push_back({"installedVersion", reply_text(row.installed_version)});
  members.push_back({"latestVersion", reply_text(row.latest_version)});
  members.push_back({"beta", row.beta});
  members.push_back({"hasPage", row.has_page});
  members.push_back({"onDisk", row.on_disk});
  members.push_back({"failure", reply_optional(row.failure)});
  members.push_back({"profileWarning", reply_text(row.profile_warning)});
  members.push_back({"updatedBy", reply_text(row.updated_by)});
  members.push_back({"able", reply_texts(row.able)});
  return JsonValue(std::move(members));
}

JsonValue reply_json(const PackView& pack) {
  JsonObject members;
  members.reserve(3);
  members.push_back({"id", reply_text(pack.id)});
  members.push_back({"savedAt", reply_int(pack.saved_at)});
  members.push_back({"addons", reply_list(pack.addons)});
  return JsonValue(std::move(members));
}

JsonValue reply_json(const InstallView& view) {
  JsonObject members;
  members.reserve(20);
  members.push_back({"game", reply_text(view.game)});
  members.push_back({"state", JsonValue(install_state_word(view.state))});
  members.push_back({"pack", reply_optional(view.pack)});
  members.push_back({"installedAt", reply_int(view.installed_at)});
  members.push_back({"updater", reply_optional(view.updater)});
  members.push_back({"updaters", reply_list(view.updaters)});
  members.push_back({"progress", reply_optional(view.progress)});
  members.push_back({"release", reply_optional(view.release)});
  members.push_back({"checkedAt", reply_int(view.checked_at)});
  members.push_back({"drive", reply_text(view.drive)});
  members.push_back({"automatic", view.automatic});
  members.push_back({"brenmar", JsonValue(own_addon_word(view.brenmar))});
  members.push_back({"brenmarVersion", reply_count(view.brenmar_version)});
  members.push_back({"brenmarBuild", reply_count(view.brenmar_build)});
  members.push_back({"toLoad", reply_text(view.to_load)});
  members.push_back({"apply", view.apply});
  members.push_back({"gameOpen", view.game_open});
  members.push_back({"unchecked", view.unchecked});
  members.push_back({"setup", view.setup});
  members.push_back({"newSetup", view.new_setup});
  return JsonValue(std::move(members));
}

std::string install_view_to_json(const InstallView& view) {
  return write_reply(view);
}

std::string install_progress_to_json(const std::optional<InstallProgress>& progress) {
  return write_reply(progress);
}

}  // namespace brenmar
