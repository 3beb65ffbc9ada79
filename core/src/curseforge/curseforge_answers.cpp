/*
 * Turns answer bodies from the service into typed values. Each JSON reader gets its root object
 * from read_curseforge_answer and then picks out the members it needs. The fingerprint and
 * latest-file answers both run through read_numbered_members, which is handed one function for the
 * member names and one for the values; the first of them to give none ends the whole read. The
 * typed results hold copies of the texts, so they outlive the parsed tree. The icon reader stands
 * apart, working from a status, a header and raw bytes.
 */
#include "curseforge/curseforge_answers.h"

#include <algorithm>
#include <limits>

#include "config/build_constants.h"
#include "encoding/base64.h"
#include "json/json_members.h"
#include "json/json_reader.h"
#include "pack/text_rules.h"
#include "text/decimal.h"
#include "text/text_case.h"
#include "text/unicode_text.h"
#include "versions/display_name.h"

namespace brenmar {

namespace {

// A whole number of `value` within [low, high]; none for anything else.
std::optional<std::uint64_t> whole_in(const JsonValue* value, std::uint64_t low, std::uint64_t high) {
  const auto number = json_integer(value);
  // A negative number has to go before the cast, which would turn -1 into 2^64 - 1.
  if (!number || *number < 0) return std::nullopt;
  const auto n = static_cast<std::uint64_t>(*number);
  if (n < low || n > high) return std::nullopt;
  return n;
}

// "12" and "+12" give the same number. Only one plus is taken off, so "++12" reaches parse_decimal
// as "+12".
std::optional<std::uint64_t> number_from_name(std::string_view name, std::uint64_t max) {
  if (name.starts_with('+')) name.remove_prefix(1);
  return parse_decimal(name, max);
}

// "paused" is refused here although manual_reason_word can write it: the service reports a pause
// through the root's "error", which is_pause_answer reads.
std::optional<ManualReason> served_reason(std::string_view word) {
  if (word == "not_available") return ManualReason::NotAvailable;
  if (word == "distribution_off") return ManualReason::DistributionOff;
  return std::nullopt;
}

// Folder names are kept exactly as sent, and an empty "folders" array is accepted.
std::optional<FingerprintMatch> read_match(const JsonValue& value) {
  if (!value.is_object()) return std::nullopt;
  const JsonValue* folders = json_member(value, "folders");
  if (folders == nullptr || !folders->is_array()) return std::nullopt;
  FingerprintMatch match;
  for (const JsonValue& folder : *folders->as_array()) {
    const std::string* text = folder.as_string();
    if (text == nullptr) return std::nullopt;
    match.folders.push_back(*text);
  }
  // Zero is refused for both numbers, which lets match_curseforge_projects use file 0 to mean that
  // no single file was agreed on.
  const auto project = whole_in(json_member(value, "project"), 1, kMaxCurseForgeNumber);
  const auto file = whole_in(json_member(value, "file"), 1, kMaxCurseForgeNumber);
  if (!project || !file) return std::nullopt;
  match.project = *project;
  match.file = *file;
  return match;
}

// An empty array is a valid, empty list; one refused element refuses the list.
std::optional<std::vector<FingerprintMatch>> read_match_list(const JsonValue& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<FingerprintMatch> list;
  for (const JsonValue& element : *value.as_array()) {
    auto match = read_match(element);
    if (!match) return std::nullopt;
    list.push_back(std::move(*match));
  }
  return list;
}

std::optional<LatestFile> read_latest_entry(const JsonValue& value) {
  if (!value.is_object()) return std::nullopt;
  // A text "manual" settles the kind of entry before anything else is read: an entry that also has
  // "modules" is still manual-only, and an unknown word refuses the entry instead of falling
  // through to the installable form.
  if (const std::string* manual = member_text(value, "manual")) {
    const auto reason = served_reason(*manual);
    if (!reason) return std::nullopt;
    // The page is optional, so an address that read_curseforge_page refuses leaves it unset and
    // keeps the entry.
    return ManualOnly{*reason, read_curseforge_page(json_member(value, "page"))};
  }
  const JsonValue* modules = json_member(value, "modules");
  if (modules == nullptr || !modules->is_array()) return std::nullopt;
  InstallableFile file;
  for (const JsonValue& module : *modules->as_array()) {
    if (!module.is_object()) return std::nullopt;
    const std::string* name = member_text(module, "name");
    // The upper bound of 2^32 - 1 keeps the narrowing cast below lossless. Unlike project and file
    // numbers, a fingerprint may be 0.
    const auto fingerprint = whole_in(json_member(module, "fingerprint"), 0, std::numeric_limits<std::uint32_t>::max());
    if (name == nullptr || !is_valid_folder_key(*name) || !fingerprint) return std::nullopt;
    file.modules.push_back({*name, static_cast<std::uint32_t>(*fingerprint)});
  }
  // The version and the beta mark do not decide whether the entry is accepted: an invalid version
  // stays unset, and a "beta" that is missing or not a boolean counts as false. The file number
  // and size below are required.
  if (const std::string* version = member_text(value, "version");
      version != nullptr && is_valid_display_name(*version)) {
    file.version = *version;
  }
  const JsonValue* beta = json_member(value, "beta");
  file.beta = beta != nullptr && beta->as_bool() != nullptr && *beta->as_bool();
  const auto number = whole_in(json_member(value, "file"), 1, kMaxCurseForgeNumber);
  const auto size = whole_in(json_member(value, "size"), 1, kMaxCurseForgeFileSize);
  if (!number || !size) return std::nullopt;
  file.file = *number;
  file.size = *size;
  return file;
}

// The root's member `name` as a map from the number each of its members is named by
// (`key_of`) to what `read` makes of the member's value; a later name of the same number
// replaces the earlier entry. None when the body is unreadable, the member is not an
// object, or any name or value is refused.
template <class Map, class KeyOf, class Read>
std::optional<Map> read_numbered_members(std::string_view body, std::string_view name, KeyOf key_of, Read read) {
  // The member pointers used below point into this tree, so it has to live until the loop ends.
  const auto root = read_curseforge_answer(body);
  if (!root) return std::nullopt;
  const JsonValue* object = json_member(*root, name);
  if (object == nullptr || !object->is_object()) return std::nullopt;
  Map map;
  for (const JsonMember& member : *object->as_object()) {
    const auto key = key_of(member.key);
    if (!key) return std::nullopt;
    auto value = read(member.value);
    if (!value) return std::nullopt;
    // Names that differ as text can be the same number: "12" followed by "+12" leaves one entry,
    // with the value of "+12".
    map.insert_or_assign(*key, std::move(*value));
  }
  return map;
}

// With no "?", "#" or "%" in the set, a page address can carry no query, fragment or percent
// escape.
bool is_page_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '_';
}

}  // namespace

