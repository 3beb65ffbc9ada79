// The reply records of the Install tab: InstallView and the records inside it, and the
// InstallProgress reply of install_progress.
//
// Plain values, filled by the view builders (views/install_view.h) and the install
// commands; reply_json gives each one's JSON value with its members in the order the
// page reads them, and write_reply (views/reply_json.h) its text. Times are
// milliseconds since 1970 UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "views/reply_json.h"
#include "views/status_words.h"

namespace brenmar {

// Why the last write of an add-on failed.
struct AddonFailure {
  std::string cause;      // "in_use", "denied", "disk_full", "read_only", "missing", "link", "unknown"
  std::int32_t code = 0;  // the system's error number
  bool kept = false;      // the previous files were left in place
  friend bool operator==(const AddonFailure&, const AddonFailure&) = default;
};

// Another add-on manager.
struct UpdaterInfo {
  std::string id;    // "curseforge", "wago", "wowup", "wowup_cf"
  std::string name;  // "CurseForge", "Wago", "WowUp", "WowUp-CF"
  std::string site;  // "Wago" or "CurseForge"
  bool confirmed = false;
  friend bool operator==(const UpdaterInfo&, const UpdaterInfo&) = default;
};

struct InstallProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string key;                      // "brenmarui" while the maker's own add-ons are written
  std::optional<std::uint8_t> percent;  // 0 to 100; none while the size is unknown
  friend bool operator==(const InstallProgress&, const InstallProgress&) = default;
};

struct Release {
  std::int64_t number = 0;
  std::optional<std::int64_t> published_at;
  friend bool operator==(const Release&, const Release&) = default;
};

// One add-on of the Install tab.
struct AddonRow {
  std::string key;  // "removed:<project>" for an add-on that leaves the setup
  std::string name;
  bool profile = false;
  bool interface = false;
  bool selected = false;
  bool is_new = false;  // member "new"
  AddonStatus status = AddonStatus::NotManaged;
  bool distribution_off = false;
  std::optional<std::string> installed_version;
  std::optional<std::string> latest_version;
  bool beta = false;
  bool has_page = false;
  bool on_disk = false;
  std::optional<AddonFailure> failure;
  std::optional<std::string> profile_warning;
  std::optional<std::string> updated_by;
  std::vector<std::string> able;  // ids of the managers that can update it
  friend bool operator==(const AddonRow&, const AddonRow&) = default;
};

struct PackView {
  std::string id;
  std::optional<std::int64_t> saved_at;
  std::vector<AddonRow> addons;
  friend bool operator==(const PackView&, const PackView&) = default;
};

struct InstallView {
  std::string game;  // flavor key
  InstallState state = InstallState::NotFound;
  std::optional<PackView> pack;
  std::optional<std::int64_t> installed_at;
  std::optional<UpdaterInfo> updater;
  std::vector<UpdaterInfo> updaters;
  std::optional<InstallProgress> progress;
  std::optional<Release> release;
  std::optional<std::int64_t> checked_at;
  std::optional<std::string> drive;
  bool automatic = false;
  OwnAddonWord brenmar = OwnAddonWord::Installed;
  std::optional<std::uint64_t> brenmar_version;
  std::optional<std::uint64_t> brenmar_build;
  std::optional<std::string> to_load;  // "reload" or "restart"
  bool apply = false;
  bool game_open = false;
  bool unchecked = false;
  bool setup = false;
  bool new_setup = false;
  bool record_kept_aside = false;
  friend bool operator==(const InstallView&, const InstallView&) = default;
};

JsonValue reply_json(const AddonFailure& failure);
JsonValue reply_json(const UpdaterInfo& updater);
JsonValue reply_json(const InstallProgress& progress);
JsonValue reply_json(const Release& release);
JsonValue reply_json(const AddonRow& row);
JsonValue reply_json(const PackView& pack);
JsonValue reply_json(const InstallView& view);

// The reply texts under the names the command layer knows them by.
std::string install_view_to_json(const InstallView& view);

// install_view_to_json of each view given, the last one's text kept: a view equal to
// the last one is not written again. Not safe to share between threads.
class InstallViewTexts {
 public:
  std::string text_of(InstallView view);

 private:
  std::optional<InstallView> last_;
  std::string text_;
};
std::string install_progress_to_json(const std::optional<InstallProgress>& progress);

}  // namespace brenmar
