/*
 * Reads the service's builds document into OwnBuild values, judges whether this program can use
 * one, and carries a chosen build from download to installed add-on. The install runs in a fixed
 * order: check the add-on folder already there, fetch the archive by digest, open a staging
 * folder, extract and stamp in it, then hand the result to install_own_folders. Each step returns
 * at its first failure, so a later step can rely on what the earlier ones checked. Failures are
 * folded into three kinds, and only Folder carries a FolderError with the details.
 */
#include "addons/own_builds.h"

#include <algorithm>

#include "addons/staging_cleanup.h"
#include "addons/work_folder.h"
#include "archive/extract_zip.h"
#include "json/json_members.h"
#include "text/decimal.h"

namespace brenmar {

namespace {

using F = OwnBuildFailure::Kind;

constexpr std::string_view kZipType = "application/zip";

// Zero and negative numbers give none, which also keeps the cast from wrapping: -1 would otherwise
// become 2^64 - 1.
std::optional<std::uint64_t> positive_integer(const JsonValue* value) {
  auto n = json_integer(value);
  if (!n || *n <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

// An id added here also becomes one whose malformed builds refuse the whole document in
// read_own_builds.
bool is_known_build_id(std::string_view id) {
  return id == "brenmarui" || id == "brenmarcreator";
}

// For the kinds without folder details; the folder member stays default, so F::Folder goes through
// folder_failure instead.
OwnBuildFailure failure(F kind) {
  return OwnBuildFailure{kind, {}};
}
OwnBuildFailure folder_failure(FolderError error) {
  return OwnBuildFailure{F::Folder, std::move(error)};
}

}  // namespace

std::optional<ThreePartVersion> parse_three_part_version(std::string_view text) {
  ThreePartVersion version{};
  for (std::size_t part = 0; part < version.size(); ++part) {
    const std::size_t dot = text.find('.');
    const bool last = part + 1 == version.size();
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    // For the last part dot is npos, so substr takes the whole rest of the text.
    auto number = parse_decimal(text.substr(0, dot));
    if (!number) return std::nullopt;
    version[part] = *number;
    if (!last) text.remove_prefix(dot + 1);
  }
  return version;
}

std::optional<OwnBuild> read_own_build(const JsonValue& object, std::string_view environment) {
  const JsonValue* file = json_member(object, "file");
  if (file == nullptr || !file->is_object()) return std::nullopt;
  auto size = positive_integer(json_member(*file, "size"));
  const std::string* content_type = member_text(*file, "contentType");
  const std::string* sha256_text = member_text(*file, "sha256");
  // The content type is compared exactly, so another letter case or an added parameter refuses the
  // build.
  if (!size || content_type == nullptr || *content_type != kZipType || sha256_text == nullptr) return std::nullopt;
  auto sha256 = parse_sha256_hex(*sha256_text);
  if (!sha256) return std::nullopt;

  const JsonValue* pack_lua = json_member(object, "packLua");
  if (pack_lua == nullptr || !pack_lua->is_array() || pack_lua->as_array()->empty()) return std::nullopt;
  std::vector<std::int64_t> formats;
  // One element that is not an integer refuses the build, but an integer this program does not
  // know is kept: own_build_usable decides later whether a format fits.
  for (const JsonValue& format : *pack_lua->as_array()) {
    auto n = json_integer(&format);
    if (!n) return std::nullopt;
    formats.push_back(*n);
  }

  const std::string* id = member_text(object, "id");
  auto build = positive_integer(json_member(object, "build"));
  const std::string* min_app_text = member_text(object, "minApp");
  if (id == nullptr || !build || min_app_text == nullptr) return std::nullopt;
  auto min_app = parse_three_part_version(*min_app_text);
  if (!min_app) return std::nullopt;

  const JsonValue* admin = json_member(object, "admin");
  // A missing or non-boolean "admin" reads as false and does not refuse the build, unlike the
  // members above.
  const bool is_admin = admin != nullptr && admin->as_bool() != nullptr && *admin->as_bool();
  return OwnBuild{*id, std::move(formats), std::string(environment), *build, *sha256, *size, *min_app, is_admin};
}

std::expected<std::vector<OwnBuild>, VerifyError> read_own_builds(const JsonValue& document) {
  const auto malformed = std::unexpected(verify_error(VerifyKind::DocumentMalformed, kOwnBuildsDetail));
  const JsonValue* builds = json_member(document, "builds");
  const std::string* environment = member_text(document, "environment");
  if (builds == nullptr || !builds->is_array() || environment == nullptr) return malformed;
  std::vector<OwnBuild> out;
  for (const JsonValue& element : *builds->as_array()) {
    const std::string* id = member_text(element, "id");
    // The id is looked at before the rest of the element, so a build of another id may have any
    // shape without refusing the document.
    if (id == nullptr || !is_known_build_id(*id)) continue;
    auto build = read_own_build(element, *environment);
    if (!build) return malformed;
    out.push_back(std::move(*build));
  }
  return out;
}

// The pointer leads into the caller's storage and is valid only while those builds stay in place;
// null when no id matches.
const OwnBuild* find_build_by_key(std::span<const OwnBuild> builds, std::string_view key) {
  auto it = std::find_if(builds.begin(), builds.end(), [&](const OwnBuild& b) { return b.id == key; });
  return it == builds.end() ? nullptr : &*it;
}

bool own_build_usable(const OwnBuild& build, std::string_view program_version) {
  auto version = parse_three_part_version(program_version);
  // The arrays compare part by part as numbers: 0.1.48 is above 0.1.9, though as text it would
  // sort below. A program version that does not parse makes every build unusable.
  if (!version || *version < build.min_app) return false;
  return std::find(build.pack_lua.begin(), build.pack_lua.end(), kPackLuaFormat) != build.pack_lua.end();
}

std::string own_build_path(std::string_view id) {
  return "/v1/plan/files/" + std::string(id);
}

DownloadOutcome download_own_build(ServiceCalls& calls, std::string_view id, ByteSink& sink) {
  // A non-200 body comes back in the response, which wipes it when released.
  auto response = calls.service_download(own_build_path(id), sink, kMaxArchiveBytes, {});
  if (!response || response->status != 200) return DownloadOutcome::failed();
  return DownloadOutcome::downloaded();
}

std::expected<DownloadedFile, OwnBuildFailure> download_own_build_file(const ArchiveInstallContext& context,
                                                                       const OwnBuild& build, const FileFetch& fetch) {
  // The digest text names the archive file and is also the id handed to the download, so builds
  // with different content never share a file name.
  const std::string id = bytes_to_hex(build.sha256);
  const std::filesystem::path archive = context.download_folder / (id + ".zip");
  const FileDownload download =
      download_verified_file({archive, ExpectedFile{build.sha256, build.size}, build.size, id}, fetch, context.ops);
  switch (download.kind) {
    case FileDownload::Kind::Downloaded:
      break;
    case FileDownload::Kind::NotVerified:
      return std::unexpected(failure(F::NotVerified));
    case FileDownload::Kind::ManualOnly:
    case FileDownload::Kind::DownloadFailed:
    case FileDownload::Kind::WriteFailed:  // an answer that could not be stored is no download here
      return std::unexpected(failure(F::DownloadFailed));
  }
  return download.file;
}

std::expected<StagedOwnAddon, OwnBuildFailure> stage_own_build(const ArchiveInstallContext& context,
                                                               const OwnAddon& addon, const OwnBuild& build,
                                                               const DownloadedFile& archive,
                                                               std::optional<std::string_view> pack_lua,
                                                               const OpenFolder& into) {
  FileOps& ops = context.ops;
  const FileNameRules& rules = context.rules;
  auto folders = extract_zip(archive.path, into, rules, ops, kArchiveEntryLimit, kArchiveByteLimit);
  (void)ops.remove_file(archive.path);
  // The archive's removal has been tried by now whether or not extraction worked, and its result
  // is ignored, so a failed removal does not fail the install.
  if (!folders) {
    // Only a failed write is a folder failure. Every other extraction error counts against the
    // archive and becomes NotVerified.
    if (folders.error().kind == ExtractError::Kind::Write) {
      return std::unexpected(folder_failure(FolderError::write_failed(folders.error().failure)));
    }
    return std::unexpected(failure(F::NotVerified));
  }
  // The size is tested first because front() on an empty list is undefined. A second top-level
  // folder refuses the archive even when the expected one is present.
  if (folders->size() != 1 || folders->front() != addon.folder) return std::unexpected(failure(F::NotVerified));
  auto staged = staged_own_addon(addon, into, folders->front());
  if (!staged) return std::unexpected(folder_failure(staged.error()));
  // Stamping happens while the folder is still in staging, so a failure here leaves the installed
  // add-on as it was.
  if (auto stamped =
          stamp_staged(addon, staged->opened, AddonStamp{build.build, build.environment}, pack_lua, rules, ops);
      !stamped) {
    return std::unexpected(folder_failure(stamped.error()));
  }
  return std::move(*staged);
}

std::expected<void, OwnBuildFailure> install_own_build(const ArchiveInstallContext& context, const OwnAddon& addon,
                                                       const OwnBuild& build, std::optional<std::string_view> pack_lua,
                                                       const FileFetch& fetch) {
  FileOps& ops = context.ops;
  const FileNameRules& rules = context.rules;
  // Only the failure matters here; the fields read are not used.
  if (auto installed = read_toc_fields(context.game.path(), addon, rules); !installed) {
    return std::unexpected(folder_failure(installed.error()));
  }
  auto archive = download_own_build_file(context, build, fetch);
  if (!archive) return std::unexpected(archive.error());

  // The archive stays when there is no staging folder; the next attempt replaces it.
  auto own = prepare_own_staging(context.game, rules, ops);
  if (!own) return std::unexpected(folder_failure(own.error()));
  // Created as soon as the staging folder exists, so every later return, failed or not, passes
  // through it. It is destroyed after `staged` and before `own`, which follows from the order of
  // declaration; keep that order when moving these lines.
  const StagingCleanup cleanup(ops, context.game.path(), own->staging);
  auto staged = stage_own_build(context, addon, build, *archive, pack_lua, own->opened);
  if (!staged) return std::unexpected(staged.error());
  // The install takes a span of staged add-ons; this one is passed as a span of length 1 over the
  // value inside `staged`.
  if (auto installed = install_own_folders(context.game, std::span(&*staged, 1), rules, ops, context.now_ms);
      !installed) {
    return std::unexpected(folder_failure(installed.error()));
  }
  return {};
}

}  // namespace brenmar
