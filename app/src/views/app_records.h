// The reply records of the application itself: AppInfo (app_info), AppUpdateState
// (app_update_state) and CheckForUpdatesReply (check_for_updates).
//
// Plain values; reply_json gives each one's JSON value with its members in the order
// the page reads them, and write_reply (views/reply_json.h) its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/json_value.h"
#include "views/install_records.h"
#include "views/reply_json.h"

namespace brenmar {

// Whether signatures can be verified.
struct Availability {
  bool available = false;
  std::string message;
  friend bool operator==(const Availability&, const Availability&) = default;
};

struct AppInfo {
  std::string name;  // "Brenmar UI"
  std::string version;
  std::string environment;                       // "production"
  std::optional<std::string> environment_label;  // none in production
  Availability verification;
  std::string identity_host;
  std::optional<std::string> catalog_host;
  friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

struct AppUpdateState {
  std::optional<std::string> ready;  // version of a downloaded, verified update
  std::optional<std::string> last;   // outcome word of the last pass
  std::optional<std::int64_t> checked_at;
  std::optional<std::string> protected_version;  // member "protected"
  bool updating = false;
  friend bool operator==(const AppUpdateState&, const AppUpdateState&) = default;
};

struct CheckForUpdatesReply {
  AppUpdateState app;
  InstallView install;
  friend bool operator==(const CheckForUpdatesReply&, const CheckForUpdatesReply&) = default;
};

JsonValue reply_json(const Availability& availability);
JsonValue reply_json(const AppInfo& info);
JsonValue reply_json(const AppUpdateState& state);
JsonValue reply_json(const CheckForUpdatesReply& reply);

}  // namespace brenmar