std::string_view manual_reason_word(ManualReason reason) {
  switch (reason) {
    case ManualReason::NotAvailable:
      return "not_available";
    case ManualReason::DistributionOff:
      return "distribution_off";
    case ManualReason::Paused:
      return "paused";
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so a
  // compiler can warn when a new reason lacks its word.
  return "not_available";
}

std::optional<JsonValue> read_curseforge_answer(std::string_view body) {
  // Checked before parsing, so an oversized body costs no parsing work.
  if (body.size() > kCurseForgeAnswerBytes) return std::nullopt;
  auto root = json_parse(body, kCurseForgeAnswerBytes, kJsonDocumentDepth);
  if (!root || !root->is_object()) return std::nullopt;
  return std::move(*root);
}

std::optional<std::uint32_t> fingerprint_from_name(std::string_view name) {
  // The limit given here is what makes the cast below lossless.
  const auto n = number_from_name(name, std::numeric_limits<std::uint32_t>::max());
  if (!n) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// The number arrives as text, so it may use all 64 bits, while JSON numbers are held to
// kMaxCurseForgeNumber.
std::optional<std::uint64_t> project_from_name(std::string_view name) {
  return number_from_name(name, std::numeric_limits<std::uint64_t>::max());
}

// A "matches" object without members gives an empty map, not none.
std::optional<FingerprintAnswer> read_fingerprint_answer(std::string_view body) {
  return read_numbered_members<FingerprintAnswer>(body, "matches", fingerprint_from_name, read_match_list);
}

std::optional<LatestAnswer> read_latest_answer(std::string_view body) {
  return read_numbered_members<LatestAnswer>(body, "resolved", project_from_name, read_latest_entry);
}

// An unreadable body is not a pause answer; false does not tell the two apart.
bool is_pause_answer(std::string_view body) {
  const auto root = read_curseforge_answer(body);
  if (!root) return false;
  const std::string* error = member_text(*root, "error");
  return error != nullptr && *error == "curseforge_paused";
}

std::optional<ManualOnly> read_manual_only_answer(std::string_view body) {
  const auto root = read_curseforge_answer(body);
  if (!root) return std::nullopt;
  const std::string* error = member_text(*root, "error");
  const std::string* reason = member_text(*root, "reason");
  if (error == nullptr || *error != "manual_only" || reason == nullptr) return std::nullopt;
  const auto served = served_reason(*reason);
  if (!served) return std::nullopt;
  // As in read_latest_entry, a missing or refused page does not refuse the answer.
  return ManualOnly{*served, read_curseforge_page(json_member(*root, "page"))};
}

std::optional<ProjectNames> read_project_names(std::string_view body, std::span<const std::uint64_t> requested) {
  const auto root = read_curseforge_answer(body);
  if (!root) return std::nullopt;
  const JsonValue* names = json_member(*root, "names");
  if (names == nullptr || !names->is_object()) return std::nullopt;
  ProjectNames result;
  for (const JsonMember& member : *names->as_object()) {
    const auto project = project_from_name(member.key);
    // A skipped member changes nothing already stored: if "12" gave a title and a later "+12"
    // holds no valid one, the first title stays.
    if (!project || std::find(requested.begin(), requested.end(), *project) == requested.end()) continue;
    const std::string* text = member.value.as_string();
    if (text == nullptr) continue;
    // The title is a view into the parsed tree, hence the copy made when it is stored. Trimming
    // comes first, so the validity check sees the text as it will be kept.
    const std::string_view title = trim_unicode_space(*text);
    if (!is_valid_title(title)) continue;
    result.insert_or_assign(*project, std::string(title));
  }
  return result;
}

std::optional<std::string> read_curseforge_page(const JsonValue* member) {
  if (member == nullptr) return std::nullopt;
  const std::string* text = member->as_string();
  if (text == nullptr || text->size() >= 300 || !text->starts_with(build::kCurseForgeSite)) return std::nullopt;
  // The loop covers the site base as well, so a base with a character outside is_page_char would
  // make every page be refused.
  for (char c : *text) {
    if (!is_page_char(c)) return std::nullopt;
  }
  return *text;
}

std::optional<std::string> icon_data_address(std::uint16_t status, const std::optional<std::string>& content_type,
                                             std::span<const std::uint8_t> body) {
  if (!content_type) return std::nullopt;
  const std::string_view header = *content_type;
  // Without a ";" find gives npos and the whole header is taken. "Image/PNG ; q=1" is cut to
  // "Image/PNG ", trimmed, then lowered to "image/png", the form that also goes into the address.
  std::string media(trim_unicode_space(header.substr(0, header.find(';'))));
  for (char& c : media) c = ascii_lower(c);
  if (status != 200 || body.empty()) return std::nullopt;
  if (media != "image/png" && media != "image/jpeg" && media != "image/webp") return std::nullopt;
  return "data:" + media + ";base64," + base64_encode(body);
}

}  // namespace brenmar
