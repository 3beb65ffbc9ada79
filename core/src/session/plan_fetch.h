// The fetches of the two signed documents that say what to install: the add-on line
// of a channel and the plan of a flavor family and channel, for the signed-in account.
//
// Both check the session and the channel under the session lock, send without it, and
// take the lock again for everything that follows: a session that changed meanwhile
// answers "signed_out"; the document is verified with the store's trust keys and
// clock under the lock, so a reset can never interleave with keeping a plan. A plan
// fetch first drops the kept plan of its flavor and channel, whatever the answer; a
// verified plan is kept (at most one per flavor and channel) until the next fetch of
// the same pair or the end of the session.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "errors/command_error.h"
#include "session/session_store.h"
#include "signed_documents/document_fields.h"
#include "signed_documents/plan_documents.h"
#include "signed_documents/release_manifest.h"

namespace brenmar {

// The largest document answer read.
inline constexpr std::uint64_t kDocumentAnswerCap = 2'097'152;

// The verified add-on line of `channel` ("/v1/addons?channel=").
std::expected<AddonLine, CommandError> fetch_catalog(SessionStore& store, Channel channel);

// The verified plan of the flavor key (a family key) and channel ("/v1/plan/<key>"),
// read into its release manifest; the plan is kept in the session.
std::expected<ReleaseManifest, CommandError> fetch_plan(SessionStore& store, std::string_view flavor_key,
                                                        Channel channel);

// A copy of the kept plan of the flavor key and channel.
std::optional<VerifiedPlan> find_verified_plan(SessionStore& store, std::string_view flavor_key, Channel channel);

// Appends a verified plan to the session's kept plans; the caller holds the lock.
void keep_verified_plan(SessionState& state, VerifiedPlan plan);

}  // namespace brenmar
