/*
 * Builds the JSON objects for the application's replies, with the larger records nesting the
 * objects of the smaller ones. The member names are what the page reads and can differ from the
 * field names: protected_version goes out as "protected", checked_at as "checkedAt".
 */
#include "views/app_records.h"

namespace brenmar {

JsonValue reply_json(const Availability& availability) {
  return JsonValue(JsonObject{
      {"available", availability.available},
      {"message", reply_text(availability.message)},
  });
}

JsonValue reply_json(const AppInfo& info) {
  return JsonValue(JsonObject{
      {"name", reply_text(info.name)},
      {"version", reply_text(info.version)},
      {"environment", reply_text(info.environment)},
      {"environmentLabel", reply_text(info.environment_label)},
      {"verification", reply_json(info.verification)},
      {"identityHost", reply_text(info.identity_host)},
      {"catalogHost", reply_text(info.catalog_host)},
  });
}

JsonValue reply_json(const AppUpdateState& state) {
  return JsonValue(JsonObject{
      {"ready", reply_text(state.ready)},
      {"last", reply_text(state.last)},
      {"checkedAt", reply_int(state.checked_at)},
      {"protected", reply_text(state.protected_version)},
      {"updating", state.updating},
  });
}

// The app member has the same form as a separate AppUpdateState reply, because both come from the
// same overload.
JsonValue reply_json(const CheckForUpdatesReply& reply) {
  return JsonValue(JsonObject{
      {"app", reply_json(reply.app)},
      {"install", reply_json(reply.install)},
  });
}

}  // namespace brenmar
