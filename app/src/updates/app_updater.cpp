/*
 * Turns the updater settings into a client that finds, fetches and hands over a newer release. The
 * client asks the endpoints in turn, and read_release_document makes a ReleaseRecord from a 200
 * answer. That record goes to download, which collects the file in a MemorySink and verifies it;
 * record and file then go to install, which runs the injected step. The client changes none of its
 * members between calls, so the caller keeps the record and the file.
 */
#include "updates/app_updater.h"

#include "config/app_identity.h"
#include "json/json_reader.h"
#include "updates/release_signature.h"

namespace brenmar {

namespace {

using Failure = std::unexpected<UpdateFailureKind>;

// SinkRefused counts as TooLarge because MemorySink refuses a chunk for no reason but its cap.
// Unreachable leaves the switch and shares the final return.
UpdateFailureKind transport_failure_kind(TransportFailure failure) {
  switch (failure) {
    case TransportFailure::Refused:
      return UpdateFailureKind::InvalidUrl;
    case TransportFailure::TooLarge:
    case TransportFailure::SinkRefused:
      return UpdateFailureKind::TooLarge;
    case TransportFailure::Unreachable:
      break;
  }
  return UpdateFailureKind::Network;
}

// A missing member and one that is not a string both come out as null, so callers need a single
// test. The pointer leads into `object`, which must outlive it.
const std::string* text_member(const JsonValue& object, std::string_view name) {
  const JsonValue* value = json_member(object, name);
  return value == nullptr ? nullptr : value->as_string();
}

// Collects a download in memory, never past its cap.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::uint64_t cap) : cap_(cap) {}
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
    // The held size never exceeds the cap, so the subtraction cannot wrap. With a cap of 100 and
    // 90 bytes held, a chunk of 10 fits and one of 11 is refused whole.
    if (chunk.size() > cap_ - bytes_.size()) return std::unexpected(IoError::other("over the cap"));
    bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    return {};
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::uint64_t cap_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::optional<UpdaterSettings> read_updater_settings(const PluginSettings& settings) {
  const auto entry = settings.find(kUpdaterPlugin);
  if (entry == settings.end()) return std::nullopt;
  UpdaterSettings read;
  if (const JsonValue* endpoints = json_member(entry->second, "endpoints"); endpoints && endpoints->is_array()) {
    for (const JsonValue& endpoint : *endpoints->as_array()) {
      if (endpoint.is_string()) read.endpoints.push_back(*endpoint.as_string());
    }
  }
  read.link_endpoint = first_updater_endpoint(settings);
  if (const std::string* pubkey = text_member(entry->second, "pubkey")) read.public_key = *pubkey;
  // Only the JSON boolean false turns the version check off.
  const JsonValue* require = json_member(entry->second, "requireSignedVersion");
  // Tests presence, then kind, then value: a missing member or the string "false" leaves the check
  // on.
  read.require_signed_version = !(require && require->as_bool() && !*require->as_bool());
  return read;
}

std::optional<std::string> this_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return std::nullopt;
#endif
}

// The version is compared before the platforms are read, so a document that offers nothing newer
// gives none even when its platforms are missing or malformed.
std::expected<std::optional<ReleaseRecord>, UpdateFailureKind> read_release_document(std::string_view text,
                                                                                     std::string_view running_version,
                                                                                     std::string_view platform) {
  const auto document = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!document || !document->is_object()) return Failure(UpdateFailureKind::InvalidReleaseDocument);
  const std::string* version = text_member(*document, "version");
  if (version == nullptr) return Failure(UpdateFailureKind::InvalidReleaseDocument);
  const auto offered = parse_semantic_version(*version);
  const auto running = parse_semantic_version(running_version);
  if (!offered || !running) return Failure(UpdateFailureKind::InvalidVersion);
  // With 2.1.0 running, an offered 2.1.0 or 2.0.9 ends here as a success without a release; 2.1.1
  // goes on.
  if (compare_versions(*offered, *running) != std::strong_ordering::greater) return std::optional<ReleaseRecord>();

