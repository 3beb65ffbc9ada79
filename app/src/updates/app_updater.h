// AppUpdater: the program's own update client, and its form over the service transport.
//
// The client asks the update endpoint for the latest release document, downloads the
// release's program file into memory and checks its signature, and installs a
// verified file. Every failure is an UpdateFailureKind; the texts of failures are not
// kept.
//
// The release document (JSON, at most 2 MiB):
//   {"version": "2.1.0", "notes": ..., "pub_date": ...,
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}}}
// An answer 204 offers nothing; so does a version that is not strictly greater than
// the running one (no downgrade, no reinstall). The download is bounded (100 MiB): a
// larger declared length is refused before the body, and a body that runs past the cap
// is cut off.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/updater_settings.h"
#include "http/service_transport.h"
#include "updates/update_failure.h"

namespace brenmar {

inline constexpr std::chrono::milliseconds kUpdateRequestTimeout{120'000};
inline constexpr std::uint64_t kUpdateDownloadCap = 100ull * 1024 * 1024;

// The updater settings of the shell configuration.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // asked in order
  std::string public_key;              // base64 of the minisign public-key text
  bool require_signed_version = true;
  // The endpoint whose origin an installer link must share: first_updater_endpoint,
  // none when the first endpoint is no string.
  std::optional<std::string> link_endpoint;
};

// The settings of the "updater" entry; none when the updater is not configured. A
// missing or malformed member reads as empty (an endpoint that is no string is left
// out of the ones asked), so the client's own checks refuse it.
std::optional<UpdaterSettings> read_updater_settings(const PluginSettings& settings);

// A release the endpoint offered, kept whole for the install step.
struct ReleaseRecord {
  std::string version;       // the announced version text
  std::string download_url;  // the program file's address
  std::string signature;     // base64 of the minisign signature text
  std::string document;      // the release document as received
};

class AppUpdater {
 public:
  virtual ~AppUpdater() = default;
  // The newer release offered, none when nothing newer is offered.
  virtual std::expected<std::optional<ReleaseRecord>, UpdateFailureKind> check() = 0;
  // The release's program file, downloaded and verified.
  virtual std::expected<std::vector<std::uint8_t>, UpdateFailureKind> download(const ReleaseRecord& release) = 0;
  // Puts the verified file in place of the program and starts it; on success this
  // program ends inside the call (an injected end returns instead).
  virtual std::expected<void, UpdateFailureKind> install(const ReleaseRecord& release,
                                                         std::span<const std::uint8_t> file) = 0;
};

// Builds a client whose requests time out after the given time.
using UpdaterBuilder =
    std::function<std::expected<std::unique_ptr<AppUpdater>, UpdateFailureKind>(std::chrono::milliseconds)>;

// The install step as the HTTP client is given it (see updates/executable_install.h).
using InstallStep = std::function<std::expected<void, UpdateFailureKind>(std::span<const std::uint8_t>)>;

struct HttpUpdaterOptions {
  std::string running_version;
  std::string platform;  // the release document's platform key, e.g. "linux-x86_64"
  std::chrono::milliseconds request_timeout = kUpdateRequestTimeout;
  std::uint64_t download_cap = kUpdateDownloadCap;
};

// The client over the service transport (requests on the API host, no token).
class HttpAppUpdater final : public AppUpdater {
 public:
  HttpAppUpdater(const ServiceTransport& transport, UpdaterSettings settings, HttpUpdaterOptions options,
                 InstallStep install);

  std::expected<std::optional<ReleaseRecord>, UpdateFailureKind> check() override;
  std::expected<std::vector<std::uint8_t>, UpdateFailureKind> download(const ReleaseRecord& release) override;
  std::expected<void, UpdateFailureKind> install(const ReleaseRecord& release,
                                                 std::span<const std::uint8_t> file) override;

 private:
  std::expected<std::optional<ReleaseRecord>, UpdateFailureKind> check_endpoint(const std::string& endpoint);

  const ServiceTransport& transport_;
  UpdaterSettings settings_;
  HttpUpdaterOptions options_;
  InstallStep install_;
};

// The release document's platform key of this build ("linux-x86_64", "linux-aarch64");
// none on a processor without releases.
std::optional<std::string> this_platform_key();

// The release offered by a release document (a 200 answer's body) to a program of
// `running_version` on `platform`; none when its version is not newer.
std::expected<std::optional<ReleaseRecord>, UpdateFailureKind> read_release_document(std::string_view text,
                                                                                     std::string_view running_version,
                                                                                     std::string_view platform);

}  // namespace brenmar
