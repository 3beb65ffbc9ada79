// The reply records of the Creator tab: creator_local and creator_state (CreatorReply),
// creator_save_pack (SavePackReply) and creator_publish (PublishReply), with the change
// summaries and marked rows inside them.
//
// Plain values, filled by the creator views (views/creator_views.h) and the change
// summaries (views/capture_changes.h); reply_json gives each one's JSON value with its
// members in the order the page reads them, and write_reply (views/reply_json.h) its
// text. Times are milliseconds since 1970 UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "views/install_records.h"
#include "views/reply_json.h"

namespace brenmar {

// A cooldown layout's class, specialization and name.
struct SpecializationSetup {
  std::string class_token;                      // member "class"
  std::optional<std::uint64_t> specialization;  // member "spec"
  std::string name;
  friend bool operator==(const SpecializationSetup&, const SpecializationSetup&) = default;
};

struct AddonRef {
  std::string key;
  std::string name;
  friend bool operator==(const AddonRef&, const AddonRef&) = default;
};

// What one pack changes against another.
struct CaptureChanges {
  bool first = false;  // nothing to compare with
  std::vector<std::string> addons_added;
  std::vector<std::string> addons_removed;
  bool profile = false;
  bool edit_mode = false;
  bool modules = false;
  std::vector<SpecializationSetup> cooldowns_added;
  std::vector<SpecializationSetup> cooldowns_changed;
  std::vector<SpecializationSetup> cooldowns_removed;
  std::vector<std::string> addons_latest;  // now with a CurseForge project, before by hand
  std::vector<std::string> manual;         // installed by hand, less the excluded names
  friend bool operator==(const CaptureChanges&, const CaptureChanges&) = default;
};

enum class EntryMark { New, Updated, Removed };  // "new", "updated", "removed"
std::string_view entry_mark_word(EntryMark mark);

// One marked row of a pack's content.
struct CaptureEntry {
  std::string name;
  std::optional<SpecializationSetup> setup;  // cooldown-layout rows
  std::optional<EntryMark> mark;             // none when unchanged
  std::string key;                           // group id, profile id, or empty
  std::optional<std::string> owner;
  std::optional<std::string> addon;
  bool manual = false;
  bool interface = false;
  bool pasted = false;
  std::optional<std::string> resolution;  // "1440p", "1080p", "ultrawide"
  std::optional<std::string> detail;      // the modules row's detail
  friend bool operator==(const CaptureEntry&, const CaptureEntry&) = default;
};

struct CaptureContent {
  std::vector<CaptureEntry> addons;
  std::vector<CaptureEntry> cooldowns;
  std::vector<CaptureEntry> profiles;
  std::vector<CaptureEntry> edit_mode;
  std::vector<CaptureEntry> modules;
  friend bool operator==(const CaptureContent&, const CaptureContent&) = default;
};

// One game account's capture.
struct Capture {
  std::string character;
  std::string realm;
  std::int64_t captured_at = 0;
  CaptureChanges changes;
  std::optional<CaptureContent> content;
  std::vector<AddonRef> unidentified;
  std::vector<AddonRef> conflicts;
  friend bool operator==(const Capture&, const Capture&) = default;
};

struct PublishState {
  std::optional<std::int64_t> saved_at;
  std::optional<CaptureContent> content;
  std::optional<Release> newest;
  std::int64_t next = 0;  // 0 while unreachable
  std::optional<CaptureChanges> changes;
  std::optional<Release> stable;
  std::optional<Release> beta;
  std::vector<Release> earlier;
  bool unreachable = false;
  friend bool operator==(const PublishState&, const PublishState&) = default;
};

struct CreatorReply {
  bool found = false;
  std::optional<std::int64_t> saved_at;
  std::vector<Capture> captures;
  bool unchecked = false;
  std::optional<PublishState> publish;
  bool pending = false;
  friend bool operator==(const CreatorReply&, const CreatorReply&) = default;
};

struct SavePackReply {
  std::optional<std::int64_t> saved_at;
  CaptureChanges changes;
  friend bool operator==(const SavePackReply&, const SavePackReply&) = default;
};

struct PublishReply {
  std::int64_t number = 0;
  std::int64_t published_at = 0;
  CaptureChanges changes;
  friend bool operator==(const PublishReply&, const PublishReply&) = default;
};

JsonValue reply_json(const SpecializationSetup& setup);
JsonValue reply_json(const AddonRef& ref);
JsonValue reply_json(const CaptureChanges& changes);
JsonValue reply_json(const CaptureEntry& entry);
JsonValue reply_json(const CaptureContent& content);
JsonValue reply_json(const Capture& capture);
JsonValue reply_json(const PublishState& state);
JsonValue reply_json(const CreatorReply& reply);
JsonValue reply_json(const SavePackReply& reply);
JsonValue reply_json(const PublishReply& reply);

}  // namespace brenmar
