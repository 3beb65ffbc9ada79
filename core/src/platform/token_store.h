// The store of the sign-in token: one secret kept by the desktop's keyring so that a
// sign-in survives restarts. The session owns the store: it reads the token at start,
// writes it after a sign-in and deletes it at sign-out. Every failure carries the text
// "Windows Credential Manager" (the session turns it into its own code).
//
// A stored secret counts as a token only when it has the token form (see
// stored_token_from_text); anything else reads as no token.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform_failure.h"
#include "secrets/secret.h"

namespace brenmar {

// The name of the app's entry in the store.
inline constexpr std::string_view kTokenStoreService = "Brenmar UI";

// The user name stored with the entry: the service's web-site domain, a space and
// "sign-in".
std::string token_user_name(std::string_view site_domain);

// The token of a stored secret: the bytes must be exactly 43 characters of A-Z, a-z,
// 0-9, "-" and "_" (so also valid UTF-8); none otherwise. The handed-over buffer is
// wiped over its whole capacity and released on every path.
std::optional<SecretText> stored_token_from_text(SecretBytes bytes);

using TokenRead = std::expected<std::optional<SecretText>, PlatformFailure>;

class TokenStore {
 public:
  explicit TokenStore(std::string service) : service_(std::move(service)) {}
  virtual ~TokenStore() = default;

  const std::string& service() const { return service_; }

  // The stored token; no token when there is none or it is not of the token form.
  virtual TokenRead read_token() = 0;
  // Creates the entry or replaces its secret.
  virtual std::expected<void, PlatformFailure> write_token(std::string_view token) = 0;
  // Deletes the entry; no entry counts as success.
  virtual std::expected<void, PlatformFailure> delete_token() = 0;

 private:
  std::string service_;
};

}  // namespace brenmar
