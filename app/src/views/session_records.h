// The reply records of the account area: SessionReply (session_state, sign_in_start,
// sign_in_cancel) and SignOutReply (sign_out).
//
// Plain values, filled by session_view (views/session_view.h) and session_state;
// reply_json gives each one's JSON value with its members in the order the page reads
// them, and write_reply (views/reply_json.h) its text. A notice is the {code, message}
// pair of the error table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/command_error.h"
#include "json/json_value.h"
#include "views/reply_json.h"

namespace brenmar {

// The session state word. With every word but "supporter" and "admin" the page shows
// a sign-in screen.
enum class SessionWord {
  SignedOut,    // "signed_out"
  SignInError,  // "sign_in_error"
  SigningIn,    // "signing_in"
  Checking,     // "checking"
  CantReach,    // "cant_reach"
  Unexpected,   // "unexpected"
  Supporter,    // "supporter"
  Admin,        // "admin"
};
std::string_view session_word(SessionWord word);

struct AccountView {
  std::string login;
  std::string display_name;
  std::optional<std::string> avatar;
  friend bool operator==(const AccountView&, const AccountView&) = default;
};

struct SignInView {
  bool finishing = false;  // the browser has answered and the code exchange runs
  friend bool operator==(const SignInView&, const SignInView&) = default;
};

struct SessionReply {
  SessionWord state = SessionWord::SignedOut;
  std::optional<AccountView> account;
  std::vector<std::string> channels;  // "stable", "beta"
  std::optional<SignInView> sign_in;
  std::optional<CommandError> notice;
  std::string free_site_url;
  bool beta = false;
  bool auto_update = false;
  std::optional<std::string> on_close;  // "keep" or "quit"
  friend bool operator==(const SessionReply&, const SessionReply&) = default;
};

struct SignOutReply {
  std::optional<CommandError> warning;  // what could not be finished while signing out
  friend bool operator==(const SignOutReply&, const SignOutReply&) = default;
};

JsonValue reply_json(const AccountView& account);
JsonValue reply_json(const SignInView& sign_in);
JsonValue reply_json(const CommandError& notice);
JsonValue reply_json(const SessionReply& reply);
JsonValue reply_json(const SignOutReply& reply);

}  // namespace brenmar
