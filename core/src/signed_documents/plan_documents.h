// The plan and add-on line documents: what the service tells the program to install.
//
// The add-on line of a channel describes the maker's own add-on builds; the plan of a
// flavor and channel describes one release of the pack and where each add-on's archive
// comes from. Each document carries its manifest as a signed statement, a channel
// attestation binding the manifest's SHA-256 and release number to the flavor and
// channel asked for, and the release signature. The verifiers below check every
// binding between document, attestation and statement in a fixed order and fail with
// the first VerifyError that applies; a plan's add-on entries are then read and its
// download sources cross-checked against them. All are pure functions of the trust
// keys, the body and the time.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json_value.h"
#include "signed_documents/document_fields.h"
#include "signed_documents/signed_statement.h"
#include "signed_documents/trust_keys.h"
#include "signed_documents/verify_error.h"

namespace brenmar {

// The largest archive a plan may name for download (100 MiB).
inline constexpr std::int64_t kMaxPlanDownloadBytes = 104'857'600;

// An add-on whose archive the program downloads from the code-hosting site.
struct PlanDownload {
  std::string id;
  std::string url;
  std::string asset;   // the archive's file name
  std::string sha256;  // 64 lower-case hex digits
  std::int64_t size = 0;

  friend bool operator==(const PlanDownload&, const PlanDownload&) = default;
};

enum class NotDownloadableReason : std::uint8_t { ManualAddon, CurseForgeNotIntegrated, NotAvailable };

// "manual_addon", "curseforge_not_integrated" or "not_available".
std::string_view not_downloadable_reason_name(NotDownloadableReason reason);

// An add-on the program does not download itself, with where to get it.
struct PlanNotDownloadable {
  std::string id;
  std::optional<std::string> link;
  NotDownloadableReason reason = NotDownloadableReason::NotAvailable;

  friend bool operator==(const PlanNotDownloadable&, const PlanNotDownloadable&) = default;
};

using PlanAddon = std::variant<PlanDownload, PlanNotDownloadable>;

// The id of either kind of entry.
const std::string& plan_addon_id(const PlanAddon& addon);

// A verified add-on line.
struct AddonLine {
  SignedStatement statement;
  std::int64_t release = 0;     // the document's release number
  std::int64_t expires_at = 0;  // the attestation's expiry, ms since 1970 UTC
  Channel channel = Channel::Stable;

  friend bool operator==(const AddonLine&, const AddonLine&) = default;
};

// A verified plan, as the session keeps it.
struct VerifiedPlan {
  std::string flavor;           // the attested flavor, equal to the key asked for
  std::string manifest_digest;  // SHA-256 of the manifest text, lower-case hex
  std::string release_key_id;
  std::string attestation_key_id;
  std::vector<PlanAddon> addons;  // the statement's "addons", in order
  SignedStatement statement;
  std::int64_t release = 0;     // the document's release number
  std::int64_t expires_at = 0;  // the attestation's expiry, ms since 1970 UTC
  Channel channel = Channel::Stable;

  friend bool operator==(const VerifiedPlan&, const VerifiedPlan&) = default;
};

// Verifies the answer body of the add-on line request for `channel`.
std::expected<AddonLine, VerifyError> verify_addon_line(const TrustKeys& keys, std::string_view body, Channel channel,
                                                        std::int64_t now_ms);

// Verifies the answer body of the plan request for the flavor key `flavor_key` and
// `channel`, reads its add-on entries and checks its download sources.
std::expected<VerifiedPlan, VerifyError> verify_channel_manifest(const TrustKeys& keys, std::string_view body,
                                                                 std::string_view flavor_key, Channel channel,
                                                                 std::int64_t now_ms);

// One add-on entry of a plan statement: a download, or why it is not one.
std::expected<PlanAddon, VerifyError> read_plan_addon(const JsonValue& entry);

// The code-hosting download of add-on `id` from its "provider" object: a project of
// the form owner/repository, a release-download address of that project on the
// code-hosting site, a SHA-256 text, an asset name and a size of 1 byte to 100 MiB.
std::expected<PlanAddon, VerifyError> read_github_download(std::string_view id, const JsonValue& provider);

// Every "sources" entry of a plan must be a manual one or match a download entry
// exactly (address, file name, size, digest).
std::expected<void, VerifyError> check_plan_sources(std::span<const PlanAddon> addons,
                                                    std::span<const JsonValue> sources);

}  // namespace brenmar
