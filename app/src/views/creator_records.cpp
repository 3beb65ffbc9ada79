/*
 * Turns the Creator tab's records into JSON trees, one overload per record. A reply such as
 * CreatorReply is converted from the outside in: its lists and optional parts go through
 * reply_list and reply_optional, down to marked rows, change summaries and text. Releases inside a
 * publishing state use the Release overload of the install records, so a change to that record's
 * members shows up here too. The functions keep no state and can be called in any order.
 */
#include "views/creator_records.h"

namespace brenmar {

// The switch has no default, so a compiler can warn when a new mark is added without a word. The
// return after it covers a value outside the enumeration, which reads as "new".
std::string_view entry_mark_word(EntryMark mark) {
  switch (mark) {
    case EntryMark::New:
      return "new";
    case EntryMark::Updated:
      return "updated";
    case EntryMark::Removed:
      return "removed";
  }
  return "new";
}

// The keys are part of the contract with the page and differ from the field names: class_token is
// written as "class", which C++ reserves as a keyword. Renaming a field must leave its key alone.
JsonValue reply_json(const SpecializationSetup& setup) {
  return JsonValue(JsonObject{
      {"class", reply_text(setup.class_token)},
      {"spec", reply_count(setup.specialization)},
      {"name", reply_text(setup.name)},
  });
}

JsonValue reply_json(const AddonRef& ref) {
  return JsonValue(JsonObject{
      {"key", reply_text(ref.key)},
      {"name", reply_text(ref.name)},
  });
}

// Add-on lists hold plain titles and go through reply_texts; cooldown lists hold records, so
// reply_list converts each element with the SpecializationSetup overload. A list with nothing in
// it still has its member.
JsonValue reply_json(const CaptureChanges& changes) {
  return JsonValue(JsonObject{
      {"first", changes.first},
      {"addonsAdded", reply_texts(changes.addons_added)},
      {"addonsRemoved", reply_texts(changes.addons_removed)},
      {"profile", changes.profile},
      {"editMode", changes.edit_mode},
      {"modules", changes.modules},
      {"cooldownsAdded", reply_list(changes.cooldowns_added)},
      {"cooldownsChanged", reply_list(changes.cooldowns_changed)},
      {"cooldownsRemoved", reply_list(changes.cooldowns_removed)},
      {"addonsLatest", reply_texts(changes.addons_latest)},
      {"manual", reply_texts(changes.manual)},
  });
}

// The member "mark" is present even for an unchanged row: EntryMark::Updated gives "updated", no
// mark gives null. Both branches are wrapped in JsonValue because the conditional needs one common
// type.
JsonValue reply_json(const CaptureEntry& entry) {
  return JsonValue(JsonObject{
      {"name", reply_text(entry.name)},
      {"setup", reply_optional(entry.setup)},
      {"mark", entry.mark ? JsonValue(entry_mark_word(*entry.mark)) : JsonValue(nullptr)},
      {"key", reply_text(entry.key)},
      {"owner", reply_text(entry.owner)},
      {"addon", reply_text(entry.addon)},
      {"manual", entry.manual},
      {"interface", entry.interface},
      {"pasted", entry.pasted},
      {"resolution", reply_text(entry.resolution)},
      {"detail", reply_text(entry.detail)},
  });
}

JsonValue reply_json(const CaptureContent& content) {
  return JsonValue(JsonObject{
      {"addons", reply_list(content.addons)},
      {"cooldowns", reply_list(content.cooldowns)},
      {"profiles", reply_list(content.profiles)},
      {"editMode", reply_list(content.edit_mode)},
      {"modules", reply_list(content.modules)},
  });
}

// `changes` is a plain member and is written for each capture, while `content` is optional:
// capture_rows leaves it unset when the capture has no pack or the comparison is not known. The
// two add-on lists carry the folder as "key" and its title as "name".
JsonValue reply_json(const Capture& capture) {
  return JsonValue(JsonObject{
      {"character", reply_text(capture.character)},
      {"realm", reply_text(capture.realm)},
      {"capturedAt", reply_int(capture.captured_at)},
      {"changes", reply_json(capture.changes)},
      {"content", reply_optional(capture.content)},
      {"unidentified", reply_list(capture.unidentified)},
      {"conflicts", reply_list(capture.conflicts)},
  });
}

// `next` is a plain number, so an unreachable service is told by "unreachable" together with a 0
// here, not by a missing member.
JsonValue reply_json(const PublishState& state) {
  return JsonValue(JsonObject{
      {"savedAt", reply_int(state.saved_at)},
      {"content", reply_optional(state.content)},
      {"newest", reply_optional(state.newest)},
      {"next", reply_int(state.next)},
      {"changes", reply_optional(state.changes)},
      {"stable", reply_optional(state.stable)},
      {"beta", reply_optional(state.beta)},
      {"earlier", reply_list(state.earlier)},
      {"unreachable", state.unreachable},
  });
}

// "savedAt" here belongs to the reply itself; the publishing state carries its own under
// "publish", which is optional as a whole.
JsonValue reply_json(const CreatorReply& reply) {
  return JsonValue(JsonObject{
      {"found", reply.found},
      {"savedAt", reply_int(reply.saved_at)},
      {"captures", reply_list(reply.captures)},
      {"unchecked", reply.unchecked},
      {"publish", reply_optional(reply.publish)},
      {"pending", reply.pending},
  });
}

JsonValue reply_json(const SavePackReply& reply) {
  return JsonValue(JsonObject{
      {"savedAt", reply_int(reply.saved_at)},
      {"changes", reply_json(reply.changes)},
  });
}

// Number and time are plain integers here, unlike the optional time of SavePackReply, so a publish
// reply has no form without them.
JsonValue reply_json(const PublishReply& reply) {
  return JsonValue(JsonObject{
      {"number", reply_int(reply.number)},
      {"publishedAt", reply_int(reply.published_at)},
      {"changes", reply_json(reply.changes)},
  });
}

}  // namespace brenmar
