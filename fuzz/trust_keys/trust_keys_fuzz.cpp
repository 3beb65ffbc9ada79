// The trust-key table reader on any input, for each environment: a table or a
// non-empty list of errors, never a crash. Beyond that:
//   - every key accepted carries the id its list, environment and bytes give, and no
//     list holds two active keys;
//   - load_trust_keys agrees with read_key_list run on the same group, which only ever
//     appends to the error list it is given;
//   - the input written canonically reads the same as the input;
//   - an accepted table written back from its keys reads back to the same keys.
// An id the fuzzer cannot compute is filled in: when the input is JSON and a key object
// carries the "keyId" "?", the input is also read with the id that its list, group and
// public key give in its place.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/base64.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "signed_documents/trust_keys.h"

namespace {

using namespace brenmar;

using Loaded = std::expected<TrustKeys, std::vector<std::string>>;

void check(bool holds) {
  if (!holds) std::abort();
}

void check_list(const std::vector<TrustKey>& keys, KeyList list, Environment environment) {
  std::size_t active = 0;
  for (const TrustKey& key : keys) {
    check(key.key_id == check_key_id(list, environment, key.public_key));
    if (key.status == KeyStatus::Active) ++active;
  }
  check(active <= 1);
}

JsonValue list_text(const std::vector<TrustKey>& keys) {
  JsonArray out;
  for (const TrustKey& key : keys) {
    JsonObject members;
    members.push_back({"keyId", key.key_id});
    members.push_back({"publicKey", base64_encode(key.public_key)});
    members.push_back({"status", std::string(key_status_name(key.status))});
    out.emplace_back(std::move(members));
  }
  return JsonValue(std::move(out));
}

// The table of `keys` alone, canonical.
std::string written_back(const TrustKeys& keys) {
  JsonObject group;
  group.push_back({"attestation", list_text(keys.attestation_keys)});
  group.push_back({"release", list_text(keys.release_keys)});
  JsonObject root;
  root.push_back({std::string(environment_name(keys.environment)), JsonValue(std::move(group))});
  return json_write(JsonValue(std::move(root)));
}

// What load_trust_keys must give for a parsed root, by read_key_list.
void check_against_lists(const JsonValue& root, Environment environment, const Loaded& loaded) {
  const JsonObject* members = root.as_object();
  if (members == nullptr || members->empty() || members->size() != 1 ||
      members->front().key != environment_name(environment)) {
    // No group to read: no keys at all, or the one "alone" error.
    if (members != nullptr && members->empty()) {
      check(loaded.has_value() && loaded->release_keys.empty() && loaded->attestation_keys.empty());
    } else {
      check(!loaded.has_value() && loaded.error().size() == 1);
    }
    return;
  }
  const JsonValue& group = members->front().value;
  std::vector<std::string> errors = {"earlier"};
  const auto release = read_key_list(group, KeyList::Release, environment, errors);
  const auto attestation = read_key_list(group, KeyList::Attestation, environment, errors);
  check(!errors.empty() && errors.front() == "earlier");
  errors.erase(errors.begin());
  if (errors.empty()) {
    check(loaded.has_value() && loaded->release_keys == release && loaded->attestation_keys == attestation);
  } else {
    check(!loaded.has_value() && loaded.error() == errors);
  }
}

void run(std::string_view text, Environment environment) {
  const Loaded loaded = load_trust_keys(text, environment);
  if (loaded) {
    check(loaded->environment == environment);
    check_list(loaded->release_keys, KeyList::Release, environment);
    check_list(loaded->attestation_keys, KeyList::Attestation, environment);
    const Loaded again = load_trust_keys(written_back(*loaded), environment);
    check(again.has_value() && *again == *loaded);
  } else {
    check(!loaded.error().empty());
    for (const std::string& error : loaded.error()) check(!error.empty());
  }

  auto root = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!root) {
    check(!loaded.has_value() && loaded.error().size() == 1);
    return;
  }
  check_against_lists(*root, environment, loaded);
  const std::string canonical = json_write(*root);
  if (canonical.size() <= kJsonDocumentBytes) check(load_trust_keys(canonical, environment) == loaded);
}

// Replaces each "keyId" "?" of a key object with the id of its list, group and key;
// true when one was replaced.
bool fill_ids(JsonValue& root) {
  bool filled = false;
  JsonObject* groups = root.as_object();
  if (groups == nullptr) return false;
  for (JsonMember& group : *groups) {
    JsonObject* lists = group.value.as_object();
    if (lists == nullptr) continue;
    for (Environment environment : {Environment::Production, Environment::Preprod, Environment::Local}) {
      if (group.key != environment_name(environment)) continue;
      for (JsonMember& list : *lists) {
        JsonArray* keys = list.value.as_array();
        if (keys == nullptr || (list.key != "release" && list.key != "attestation")) continue;
        const KeyList which = list.key == "release" ? KeyList::Release : KeyList::Attestation;
        for (JsonValue& key : *keys) {
          JsonObject* members = key.as_object();
          if (members == nullptr) continue;
          const JsonValue* public_key = json_member(key, "publicKey");
          const std::string* text = public_key != nullptr ? public_key->as_string() : nullptr;
          auto bytes = text != nullptr ? base64_decode(*text, Base64Form::Standard) : std::nullopt;
          if (!bytes || bytes->size() != 32) continue;
          Ed25519PublicKey raw{};
          std::copy(bytes->begin(), bytes->end(), raw.begin());
          for (JsonMember& member : *members) {
            if (member.key != "keyId" || member.value.as_string() == nullptr || *member.value.as_string() != "?") {
              continue;
            }
            member.value = check_key_id(which, environment, raw);
            filled = true;
          }
        }
      }
    }
  }
  return filled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Environment environments[] = {Environment::Production, Environment::Preprod, Environment::Local};
  for (Environment environment : environments) run(text, environment);
  auto root = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  if (root && fill_ids(*root)) {
    const std::string filled = json_write(*root);
    for (Environment environment : environments) run(filled, environment);
  }
  return 0;
}
