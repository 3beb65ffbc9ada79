/*
 * Wipes memory through libsodium, passing over null pointers and zero lengths.
 */
#include "secrets/secret.h"

#include <sodium.h>

namespace brenmar {

void wipe_memory(void* p, std::size_t n) {
  if (p != nullptr && n > 0) sodium_memzero(p, n);
}

}  // namespace brenmar
