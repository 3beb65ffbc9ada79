// URL-safe tokens: exactly 43 characters of A-Z a-z 0-9 "-" "_", the form of the access
// token, the sign-in state, the PKCE verifier and the authorization code. New ones are
// 32 bytes of the system random source in base64url without padding.
//
// Every text here is a secret: it lives in a SecretText, and a refused text is wiped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "secrets/random.h"
#include "secrets/secret.h"

namespace brenmar {

inline constexpr std::size_t kUrlSafeTokenLength = 43;

bool is_url_safe_token(std::string_view text);

// The same text when it has the token form; none otherwise (the refused text is wiped).
std::optional<SecretText> check_url_safe_token(SecretText text);

// A new token from 32 random bytes; none when the random source fails. The bytes are
// wiped.
std::optional<SecretText> random_url_safe_token(const RandomSource& random);

// Appends base64url without padding of `bytes` to `out`.
void append_base64url(SecretText& out, std::span<const std::uint8_t> bytes);
std::string base64url_text(std::span<const std::uint8_t> bytes);

// Appends "name=value" to a form body, after a "&" when the body is not empty, both
// parts encoded as application/x-www-form-urlencoded: A-Z a-z 0-9 "*" "-" "." "_" stay,
// a blank becomes "+", every other byte "%XX".
void append_form_pair(SecretText& out, std::string_view name, std::string_view value);

}  // namespace brenmar
