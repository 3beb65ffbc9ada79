/*
 * Fetches signed documents for the signed-in account and gives them out after verification.
 * fetch_catalog() and fetch_plan() each supply a path and a verify step to fetch_document(), which
 * does the admission, the sending and the checks on the answer that both share. The session can
 * change while the request is under way, so the generation number that came with the answer is
 * compared before the state is touched. Plans that pass are stored in the session state, where
 * find_verified_plan() looks them up.
 */
#include "session/plan_fetch.h"

#include <algorithm>
#include <string>
#include <utility>

#include "errors/error_code.h"
#include "errors/service_error.h"
#include "session/service_request.h"

namespace brenmar {

namespace {

// What a document fetch has once its answer is back and the session is still its own.
template <class Result, class Verify>
std::expected<Result, CommandError> fetch_document(SessionStore& store, Channel channel, const std::string& path,
                                                   const std::optional<std::string>& plan_key, Verify&& verify) {
  // Runs before the token is copied, so a channel the account lacks costs no request.
  // admit_confirmed() comes first because it proves that the account, read on the next line, is
  // there.
  const auto admit = [channel](const SessionState& state) -> std::optional<CommandError> {
    if (auto refused = admit_confirmed(state)) return refused;
    const auto& allowed = state.account->channels;
    if (std::find(allowed.begin(), allowed.end(), channel) == allowed.end()) {
      return command_error(ErrorCode::ChannelNotAllowed);
    }
    return std::nullopt;
  };
  auto sent = store.send_with_token(admit, RequestKind::Get, path, std::nullopt, kDocumentAnswerCap);
  if (!sent) return std::unexpected(sent.error());
  const ServiceOutcome& outcome = sent->outcome;
  // Read after the answer has arrived, so time spent on the exchange counts when the document's
  // validity is judged.
  const std::int64_t now = store.clock().now_ms();

  SessionStore::Lock held = store.lock();
  SessionState& state = held.state();
  // This must come before the erase and the 401 check below: an answer meant for an earlier
  // session may neither drop the plans of the present one nor end it.
  if (state.generation != sent->generation) return std::unexpected(command_error(ErrorCode::SignedOut));
  if (plan_key) {
    std::erase_if(state.verified_plans,
                  [&](const VerifiedPlan& kept) { return kept.flavor == *plan_key && kept.channel == channel; });
  }
  if (!outcome) return std::unexpected(outcome.error());
  if (auto ended = end_session_on_401(held, outcome->status)) return std::unexpected(*ended);
  if (outcome->status != 200) return std::unexpected(service_error_code(outcome->body_text()));
  // The lock in `held` lasts until this returns, so the verify step may change the state directly.
  return verify(state, *outcome, now);
}

}  // namespace

// No search for an existing entry is made; fetch_plan() relies on fetch_document() having erased
// the old plan of the pair before this appends the new one.
void keep_verified_plan(SessionState& state, VerifiedPlan plan) {
  state.verified_plans.push_back(std::move(plan));
}

std::expected<AddonLine, CommandError> fetch_catalog(SessionStore& store, Channel channel) {
  const std::string path = "/v1/addons?channel=" + std::string(channel_name(channel));
  return fetch_document<AddonLine>(
      store, channel, path, std::nullopt,
      [&](SessionState&, const ServiceResponse& answer, std::int64_t now) -> std::expected<AddonLine, CommandError> {
        auto line = verify_addon_line(store.trust_keys(), answer.body_text(), channel, now);
        if (!line) return std::unexpected(map_verify_error(line.error(), answer.date, now));
        return std::move(*line);
      });
}

std::expected<ReleaseManifest, CommandError> fetch_plan(SessionStore& store, std::string_view flavor_key,
                                                        Channel channel) {
  const std::string path = "/v1/plan/" + std::string(flavor_key) + "?channel=" + std::string(channel_name(channel));
  return fetch_document<ReleaseManifest>(store, channel, path, std::string(flavor_key),
                                         [&](SessionState& state, const ServiceResponse& answer,
                                             std::int64_t now) -> std::expected<ReleaseManifest, CommandError> {
                                           auto plan = verify_channel_manifest(store.trust_keys(), answer.body_text(),
                                                                               flavor_key, channel, now);
                                           if (!plan)
                                             return std::unexpected(map_verify_error(plan.error(), answer.date, now));
                                           // The plan is stored once both the verification and
                                           // this reading have succeeded; a failure in either
                                           // leaves the pair without a kept plan.
                                           auto read = plan_with_manifest(store.file_name_rules(), std::move(*plan));
                                           if (!read)
                                             return std::unexpected(map_verify_error(read.error(), answer.date, now));
                                           keep_verified_plan(state, std::move(read->plan));
                                           return std::move(read->manifest);
                                         });
}

std::optional<VerifiedPlan> find_verified_plan(SessionStore& store, std::string_view flavor_key, Channel channel) {
  SessionStore::Lock held = store.lock();
  for (const VerifiedPlan& kept : held.state().verified_plans) {
    // Returned by value, since a reference into the list could dangle once the lock is released
    // and another fetch erases the entry.
    if (kept.flavor == flavor_key && kept.channel == channel) return kept;
  }
  return std::nullopt;
}

}  // namespace brenmar
