/*
 * Turns the replies of the account area into JSON values. A reply passes its nested records to
 * reply_optional, which calls the reply_json overload of each, so an absent account, sign-in,
 * notice or warning is written as null and its member stays in place. The order of the entries in
 * each list is the order of the members in the reply.
 */
#include "views/session_records.h"

namespace brenmar {

// The words are string literals, so the returned view stays valid for the whole run.
std::string_view session_word(SessionWord word) {
  switch (word) {
    case SessionWord::SignedOut:
      return "signed_out";
    case SessionWord::SignInError:
      return "sign_in_error";
    case SessionWord::SigningIn:
      return "signing_in";
    case SessionWord::Checking:
      return "checking";
    case SessionWord::CantReach:
      return "cant_reach";
    case SessionWord::Unexpected:
      return "unexpected";
    case SessionWord::Supporter:
      return "supporter";
    case SessionWord::Admin:
      return "admin";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "signed_out";
}

JsonValue reply_json(const AccountView& account) {
  return JsonValue(JsonObject{
      {"login", reply_text(account.login)},
      {"displayName", reply_text(account.display_name)},
      {"avatar", reply_text(account.avatar)},
  });
}

JsonValue reply_json(const SignInView& sign_in) {
  return JsonValue(JsonObject{{"finishing", sign_in.finishing}});
}

// Gives reply_optional the function name it calls for a notice or a warning.
JsonValue reply_json(const CommandError& notice) {
  return command_error_json(notice);
}

JsonValue reply_json(const SessionReply& reply) {
  return JsonValue(JsonObject{
      {"state", JsonValue(session_word(reply.state))},
      {"account", reply_optional(reply.account)},
      {"channels", reply_texts(reply.channels)},
      {"signIn", reply_optional(reply.sign_in)},
      {"notice", reply_optional(reply.notice)},
      {"freeSiteUrl", reply_text(reply.free_site_url)},
      {"beta", reply.beta},
      {"autoUpdate", reply.auto_update},
      {"onClose", reply_text(reply.on_close)},
  });
}

JsonValue reply_json(const SignOutReply& reply) {
  return JsonValue(JsonObject{{"warning", reply_optional(reply.warning)}});
}

}  // namespace brenmar
