#include "views/install_records.h"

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

JsonValue reply_json(const AddonRow& row) {
  return JsonValue(JsonObject{
      {"key", reply_text(row.key)},
      {"name", reply_text(row.name)},
      {"profile", row.profile},
      {"interface", row.interface},
      {"selected", row.selected},
      {"new", row.is_new},
      {"status", JsonValue(addon_status_word(row.status))},
      {"distributionOff", row.distribution_off},
      {"installedVersion", reply_text(row.installed_version)},
      {"latestVersion", reply_text(row.latest_version)},
      {"beta", row.beta},
      {"hasPage", row.has_page},
      {"onDisk", row.on_disk},
      {"failure", reply_optional(row.failure)},
      {"profileWarning", reply_text(row.profile_warning)},
      {"updatedBy", reply_text(row.updated_by)},
      {"able", reply_texts(row.able)},
  });
}

JsonValue reply_json(const PackView& pack) {
  return JsonValue(JsonObject{
      {"id", reply_text(pack.id)},
      {"savedAt", reply_int(pack.saved_at)},
      {"addons", reply_list(pack.addons)},
  });
}

JsonValue reply_json(const InstallView& view) {
  return JsonValue(JsonObject{
      {"game", reply_text(view.game)},
      {"state", JsonValue(install_state_word(view.state))},
      {"pack", reply_optional(view.pack)},
      {"installedAt", reply_int(view.installed_at)},
      {"updater", reply_optional(view.updater)},
      {"updaters", reply_list(view.updaters)},
      {"progress", reply_optional(view.progress)},
      {"release", reply_optional(view.release)},
      {"checkedAt", reply_int(view.checked_at)},
      {"drive", reply_text(view.drive)},
      {"automatic", view.automatic},
      {"brenmar", JsonValue(own_addon_word(view.brenmar))},
      {"brenmarVersion", reply_count(view.brenmar_version)},
      {"brenmarBuild", reply_count(view.brenmar_build)},
      {"toLoad", reply_text(view.to_load)},
      {"apply", view.apply},
      {"gameOpen", view.game_open},
      {"unchecked", view.unchecked},
      {"setup", view.setup},
      {"newSetup", view.new_setup},
  });
}

std::string install_view_to_json(const InstallView& view) {
  return write_reply(view);
}

std::string install_progress_to_json(const std::optional<InstallProgress>& progress) {
  return write_reply(progress);
}

}  // namespace brenmar
