// The token store over the desktop keyring (the Secret Service, through libsecret).
//
// The entry is one item of the default collection with the attribute target = the
// store's service text (and user = the user name), labelled with the service text.
// The target alone names the entry: a write leaves no other item of that target.
// Every operation connects afresh, looks up the default collection without unlocking
// it, and fails when there is no Secret Service or the collection is missing or
// locked: the store never asks to unlock and never prompts, so it cannot freeze its
// caller behind a dialog. There is no fallback to a plain file. Secrets read from the
// keyring are copied into wiping buffers and the library's copies released.
#pragma once

#include <string>

#include "platform/token_store.h"

namespace brenmar {

class KeyringTokenStore final : public TokenStore {
 public:
  KeyringTokenStore(std::string service, std::string user_name);

  TokenRead read_token() override;
  std::expected<void, PlatformFailure> write_token(std::string_view token) override;
  std::expected<void, PlatformFailure> delete_token() override;

 private:
  std::string user_name_;
};

}  // namespace brenmar
