/*
 * Turns CurseForge lookups into requests through the caller's ServiceCalls and sorts the replies
 * into answers or failures. The list-based operations join their numbers into a body or query, the
 * others put their ids in the path, and each request carries a byte cap. The status is then
 * weighed together with what the body reads as, so a 503 can still be an answer when it announces
 * a pause. Body parsing is left to the reader functions, except for links, whose JSON is taken
 * apart here. No state is shared between calls, so their order doesn't matter.
 */
#include "curseforge/curseforge_requests.h"

#include "json/json_members.h"
#include "json/json_reader.h"

namespace brenmar {

namespace {

template <class Number>
void append_joined(std::string& out, std::span<const Number> numbers) {
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The comma goes before every number but the first, so 7 and 12 give "7,12" and an empty list
    // leaves `out` as it was.
    if (i > 0) out.push_back(',');
    out += std::to_string(numbers[i]);
  }
}

bool is_unreserved(unsigned char c) {
  // Bytes of 0x80 and above fail every test, so each byte of a multi-byte UTF-8 character is
  // escaped on its own.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and index outside kHex. As
    // unsigned it splits into 12 and 3, giving "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

std::optional<FingerprintAnswer> fetch_curseforge_fingerprints(ServiceCalls& calls,
                                                               std::span<const std::uint32_t> fingerprints) {
  FingerprintAnswer merged;
  for (std::size_t at = 0; at < fingerprints.size(); at += kFingerprintChunk) {
    // The last chunk takes what is left: 4,500 fingerprints go out as 2,000, 2,000 and 500. The
    // loop condition keeps `at` below the size, so the subtraction cannot wrap.
    const auto chunk = fingerprints.subspan(at, std::min(kFingerprintChunk, fingerprints.size() - at));
    std::string body = "values=";
    append_joined(body, chunk);
    auto response = calls.service_request("/v1/curseforge/fingerprints", body, kFingerprintAnswerCap);
    // One failed chunk drops what earlier chunks merged, so a caller never mistakes a partial
    // result for a full one.
    if (!response || response->status != 200) return std::nullopt;
    auto answer = read_fingerprint_answer(response->body_text());
    if (!answer) return std::nullopt;
    for (auto& [fingerprint, matches] : *answer) merged.insert_or_assign(fingerprint, std::move(matches));
  }
  return merged;
}

std::optional<LatestAnswer> fetch_curseforge_latest(ServiceCalls& calls, const GameFlavor& flavor,
                                                    std::span<const std::uint64_t> projects) {
  std::string path = "/v1/curseforge/latest/" + std::string(flavor.family) + "?projects=";
  // Unlike the fingerprint request, an empty list is still sent, with nothing after "projects=".
  append_joined(path, projects);
  auto response = calls.service_get(path, kCurseForgeAnswerCap);
  if (!response) return std::nullopt;
  if (response->status == 200) {
    auto answer = read_latest_answer(response->body_text());
    if (!answer) return std::nullopt;
    for (std::uint64_t project : projects) {
      if (!answer->contains(project)) return std::nullopt;
    }
    return answer;
  }
  // The status alone is not enough: a 503 whose body is no pause answer falls through to none.
  if (response->status == 503 && is_pause_answer(response->body_text())) {
    LatestAnswer paused;
    for (std::uint64_t project : projects) paused.insert_or_assign(project, ManualOnly{ManualReason::Paused, {}});
    return paused;
  }
  return std::nullopt;
}

DownloadOutcome fetch_curseforge_file(ServiceCalls& calls, const GameFlavor& flavor, std::uint64_t project,
                                      std::uint64_t file, ByteSink& sink, const DownloadArrivals& arrived) {
  const std::string path = "/v1/curseforge/files/" + std::to_string(project) + "/" + std::to_string(file) +
                           "?flavor=" + std::string(flavor.family);
  auto response = calls.service_download(path, sink, kCurseForgeDownloadCap, arrived);
  if (!response) return DownloadOutcome::failed();
  switch (response->status) {
    case 200:
      return DownloadOutcome::downloaded();
    case 409:
      // A 409 counts as manual only if its body can be read as such; otherwise the download has
      // simply failed.
      if (auto manual = read_manual_only_answer(response->body_text())) return DownloadOutcome::manual_only(*manual);
      return DownloadOutcome::failed();
    case 503:
      if (is_pause_answer(response->body_text())) {
        return DownloadOutcome::manual_only(ManualOnly{ManualReason::Paused, {}});
      }
      return DownloadOutcome::failed();
    default:
      return DownloadOutcome::failed();
  }
}

std::optional<ProjectNames> fetch_curseforge_names(ServiceCalls& calls, std::span<const std::uint64_t> projects) {
  std::string path = "/v1/curseforge/names?projects=";
  append_joined(path, projects);
  auto response = calls.service_get(path, kCurseForgeAnswerCap);
  if (!response || response->status != 200) return std::nullopt;
  return read_project_names(response->body_text(), projects);
}

std::optional<std::string> fetch_curseforge_icon(ServiceCalls& calls, std::uint64_t project) {
  auto response = calls.service_get("/v1/curseforge/icons/" + std::to_string(project), kCurseForgeIconCap);
  if (!response) return std::nullopt;
  // The status is handed on rather than tested here, so icon_data_address decides on it together
  // with the type and bytes.
  return icon_data_address(response->status, response->content_type, response->body);
}

std::expected<std::uint64_t, std::string> link_curseforge_project(ServiceCalls& calls, const GameFlavor& flavor,
                                                                  std::string_view folder, const CurseForgeLink& link) {
  // Encoding keeps a folder name from ending its own parameter: "A&B" is sent as "A%26B".
  std::string path = "/v1/curseforge/link/" + std::string(flavor.family) + "?folder=" + percent_encode(folder) + "&";
  if (link.kind == CurseForgeLink::Kind::Project) {
    path += "project=" + std::to_string(link.project);
  } else {
    path += "slug=" + link.slug;
  }
  auto response = calls.service_get(path, kCurseForgeAnswerCap);
  if (!response) return std::unexpected(std::string(response.error().code()));
  const std::string_view body = response->body_text();
  if (body.size() > kCurseForgeAnswerBytes) return std::unexpected("catalog_unexpected");
  // Parsing comes before the status check because error answers carry JSON too. A 502 with an HTML
  // page therefore gives "catalog_unexpected", not "link_failed".
  const auto root = json_parse(body, kCurseForgeAnswerBytes, kJsonDocumentDepth);
  if (!root) return std::unexpected("catalog_unexpected");
  if (response->status == 200) {
    const auto project = json_integer(json_member(*root, "project"));
    // Zero and negative numbers must be refused before the cast below, which would turn -1 into a
    // huge project number.
    if (!project || *project < 1) return std::unexpected("catalog_unexpected");
    return static_cast<std::uint64_t>(*project);
  }
  if (const std::string* error = member_text(*root, "error")) return std::unexpected(*error);
  return std::unexpected("link_failed");
}

}  // namespace brenmar