  const JsonValue* platforms = json_member(*document, "platforms");
  if (platforms == nullptr || !platforms->is_object()) return Failure(UpdateFailureKind::InvalidReleaseDocument);
  const JsonValue* entry = json_member(*platforms, platform);
  if (entry == nullptr) return Failure(UpdateFailureKind::NoPlatformEntry);
  // An entry that is no object leaves both pointers null and is reported as an invalid document,
  // unlike an absent entry, which is NoPlatformEntry.
  const std::string* url = entry->is_object() ? text_member(*entry, "url") : nullptr;
  const std::string* signature = entry->is_object() ? text_member(*entry, "signature") : nullptr;
  if (url == nullptr || signature == nullptr) return Failure(UpdateFailureKind::InvalidReleaseDocument);
  if (!url->starts_with("https://")) return Failure(UpdateFailureKind::InvalidUrl);
  // The strings are copied because the pointers lead into `document`, which ends with this call.
  return ReleaseRecord{*version, *url, *signature, std::string(text)};
}

// The transport is kept by reference and must outlive the client; the other arguments are moved
// in.
HttpAppUpdater::HttpAppUpdater(const ServiceTransport& transport, UpdaterSettings settings, HttpUpdaterOptions options,
                               InstallStep install)
    : transport_(transport),
      settings_(std::move(settings)),
      options_(std::move(options)),
      install_(std::move(install)) {}

std::expected<std::optional<ReleaseRecord>, UpdateFailureKind> HttpAppUpdater::check() {
  if (settings_.endpoints.empty()) return Failure(UpdateFailureKind::NoEndpoint);
  // Starts as a failure because a default-constructed result would hold a value and read as
  // "nothing newer".
  std::expected<std::optional<ReleaseRecord>, UpdateFailureKind> result = Failure(UpdateFailureKind::NoEndpoint);
  // The endpoints are asked in order until one answers.
  for (const std::string& endpoint : settings_.endpoints) {
    result = check_endpoint(endpoint);
    // An answer of "nothing newer" is a success too and ends the search. If every endpoint fails,
    // the last failure is returned: BadStatus and then Network gives Network.
    if (result) return result;
  }
  return result;
}

std::expected<std::optional<ReleaseRecord>, UpdateFailureKind> HttpAppUpdater::check_endpoint(
    const std::string& endpoint) {
  // Refused before a request is sent. check() treats this like other failures and goes on to the
  // next endpoint.
  if (!endpoint.starts_with("https://")) return Failure(UpdateFailureKind::InsecureEndpoint);
  ServiceRequest request;
  request.address = endpoint;
  request.timeout = options_.request_timeout;
  request.response_cap = kJsonDocumentBytes;
  const auto response = transport_.send(request);
  if (!response) return Failure(transport_failure_kind(response.error()));
  if (response->status == 204) return std::optional<ReleaseRecord>();
  if (response->status != 200) return Failure(UpdateFailureKind::BadStatus);
  return read_release_document(response->body_text(), options_.running_version, options_.platform);
}

// The whole file is held in memory and returned only after its signature verifies; on a failure
// the bytes are dropped with the local buffer.
std::expected<std::vector<std::uint8_t>, UpdateFailureKind> HttpAppUpdater::download(const ReleaseRecord& release) {
  ServiceRequest request;
  request.address = release.download_url;
  request.timeout = options_.request_timeout;
  request.response_cap = options_.download_cap;
  request.accept = DownloadAccept::FileOnly;
  // The transport and the sink get the same cap, so the sink still bounds the memory by what
  // really arrives.
  MemorySink sink(options_.download_cap);
  const auto response = transport_.download(request, sink);
  if (!response) return Failure(transport_failure_kind(response.error()));
  if (response->status != 200) return Failure(UpdateFailureKind::BadStatus);
  std::vector<std::uint8_t> file = sink.take();
  // The check holds views into the settings and the release, so both must stay unchanged until
  // verification returns.
  const SignatureCheck check{settings_.public_key, release.signature, release.version,
                             settings_.require_signed_version};
  if (auto verified = verify_release_signature(file, check); !verified) return Failure(verified.error());
  return file;
}

std::expected<void, UpdateFailureKind> HttpAppUpdater::install(const ReleaseRecord& release,
                                                               std::span<const std::uint8_t> file) {
  // The record was checked when it was downloaded; the file is checked again so that
  // nothing unverified is ever put in place, whoever calls.
  const SignatureCheck check{settings_.public_key, release.signature, release.version,
                             settings_.require_signed_version};
  if (auto verified = verify_release_signature(file, check); !verified) return Failure(verified.error());
  // Calling an empty std::function would throw, so a client built without an install step reports
  // a failure instead.
  if (!install_) return Failure(UpdateFailureKind::FileSystem);
  return install_(file);
}

}  // namespace brenmar
