// Who may use the creator commands: a confirmed account with the admin role. Every
// creator command asks this before its work, so a refused caller starts nothing and
// the service hears nothing of it.
#pragma once

#include <optional>

#include "errors/command_error.h"
#include "session/session_store.h"

namespace brenmar {

// None for an admin; "signed_out" when no confirmed account is held; "invalid_request"
// for an account without the admin role.
std::optional<CommandError> creator_access_refusal(SessionStore& session);

}  // namespace brenmar
