// The signed-document readers on any input: every input is refused with one error or
// verified, never a crash. The harness signs what it is given with keys made when it
// starts, so that inputs reach the checks behind the signatures; a text it signed
// itself must never fail a signature check.
//
// The first byte picks what the rest is:
//   0: manifest NUL attestation NUL document, a plan or add-on line document in which
//      @MANIFEST@, @ATTESTATION@, @RSIG@ and @ASIG@ stand for the signed texts;
//   1: a statement, signed with the release key;
//   2: an attestation, signed with the attestation key;
//   3: text NUL key id NUL signature, verified as given.
// In every text @RK@ and @AK@ stand for the two key ids, and in an attestation @SHA@
// stands for the manifest's SHA-256.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/base64.h"
#include "file_names/file_name_rules.h"
#include "hash/sha256.h"
#include "json/json_writer.h"
#include "signed_documents/plan_documents.h"
#include "signed_documents/release_manifest.h"
#include "signed_documents/signed_statement.h"
#include "signed_documents/trust_keys.h"

namespace {

using namespace brenmar;

constexpr std::int64_t kNow = 1'750'000'000'000;  // 2025-06-15T15:06:40Z

struct Signer {
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};
  std::string key_id;
};

struct Harness {
  Signer release;
  Signer attestation;
  TrustKeys keys;
  WindowsFileNameRules rules;

  Harness() {
    if (!sodium_ready()) std::abort();
    crypto_sign_keypair(release.public_key.data(), release.secret_key.data());
    crypto_sign_keypair(attestation.public_key.data(), attestation.secret_key.data());
    release.key_id = check_key_id(KeyList::Release, Environment::Production, release.public_key);
    attestation.key_id = check_key_id(KeyList::Attestation, Environment::Production, attestation.public_key);
    std::string table = R"({"production":{"attestation":[{"keyId":")" + attestation.key_id + R"(","publicKey":")" +
                        base64_encode(attestation.public_key) + R"(","status":"active"}],"release":[{"keyId":")" +
                        release.key_id + R"(","publicKey":")" + base64_encode(release.public_key) +
                        R"(","status":"active"}]}})";
    auto loaded = load_trust_keys(table, Environment::Production);
    if (!loaded) std::abort();
    keys = std::move(*loaded);
  }

  std::string sign(const Signer& signer, std::string_view text) const {
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         signer.secret_key.data());
    return base64_encode(signature);
  }

  std::string fill(std::string text) const {
    replace_all(text, "@RK@", release.key_id);
    replace_all(text, "@AK@", attestation.key_id);
    return text;
  }

  static void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
};

const Harness& harness() {
  static const Harness h;
  return h;
}

std::vector<std::string_view> split(std::string_view text, std::size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  out.push_back(text);
  while (out.size() < parts) out.emplace_back();
  return out;
}

std::string json_text(std::string_view text) {
  std::string out;
  json_append_string(out, text);
  return out;
}

// Reads everything behind a verified statement the way the plan reader does.
void read_statement(const Harness& h, const SignedStatement& statement) {
  VerifiedPlan plan;
  plan.flavor = "retail";
  plan.statement = statement;
  if (const JsonValue* addons = json_member(statement.value, "addons"); addons && addons->as_array()) {
    for (const JsonValue& entry : *addons->as_array()) {
      auto addon = read_plan_addon(entry);
      if (!addon) return;
      plan.addons.push_back(std::move(*addon));
    }
  }
  (void)read_release_manifest(plan, h.rules);
}

void run_document(const Harness& h, std::string_view input) {
  const auto parts = split(input, 3);
  const std::string manifest = h.fill(std::string(parts[0]));
  std::string attestation = h.fill(std::string(parts[1]));
  Harness::replace_all(attestation, "@SHA@", sha256_hex(manifest));
  std::string body = h.fill(std::string(parts[2]));
  Harness::replace_all(body, "@RSIG@", json_text(h.sign(h.release, manifest)));
  Harness::replace_all(body, "@ASIG@", json_text(h.sign(h.attestation, attestation)));
  Harness::replace_all(body, "@MANIFEST@", json_text(manifest));
  Harness::replace_all(body, "@ATTESTATION@", json_text(attestation));
  for (std::string_view flavor : {"retail", "forever"}) {
    if (auto plan = verify_channel_manifest(h.keys, body, flavor, Channel::Stable, kNow)) {
      if (plan->flavor != flavor) std::abort();
      (void)plan_with_manifest(h.rules, std::move(*plan));
    }
  }
  for (Channel channel : {Channel::Stable, Channel::Beta}) {
    if (auto line = verify_addon_line(h.keys, body, channel, kNow)) {
      if (line->channel != channel) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Harness& h = harness();
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      run_document(h, input);
      break;
    case 1: {
      const std::string text = h.fill(std::string(input));
      auto statement = verify_statement(h.keys, text, h.release.key_id, h.sign(h.release, text), kReleasePurpose);
      if (statement) {
        read_statement(h, *statement);
      } else if (statement.error().kind == VerifyKind::StatementSignatureText ||
                 statement.error().kind == VerifyKind::StatementSignatureBad) {
        std::abort();  // signed here, so the signature holds
      }
      break;
    }
    case 2: {
      const std::string text = h.fill(std::string(input));
      auto attested = verify_channel_attestation(h.keys, text, h.attestation.key_id, h.sign(h.attestation, text), kNow);
      if (!attested && (attested.error().kind == VerifyKind::AttestationSignatureText ||
                        attested.error().kind == VerifyKind::AttestationSignatureBad)) {
        std::abort();
      }
      if (attested && attested->expires_at + kAttestationSkewMs < kNow) std::abort();
      break;
    }
    default: {
      const auto parts = split(input, 3);
      const std::string key_id = h.fill(std::string(parts[1]));
      (void)verify_statement(h.keys, parts[0], key_id, parts[2], kReleasePurpose);
      (void)verify_channel_attestation(h.keys, parts[0], key_id, parts[2], kNow);
      break;
    }
  }
  return 0;
}
