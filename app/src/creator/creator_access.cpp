/*
 * Takes one snapshot of the session and tests the sign-in before the role, so a signed-out caller
 * gets the signed-out error whatever the role.
 */
#include "creator/creator_access.h"

#include "errors/error_code.h"

namespace brenmar {

std::optional<CommandError> creator_access_refusal(SessionStore& session) {
  const SessionSnapshot snapshot = session.session_snapshot();
  if (snapshot.state != SignInState::Confirmed || !snapshot.account.has_value()) {
    return command_error(ErrorCode::SignedOut);
  }
  if (snapshot.role != AccountRole::Admin) return CommandError::invalid_request();
  return std::nullopt;
}

}  // namespace brenmar
