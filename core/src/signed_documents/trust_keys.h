// The trust keys: the Ed25519 public keys built into the program that every signed
// service document is verified against.
//
// Release keys sign the statements that describe a release; attestation keys sign the
// short-lived channel attestations. The built-in table is JSON: one group per
// environment, each with a "release" and an "attestation" list of key objects
// {"keyId", "publicKey", "since", "status"}. A key's id is derived from the key itself
// (list name, environment, first 6 bytes of the key's SHA-256 in hex), so an id that
// does not belong to its key is a fault of the table. load_trust_keys reads the group
// of one environment and reports every fault it finds; start-up refuses to run with
// any. TrustKeys never change after loading and may be read from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"

namespace brenmar {

enum class Environment : std::uint8_t { Production = 0, Preprod = 1, Local = 2 };

// "production", "preprod" or "local": the name the table and the statements use.
std::string_view environment_name(Environment environment);

enum class KeyStatus : std::uint8_t { Upcoming = 0, Active = 1, Retired = 2, Revoked = 3 };

// "upcoming", "active", "retired" or "revoked".
std::string_view key_status_name(KeyStatus status);

enum class KeyList : std::uint8_t { Release, Attestation };

// "release" or "attestation".
std::string_view key_list_name(KeyList list);

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

struct TrustKey {
  std::string key_id;
  Ed25519PublicKey public_key{};
  KeyStatus status = KeyStatus::Upcoming;

  friend bool operator==(const TrustKey&, const TrustKey&) = default;
};

struct TrustKeys {
  std::vector<TrustKey> release_keys;      // in table order
  std::vector<TrustKey> attestation_keys;  // in table order
  Environment environment = Environment::Production;

  friend bool operator==(const TrustKeys&, const TrustKeys&) = default;
};

// Reads the group of `environment` from the table `text`. A root without members gives
// no keys at all; a root holding anything but that one group, a text that is not JSON
// and every fault of a key list are failures, given as all their error texts (release
// list first, each list in table order).
std::expected<TrustKeys, std::vector<std::string>> load_trust_keys(std::string_view text, Environment environment);

// The keys of `group`'s list `list`, in order, each checked; the texts of the faults
// found are appended to `errors` (a faulty key is left out).
std::vector<TrustKey> read_key_list(const JsonValue& group, KeyList list, Environment environment,
                                    std::vector<std::string>& errors);

// The id that a key of `list` in `environment` with these bytes must carry.
std::string check_key_id(KeyList list, Environment environment, std::span<const std::uint8_t, 32> key);

// Release keys that are not revoked.
std::size_t count_usable_release_keys(const TrustKeys& keys);
// Attestation keys that are upcoming or active.
std::size_t count_usable_attestation_keys(const TrustKeys& keys);
// True when both counts are above 0: signed documents can then be verified at all.
bool verification_available(const TrustKeys& keys);

}  // namespace brenmar
