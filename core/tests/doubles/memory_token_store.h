// MemoryTokenStore: a token store in memory. A test double; the product never links it.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/token_store.h"

namespace brenmar {

// A store in memory, for tests: `unavailable` makes every operation fail, and
// store_secret plants any bytes as the stored secret.
class MemoryTokenStore final : public TokenStore {
 public:
  MemoryTokenStore() : TokenStore(std::string(kTokenStoreService)) {}

  bool unavailable = false;

  TokenRead read_token() override;
  std::expected<void, PlatformFailure> write_token(std::string_view token) override;
  std::expected<void, PlatformFailure> delete_token() override;

  void store_secret(std::string_view bytes);
  bool has_entry() const;

 private:
  mutable std::mutex mutex_;
  std::optional<SecretBytes> secret_;
};

}  // namespace brenmar
