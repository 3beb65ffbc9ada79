/*
 * Turns the signed statement of an already verified plan into a typed ReleaseManifest holding
 * variants, add-ons, profiles and layouts. The reading stops at the first rule broken and returns
 * a ManifestMalformed error with a short phrase, or the error of the dependency reader unchanged,
 * so no partly filled manifest gets out. Order matters inside the reader: variants come first
 * because profiles and layouts refer to them, and add-ons come before the profiles that name them.
 * The small readers return phrases rather than full errors, and the main reader wraps those.
 * Reading copies text out of the plan, so the plan can be moved next to its manifest afterwards.
 */
#include "signed_documents/release_manifest.h"

#include <algorithm>

#include "file_names/relative_path.h"
#include "hash/sha256.h"
#include "signed_documents/document_fields.h"

namespace brenmar {

namespace {

std::unexpected<VerifyError> malformed(std::string_view phrase) {
  return std::unexpected(verify_error(VerifyKind::ManifestMalformed, phrase));
}

// 1 to 64 characters of a-z, 0-9 and "-".
bool is_identifier(const std::string* text) {
  // Taking a pointer lets callers pass a member lookup straight in, with an absent id failing like
  // a badly spelled one.
  if (text == nullptr || text->empty() || text->size() > 64) return false;
  return std::all_of(text->begin(), text->end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Folds an empty text into the null result, so callers need one null test for both cases.
const std::string* non_empty_text(const JsonValue& object, std::string_view name) {
  const std::string* text = member_text(object, name);
  return text != nullptr && !text->empty() ? text : nullptr;
}

// Keeps the verdict and drops the checked path, since the callers just accept or reject the
// settings.
bool passes_path_rule(std::string_view path, const FileNameRules& rules) {
  return checked_relative_path(path, rules).has_value();
}

bool is_object(const JsonValue* value) {
  return value != nullptr && value->is_object();
}

// An add-on as read, with what orders it.
struct ReadAddon {
  ReleaseAddon addon;
  // Empty when the document gives no install order or a null one, which places the add-on after
  // those that have one.
  std::optional<std::int64_t> install_order;
  std::int64_t sort = 0;
};

}  // namespace

// These spellings are compared with the "performer" text of a signed profile, so changing one
// makes the reader reject documents that use the old word.
std::string_view performer_name(Performer performer) {
  switch (performer) {
    case Performer::Person:
      return "person";
    case Performer::App:
      return "app";
    case Performer::Companion:
      return "companion";
    case Performer::UpdateNeeded:
      return "update_needed";
  }
  // Reached just for a value outside the enumerators; without it such a value would run off the
  // end of a function that must return.
  return "update_needed";
}

// Checks the description of a file, not its bytes. A size of 0 passes and so does exactly
// kMaxProfileFileBytes; the content type must be non-empty but its value is not interpreted.
bool check_file_object(const JsonValue& value) {
  if (!value.is_object()) return false;
  const auto size = json_integer(json_member(value, "size"));
  if (!size || *size < 0 || *size > kMaxProfileFileBytes) return false;
  const std::string* sha256 = member_text(value, "sha256");
  if (sha256 == nullptr || !parse_sha256_hex(*sha256)) return false;
  return non_empty_text(value, "contentType") != nullptr;
}

// The result has two layers: success with an empty optional for absent or null notes, and an error
// phrase for notes of another type. An empty text is kept as a present note.
std::expected<std::optional<std::string>, std::string_view> read_release_notes(const JsonValue& release) {
  const JsonValue* notes = json_member(release, "notes");
  if (notes == nullptr || notes->is_null()) return std::nullopt;
  if (const std::string* text = notes->as_string()) return *text;
  return std::unexpected("notes");
}

// Needs the full variant list, so it must run after the variants are read. An absent or null
// variant succeeds with an empty optional, and each caller decides whether that is acceptable.
std::expected<std::optional<std::string>, std::string_view> read_variant_choice(
    const JsonValue& object, std::span<const ReleaseVariant> variants) {
  const JsonValue* variant = json_member(object, "variant");
  if (variant == nullptr || variant->is_null()) return std::nullopt;
  if (const std::string* id = variant->as_string()) {
    for (const ReleaseVariant& offered : variants) {
      if (offered.id == *id) return *id;
    }
  }
  return std::unexpected("a variant the release does not offer");
}

// Derives who carries out a profile from its method and checks the settings that method needs.
// There are three outcomes: a performer, an error phrase for bad settings, or an empty optional
// for a method not known here.
std::expected<std::optional<Performer>, std::string_view> read_profile_settings(std::string_view method,
                                                                                const JsonValue* settings,
                                                                                const FileNameRules& rules) {
  if (method == "manual") {
    if (settings == nullptr || settings->is_null() || settings->is_object()) return Performer::Person;
    return std::unexpected("manual settings are malformed");
  }
  if (method == "file_copy") {
    const std::string* path = settings == nullptr ? nullptr : member_text(*settings, "path");
    if (path == nullptr) return std::unexpected("a copy names no path");
    if (!passes_path_rule(*path, rules)) return std::unexpected("a copy path leaves the game folder or is unsafe");
    return Performer::App;
  }
  if (method == "adapter") {
    const std::string* performer = settings == nullptr ? nullptr : member_text(*settings, "performer");
    // The null test must stay first, because the comparisons after it dereference the pointer.
    const bool sound = performer != nullptr && (*performer == "app" || *performer == "companion") &&
                       non_empty_text(*settings, "name") != nullptr && is_object(json_member(*settings, "config"));
    if (!sound) return std::unexpected("an adapter names no adapter, performer and configuration");
    return *performer == "app" ? Performer::App : Performer::Companion;
  }
  if (method == "import_string") {
    if (settings == nullptr || non_empty_text(*settings, "profileName") == nullptr) {
      return std::unexpected("an import names no profile");
    }
    return Performer::Companion;
  }
  if (method == "saved_variables") {
    const std::string* file = settings == nullptr ? nullptr : member_text(*settings, "file");
    if (file == nullptr) return std::unexpected("a SavedVariables file is unnamed");
    // A file name was found above, so settings cannot be null from here on.
    const std::string* scope = member_text(*settings, "scope");
    // The name must be a bare one: "Addon.lua" gets past the suffix and slash tests, while
    // "sub/Addon.lua" fails on the slash.
    const bool sound = scope != nullptr && (*scope == "character" || *scope == "account") && file->size() >= 4 &&
                       file->ends_with(".lua") && file->find('/') == std::string::npos &&
                       passes_path_rule(*file, rules);
    if (!sound) return std::unexpected("a SavedVariables file is not a plain .lua name with its scope");
    return Performer::App;
  }
  // An unknown method is not an error: the caller turns the empty result into UpdateNeeded, so one
  // unfamiliar profile does not reject the whole release.
  return std::nullopt;
}

std::expected<ReleaseManifest, VerifyError> read_release_manifest(const VerifiedPlan& plan,
                                                                  const FileNameRules& rules) {
  const JsonValue& statement = plan.statement.value;
  const JsonValue* flavor = json_member(statement, "flavor");
  if (flavor == nullptr) return malformed("flavor");
  const JsonValue* release = json_member(statement, "release");
  if (release == nullptr) return malformed("release");

  ReleaseManifest manifest;
  const JsonValue* variants = json_member(statement, "variants");
  if (variants == nullptr || !variants->is_array()) return malformed("variants");
  for (const JsonValue& element : *variants->as_array()) {
    const JsonObject* members = element.as_object();
    const std::string* id = member_text(element, "id");
    if (members == nullptr || members->empty() || !is_identifier(id)) return malformed("a variant");
    const std::string* label = member_text(element, "label");
    // A variant without a text label shows its id instead.
    manifest.variants.push_back(ReleaseVariant{*id, label != nullptr ? *label : *id});
  }

  const JsonValue* addons = json_member(statement, "addons");
  if (addons == nullptr || !addons->is_array()) return malformed("addons");
  const JsonArray& addon_list = *addons->as_array();
  // Raw elements and the plan's typed entries are paired by index, so the shorter length keeps
  // both lookups in range.
  const std::size_t addon_count = std::min(addon_list.size(), plan.addons.size());
  std::vector<ReadAddon> read;
  read.reserve(addon_count);
  for (std::size_t n = 0; n < addon_count; ++n) {
    const JsonValue& element = addon_list[n];
    // Takes the typed entry at the same index, which is why sorting has to wait until this loop is
    // done.
    ReadAddon entry{ReleaseAddon{{}, {}, {}, {}, plan.addons[n], false}, std::nullopt, 0};
    const std::string* id = member_text(element, "id");
    if (!is_identifier(id)) return malformed("an addon's id");
    entry.addon.id = *id;
    const std::string* name = non_empty_text(element, "name");
    if (name == nullptr) return malformed("an addon's name");
    entry.addon.name = *name;
    const JsonValue* required = json_member(element, "required");
    // Unlike the other members, a missing or non-boolean "required" is tolerated and counts as
    // false.
    entry.addon.required = required != nullptr && required->as_bool() != nullptr && *required->as_bool();
    const auto sort = json_integer(json_member(element, "sort"));
    if (!sort) return malformed("an addon's order");
    entry.sort = *sort;
    const JsonValue* install_order = json_member(element, "installOrder");
    // Null means the same as absent, but any other value that is not an integer rejects the
    // manifest.
    if (install_order != nullptr && !install_order->is_null()) {
      entry.install_order = json_integer(install_order);
      if (!entry.install_order) return malformed("an addon's install order");
    }
    const JsonValue* depends_on = json_member(element, "dependsOn");
    if (depends_on == nullptr || !depends_on->is_array()) return malformed("an addon's dependencies");
    for (const JsonValue& dependency : *depends_on->as_array()) {
      auto addon = read_dependency_addon(dependency);
      if (!addon) return std::unexpected(addon.error());
      entry.addon.depends_on.push_back(std::move(*addon));
    }
    const JsonValue* summary = json_member(element, "summary");
    if (summary != nullptr && !summary->is_null()) {
      const std::string* text = summary->as_string();
      if (text == nullptr) return malformed("summary");
      entry.addon.summary = *text;
    }
    read.push_back(std::move(entry));
  }
  // Add-ons with an install order come first, by that order; then by "sort"; ties keep
  // the document's order.
  std::stable_sort(read.begin(), read.end(), [](const ReadAddon& a, const ReadAddon& b) {
    // For example, A (order 2, sort 1), B (no order, sort 0), C (order 1, sort 9) and D (order 2,
    // sort 0) end up as C, D, A, B.
    if (a.install_order.has_value() != b.install_order.has_value()) return a.install_order.has_value();
    // Past the line above both sides have an order or neither has, so testing a is enough before
    // reading b.
    if (a.install_order && *a.install_order != *b.install_order) return *a.install_order < *b.install_order;
    return a.sort < b.sort;
  });

  const JsonValue* profiles = json_member(statement, "profiles");
  if (profiles == nullptr || !profiles->is_array()) return malformed("profiles");
  for (const JsonValue& element : *profiles->as_array()) {
    ReleaseProfile profile;
    const std::string* addon = member_text(element, "addon");
    const bool known = addon != nullptr && std::any_of(read.begin(), read.end(),
                                                       [addon](const ReadAddon& a) { return a.addon.id == *addon; });
    if (!known) return malformed("a profile of no addon in the release");
    profile.addon = *addon;
    const JsonValue* strategy = json_member(element, "strategy");
    if (!is_object(strategy)) return malformed("a profile's strategy");
    const std::string* method = member_text(*strategy, "method");
    if (method == nullptr) return malformed("a profile's method");
    profile.method = *method;
    // The settings are checked here but not copied into the profile; they stay in the plan's
    // statement.
    auto performer = read_profile_settings(*method, json_member(*strategy, "settings"), rules);
    if (!performer) return malformed(performer.error());
    // The signed performer must agree with the derived one: "import_string" with performer "app"
    // is rejected, because that method yields "companion". An unknown method has nothing to
    // compare and skips this.
    if (*performer) {
      const std::string* named = member_text(*strategy, "performer");
      if (named == nullptr || *named != performer_name(**performer)) {
        return malformed("a profile names the wrong performer");
      }
    }
    const JsonValue* file = json_member(element, "file");
    if (file == nullptr) return malformed("a profile's file");
    // The member must be present, but may be null for "manual" and for unknown methods. A
    // "file_copy" with a null file is rejected, and a non-null file is checked whatever the
    // method.
    if (file->is_null()) {
      if (*method != "manual" && performer->has_value()) return malformed("a profile's file");
    } else if (!check_file_object(*file)) {
      return malformed("a profile's file");
    }
    const std::string* name = member_text(element, "profile");
    if (name == nullptr) return malformed("a profile's name");
    profile.profile = *name;
    const auto version = json_integer(json_member(element, "version"));
    if (!version) return malformed("a profile's version");
    profile.version = *version;
    auto variant = read_variant_choice(element, manifest.variants);
    if (!variant) return malformed(variant.error());
    profile.variant = std::move(*variant);
    // The empty result of an unknown method becomes UpdateNeeded here.
    profile.performer = performer->value_or(Performer::UpdateNeeded);
    const std::string* instructions = non_empty_text(element, "instructions");
    if (instructions == nullptr) return malformed("a profile's instructions");
    profile.instructions = *instructions;
    manifest.profiles.push_back(std::move(profile));
  }

  const JsonValue* layouts = json_member(statement, "layouts");
  if (layouts == nullptr || !layouts->is_array()) return malformed("layouts");
  for (const JsonValue& element : *layouts->as_array()) {
    ReleaseLayout layout;
    const JsonValue* file = json_member(element, "file");
    if (file == nullptr || !check_file_object(*file)) return malformed("a layout's file");
    auto variant = read_variant_choice(element, manifest.variants);
    if (!variant) return malformed(variant.error());
    // A profile may leave its variant out, but a layout must name one. This test also makes the
    // double dereference below valid.
    if (!*variant) return malformed("a layout's variant");
    layout.variant = std::move(**variant);
    const auto version = json_integer(json_member(element, "version"));
    if (!version) return malformed("a layout's version");
    layout.version = *version;
    const std::string* instructions = non_empty_text(element, "instructions");
    if (instructions == nullptr) return malformed("a layout's instructions");
    layout.instructions = *instructions;
    manifest.layouts.push_back(std::move(layout));
  }

  const std::string* flavor_name = member_text(*flavor, "name");
  if (flavor_name == nullptr) return malformed("the flavour's name");
  const std::string* published_at = member_text(*release, "publishedAt");
  if (published_at == nullptr) return malformed("the release date");
  auto notes = read_release_notes(*release);
  if (!notes) return malformed(notes.error());

  // The flavor key, release number, expiry, channel and key id are taken from the verified plan,
  // not from the statement's own "flavor" and "release" objects.
  manifest.flavor = plan.flavor;
  manifest.flavor_name = *flavor_name;
  manifest.published_at = *published_at;
  manifest.addons.reserve(read.size());
  // Moves the entries out in sorted order, so the read list must not be used after this.
  for (ReadAddon& entry : read) manifest.addons.push_back(std::move(entry.addon));
  manifest.release_key_id = plan.release_key_id;
  manifest.notes = std::move(*notes);
  manifest.release = plan.release;
  manifest.expires_at = plan.expires_at;
  manifest.channel = plan.channel;
  return manifest;
}

// Takes the plan by value and reads it before moving it into the result; moving first would leave
// the reader an emptied plan. On failure the caller gets just the error, not the plan back.
std::expected<PlanWithManifest, VerifyError> plan_with_manifest(const FileNameRules& rules, VerifiedPlan plan) {
  auto manifest = read_release_manifest(plan, rules);
  if (!manifest) return std::unexpected(manifest.error());
  return PlanWithManifest{std::move(plan), std::move(*manifest)};
}

}  // namespace brenmar
