// The CurseForge requests the program sends to the service's API host, through the
// signed-in session's ServiceCalls, and what their answers give.
//
//   fetch_curseforge_fingerprints  POST /v1/curseforge/fingerprints, body "values=" and
//                                  the fingerprints, in chunks of 2,000; 2 MiB answers
//   fetch_curseforge_latest        GET /v1/curseforge/latest/<family>?projects=...; 512 KiB
//   fetch_curseforge_file          download /v1/curseforge/files/<project>/<file>?flavor=<family>;
//                                  100 MiB into the caller's sink
//   fetch_curseforge_names         GET /v1/curseforge/names?projects=...; 512 KiB
//   fetch_curseforge_icon          GET /v1/curseforge/icons/<project>; 256 KiB
//   link_curseforge_project        GET /v1/curseforge/link/<family>?folder=...&project=|slug=...;
//                                  512 KiB
//
// Lists of numbers are joined with "," in the order given. The family is the game
// flavor's pack family ("retail", or "forever" for both Forever flavors). The fetch
// operations report no reason: none means CurseForge could not be asked, and the
// caller words it; a manual-only or paused project is an answer, not a failure. Only
// link_curseforge_project gives error codes. The operations keep no state and block on
// the service calls; they may run on any worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "curseforge/curseforge_answers.h"
#include "curseforge/curseforge_link.h"
#include "game/flavor.h"
#include "http/service_calls.h"
#include "io/byte_sink.h"

namespace brenmar {

inline constexpr std::size_t kFingerprintChunk = 2'000;
inline constexpr std::uint64_t kFingerprintAnswerCap = 2 * 1024 * 1024;
inline constexpr std::uint64_t kCurseForgeAnswerCap = 512 * 1024;  // latest files, names, links
inline constexpr std::uint64_t kCurseForgeIconCap = 256 * 1024;
inline constexpr std::uint64_t kCurseForgeDownloadCap = 104'857'600;

// The matches of every fingerprint, merged over the chunks (a fingerprint answered
// again keeps its later list). An empty list gives an empty answer without a request;
// any failed request, non-200 status or refused answer gives none.
std::optional<FingerprintAnswer> fetch_curseforge_fingerprints(ServiceCalls& calls,
                                                               std::span<const std::uint32_t> fingerprints);

// The newest file of each project. A 200 answer must name every requested project; a
// 503 pause answer makes every requested project manual-only as "paused" (no page).
// Anything else gives none.
std::optional<LatestAnswer> fetch_curseforge_latest(ServiceCalls& calls, const GameFlavor& flavor,
                                                    std::span<const std::uint64_t> projects);

// How one download ended.
struct DownloadOutcome {
  enum class Kind : std::uint8_t { Downloaded, ManualOnly, Failed };
  Kind kind = Kind::Failed;
  ManualOnly manual;  // ManualOnly only

  static DownloadOutcome downloaded() { return {Kind::Downloaded, {}}; }
  static DownloadOutcome manual_only(ManualOnly manual) { return {Kind::ManualOnly, std::move(manual)}; }
  static DownloadOutcome failed() { return {Kind::Failed, {}}; }
  friend bool operator==(const DownloadOutcome&, const DownloadOutcome&) = default;
};

// Downloads a file's archive into `sink`, telling `arrived` of each piece as it comes
// in. Status 200 is downloaded (the caller checks size and contents); 409 with a
// manual-only answer and 503 with a pause answer are manual only; every other status
// or body, and every failed download (one over the cap included), is failed.
DownloadOutcome fetch_curseforge_file(ServiceCalls& calls, const GameFlavor& flavor, std::uint64_t project,
                                      std::uint64_t file, ByteSink& sink, const DownloadArrivals& arrived);

// The titles of the requested projects that the answer names well (see
// read_project_names); none when the request fails, the status is not 200 or the
// answer is unreadable.
std::optional<ProjectNames> fetch_curseforge_names(ServiceCalls& calls, std::span<const std::uint64_t> projects);

// The project's icon as a data address (see icon_data_address); none when the request
// fails or the answer is no usable image.
std::optional<std::string> fetch_curseforge_icon(ServiceCalls& calls, std::uint64_t project);

// The project that a link names for the add-on folder `folder` (sent percent-encoded).
// Failures: the service call's own code when the request fails; "catalog_unexpected"
// for a body that is too large, not UTF-8 or not JSON, or a 200 answer without a valid
// "project"; for any other status the answer's "error" text as it stands, or
// "link_failed" when it has none.
std::expected<std::uint64_t, std::string> link_curseforge_project(ServiceCalls& calls, const GameFlavor& flavor,
                                                                  std::string_view folder, const CurseForgeLink& link);

}  // namespace brenmar
