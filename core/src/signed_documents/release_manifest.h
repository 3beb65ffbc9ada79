// The release manifest: the plan statement read into the release it describes.
//
// Once a plan's signatures and bindings are verified, read_release_manifest reads its
// statement strictly: the variants the release offers, its add-ons in install order,
// the profiles that configure them and how each is applied, the layouts, and the
// release's date and notes. Every member has a type and a bound; any fault refuses the
// whole manifest with a ManifestMalformed VerifyError whose detail is a phrase naming
// what is wrong. A profile whose apply method this program does not know is no fault:
// it is kept with the performer "update_needed", so a newer program can be asked for.
// Paths that a profile names are checked with the game platform's file-name rules.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_names/file_name_rules.h"
#include "json/json_value.h"
#include "signed_documents/plan_documents.h"

namespace brenmar {

// Files of profiles and layouts are at most 10 MiB.
inline constexpr std::int64_t kMaxProfileFileBytes = 10'485'760;

// Who applies a profile.
enum class Performer : std::uint8_t { Person, App, Companion, UpdateNeeded };

// "person", "app", "companion" or "update_needed".
std::string_view performer_name(Performer performer);

struct ReleaseVariant {
  std::string id;
  std::string label;

  friend bool operator==(const ReleaseVariant&, const ReleaseVariant&) = default;
};

struct ReleaseAddon {
  std::string id;
  std::string name;
  std::vector<std::string> depends_on;  // add-on ids
  std::optional<std::string> summary;
  PlanAddon delivery;  // the plan's entry at the same position
  bool required = false;

  friend bool operator==(const ReleaseAddon&, const ReleaseAddon&) = default;
};

struct ReleaseProfile {
  std::string addon;  // the id of an add-on of the release
  std::string profile;
  std::string method;  // as given
  std::string instructions;
  std::optional<std::string> variant;
  Performer performer = Performer::UpdateNeeded;
  std::int64_t version = 0;

  friend bool operator==(const ReleaseProfile&, const ReleaseProfile&) = default;
};

struct ReleaseLayout {
  std::string variant;
  std::string instructions;
  std::int64_t version = 0;

  friend bool operator==(const ReleaseLayout&, const ReleaseLayout&) = default;
};

struct ReleaseManifest {
  std::string flavor;  // the plan's flavor key
  std::string flavor_name;
  std::string published_at;  // as given
  std::vector<ReleaseVariant> variants;
  std::vector<ReleaseAddon> addons;  // in install order
  std::vector<ReleaseProfile> profiles;
  std::vector<ReleaseLayout> layouts;
  std::string release_key_id;
  std::optional<std::string> notes;
  std::int64_t release = 0;
  std::int64_t expires_at = 0;  // ms since 1970 UTC
  Channel channel = Channel::Stable;

  friend bool operator==(const ReleaseManifest&, const ReleaseManifest&) = default;
};

// Reads the manifest of a verified plan; the first fault refuses it.
std::expected<ReleaseManifest, VerifyError> read_release_manifest(const VerifiedPlan& plan, const FileNameRules& rules);

// A verified plan with its manifest read.
struct PlanWithManifest {
  VerifiedPlan plan;
  ReleaseManifest manifest;
};

std::expected<PlanWithManifest, VerifyError> plan_with_manifest(const FileNameRules& rules, VerifiedPlan plan);

// The performer of a profile's apply `method` with its `settings` (nullptr when
// missing): none for a method this program does not know, or the phrase of the fault.
std::expected<std::optional<Performer>, std::string_view> read_profile_settings(std::string_view method,
                                                                                const JsonValue* settings,
                                                                                const FileNameRules& rules);

// The "notes" of a release object: none when missing or null, or the phrase "notes".
std::expected<std::optional<std::string>, std::string_view> read_release_notes(const JsonValue& release);

// The "variant" of a profile or layout: none when missing or null, a variant's id, or
// the phrase "a variant the release does not offer".
std::expected<std::optional<std::string>, std::string_view> read_variant_choice(
    const JsonValue& object, std::span<const ReleaseVariant> variants);

// True for an object with a whole "size" from 0 to 10 MiB, a "sha256" of 64
// lower-case hex digits and a non-empty "contentType".
bool check_file_object(const JsonValue& value);

}  // namespace brenmar
