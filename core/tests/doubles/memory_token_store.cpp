/*
 * Holds at most one secret, guarded by one mutex. Reading, writing and deleting check
 * `unavailable` first and then fail without touching the secret; store_secret and has_entry skip
 * that check, so a test can plant or look for an entry while the store is failing.
 */
#include "doubles/memory_token_store.h"

#include "platform/platform_failure.h"

namespace brenmar {

TokenRead MemoryTokenStore::read_token() {
  std::lock_guard lock(mutex_);
  if (unavailable) return std::unexpected(PlatformFailure{kFailureCredentialStore});
  // Having no entry is a successful read of an empty optional, not a failure.
  if (!secret_) return std::optional<SecretText>();
  return stored_token_from_text(SecretBytes(secret_->begin(), secret_->end()));
}

std::expected<void, PlatformFailure> MemoryTokenStore::write_token(std::string_view token) {
  std::lock_guard lock(mutex_);
  if (unavailable) return std::unexpected(PlatformFailure{kFailureCredentialStore});
  secret_.emplace(token.begin(), token.end());
  return {};
}

std::expected<void, PlatformFailure> MemoryTokenStore::delete_token() {
  std::lock_guard lock(mutex_);
  if (unavailable) return std::unexpected(PlatformFailure{kFailureCredentialStore});
  // Deleting succeeds even when nothing is stored.
  secret_.reset();
  return {};
}

void MemoryTokenStore::store_secret(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  secret_.emplace(bytes.begin(), bytes.end());
}

bool MemoryTokenStore::has_entry() const {
  std::lock_guard lock(mutex_);
  return secret_.has_value();
}

}  // namespace brenmar
