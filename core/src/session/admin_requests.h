// The creator's requests of the service's admin API: the published releases of a
// flavor family, the signed statement of one release, moving a release onto the
// stable channel and publishing a pack. Every request is an authorized request of the
// session store, so a changed session answers "signed_out" and a 401 ends the session;
// those failures are returned unchanged. The flavor family in every path is a family
// key ("retail" or "forever"). Answer bodies are wiped when released and never parsed
// beyond 2 MiB or depth 32.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/command_error.h"
#include "json/json_value.h"
#include "pack/pack.h"
#include "session/session_store.h"
#include "signed_documents/document_fields.h"

namespace brenmar {

inline constexpr std::uint64_t kReleaseListCap = 1'048'576;
inline constexpr std::uint64_t kReleaseCap = 2'097'152;
inline constexpr std::uint64_t kAdminChangeCap = 65'536;

// One entry of the release list.
using AdminRelease = AdminReleaseEntry;

// One published release as the service gives it.
struct SignedRelease {
  std::string manifest;  // the signed statement text
  std::string key_id;
  std::string signature;

  friend bool operator==(const SignedRelease&, const SignedRelease&) = default;
};

// An authorized GET whose 200 answer must be JSON (at most 2 MiB, UTF-8, depth 32),
// else "catalog_unexpected"; any other status "catalog_unreachable".
std::expected<JsonValue, CommandError> admin_get(SessionStore& store, std::string_view path, std::uint64_t cap);

// The whole release-list answer of the family (an object holding "releases").
std::expected<JsonValue, CommandError> fetch_admin_releases(SessionStore& store, std::string_view family);

// One release: an object whose first "manifest", "keyId" and "signature" are texts.
std::expected<SignedRelease, CommandError> fetch_admin_release(SessionStore& store, std::string_view family,
                                                               std::int64_t number);

// PUT of {"release":<number>} to the family's stable channel; 200 is done, any other
// status the refusal's code.
std::expected<void, CommandError> publish_to_channel(SessionStore& store, std::string_view family, std::int64_t number);

// POST of {"number":<number>,"pack":<the pack's canonical JSON with its id>}; 201 gives
// the number the service gave the release, any other status the refusal's code.
std::expected<std::int64_t, CommandError> publish_pack(SessionStore& store, std::string_view family, const Pack& pack,
                                                       std::int64_t number);

// The request body of publish_pack.
std::string publish_pack_body(const Pack& pack, std::int64_t number);

// The code of a refused admin request: the body's first "error" when it is one of
// "number_taken", "earlier_publish_completed", "publish_in_progress",
// "release_too_large", "revisions_out_of_order", "publish_refused" and
// "not_on_beta_yet"; "publish_failed" for everything else.
CommandError publish_error_code(std::string_view body);

// Checks a release's statement against the release keys; the pack inside it, when the
// statement carries one. Refusals by the kind table without the clock rule; a pack
// that does not read is "verification_failed".
std::expected<std::optional<Pack>, CommandError> verify_release_signature(const SessionStore& store,
                                                                          const SignedRelease& release);

// The entries of a release-list answer, in order; "catalog_unexpected" when its first
// "releases" is not an array or any entry is unusable.
std::expected<std::vector<AdminRelease>, CommandError> release_list_from_answer(const JsonValue& value);

}  // namespace brenmar
