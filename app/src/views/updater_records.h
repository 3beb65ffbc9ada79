// The reply records of the add-on updater commands: addon_updates_state and its
// siblings, addon_takeover_plan and addon_take_over.
//
// Plain values; reply_json gives each one's JSON value with its members in the order
// the page reads them, and write_reply (views/reply_json.h) its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "views/install_records.h"
#include "views/reply_json.h"

namespace brenmar {

// One add-on manager found on this computer.
struct UpdaterOption {
  std::string id;
  std::string name;
  std::optional<std::string> icon;  // "data:image/x-icon;base64,..." of its program
  friend bool operator==(const UpdaterOption&, const UpdaterOption&) = default;
};

struct AddonUpdatesReply {
  std::vector<UpdaterOption> options;
  std::string chosen = "brenmar";  // "brenmar" (the program) or a manager id
  bool mixed = false;              // per-add-on choices differ from the general one
  bool ask = false;                // the page asks who keeps the add-ons updated
  std::uint64_t handed = 0;        // add-ons of the pack updated by other managers
  friend bool operator==(const AddonUpdatesReply&, const AddonUpdatesReply&) = default;
};

// The preview of a take-over.
struct TakeoverPlan {
  std::uint64_t count = 0;
  std::uint64_t current = 0;        // already at the setup's version, kept as they are
  std::uint64_t replaced = 0;       // replaced by the setup's version after a backup
  std::vector<std::string> by;      // display names of the managers that still list them
  std::optional<std::string> name;  // the add-on, when the plan concerns one
  friend bool operator==(const TakeoverPlan&, const TakeoverPlan&) = default;
};

struct TakeOverFailure {
  std::string name;
  AddonStatus status = AddonStatus::NotManaged;
  std::optional<AddonFailure> failure;
  friend bool operator==(const TakeOverFailure&, const TakeOverFailure&) = default;
};

struct TakeOverReply {
  std::uint64_t done = 0;
  std::vector<TakeOverFailure> failed;
  InstallView install;
  friend bool operator==(const TakeOverReply&, const TakeOverReply&) = default;
};

JsonValue reply_json(const UpdaterOption& option);
JsonValue reply_json(const AddonUpdatesReply& reply);
JsonValue reply_json(const TakeoverPlan& plan);
JsonValue reply_json(const TakeOverFailure& failure);
JsonValue reply_json(const TakeOverReply& reply);

}  // namespace brenmar
