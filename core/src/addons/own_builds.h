// Builds of the maker's own add-ons (BrenmarUI and, for admin accounts,
// BrenmarCreator), which the service publishes with its signed add-on line.
//
// The builds document is read strictly for the ids the program knows: a malformed
// build of a known id refuses the whole document, builds of other ids are skipped. A
// build is installed by downloading its archive by SHA-256 from the service, checking
// size and digest against the signed document, extracting it (it must hold exactly the
// add-on's folder, spelled exactly) and handing the folder to the stamped install,
// which writes the build number and environment into its TOC file. Nothing in
// Interface/AddOns changes before that last step, which is all or nothing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "addons/install_archive.h"
#include "addons/toc_stamp.h"
#include "curseforge/curseforge_requests.h"
#include "file_names/folder_error.h"
#include "hash/sha256.h"
#include "http/service_calls.h"
#include "io/byte_sink.h"
#include "json/json_value.h"
#include "signed_documents/verify_error.h"

namespace brenmar {

// The detail of the document failure of a malformed builds document.
inline constexpr std::string_view kOwnBuildsDetail = "a build of Brenmar UI's own AddOns";

// The Pack.lua format this program writes.
inline constexpr std::int64_t kPackLuaFormat = 6;

using ThreePartVersion = std::array<std::uint64_t, 3>;

// One build of an own add-on.
struct OwnBuild {
  std::string id;                      // "brenmarui" or "brenmarcreator"
  std::vector<std::int64_t> pack_lua;  // the Pack.lua formats it reads; never empty
  std::string environment;             // the document's environment
  std::uint64_t build = 0;             // at least 1
  Sha256Digest sha256{};               // of the archive
  std::uint64_t size = 0;              // of the archive, at least 1
  ThreePartVersion min_app{};          // the lowest program version that may install it
  bool admin = false;
  friend bool operator==(const OwnBuild&, const OwnBuild&) = default;
};

// The builds of a builds document ({"builds": [...], "environment": text}) in document
// order; DocumentMalformed with kOwnBuildsDetail when the document or a build of a
// known id is malformed.
std::expected<std::vector<OwnBuild>, VerifyError> read_own_builds(const JsonValue& document);

// One build object; none when it breaks a rule.
std::optional<OwnBuild> read_own_build(const JsonValue& object, std::string_view environment);

// The first build whose id is `key`.
const OwnBuild* find_build_by_key(std::span<const OwnBuild> builds, std::string_view key);

// Three "."-separated runs of ASCII digits, each within 64 bits ("0.1.48", "1.02.3").
std::optional<ThreePartVersion> parse_three_part_version(std::string_view text);

// Whether this program, at `program_version`, may install the build: its version is
// at least the build's min app and the build reads Pack.lua format 6.
bool own_build_usable(const OwnBuild& build, std::string_view program_version);

// The service path of a build's archive.
std::string own_build_path(std::string_view id);

// Downloads "/v1/plan/files/<id>" into the sink (at most 100 MiB); only status 200
// counts as downloaded, every other answer and every failure as failed.
DownloadOutcome download_own_build(ServiceCalls& calls, std::string_view id, ByteSink& sink);

// Why install_own_build failed: a write under the game folder (`folder`), the
// download, or the checks of the archive.
struct OwnBuildFailure {
  enum class Kind : std::uint8_t { Folder, DownloadFailed, NotVerified };
  Kind kind = Kind::Folder;
  FolderError folder;  // Folder
  friend bool operator==(const OwnBuildFailure&, const OwnBuildFailure&) = default;
};

// Downloads the build's archive into the download folder and checks its size and
// digest. `fetch` is called with the build's SHA-256 text.
std::expected<DownloadedFile, OwnBuildFailure> download_own_build_file(const ArchiveInstallContext& context,
                                                                       const OwnBuild& build, const FileFetch& fetch);

// Extracts the downloaded build into the open `into` (an empty folder): it must hold
// exactly the add-on's folder, which gets the stamp and, when given, Pack.lua, through
// the folder opened there. The archive is removed. The staged folder; nothing in AddOns
// changes.
std::expected<StagedOwnAddon, OwnBuildFailure> stage_own_build(const ArchiveInstallContext& context,
                                                               const OwnAddon& addon, const OwnBuild& build,
                                                               const DownloadedFile& archive,
                                                               std::optional<std::string_view> pack_lua,
                                                               const OpenFolder& into);

// Installs the build as the add-on `addon` with its stamp and, when given, Pack.lua.
// A folder of that name that is not ours (NotOurs) or a link stops it before anything
// is downloaded. `fetch` is called with the build's SHA-256 text.
std::expected<void, OwnBuildFailure> install_own_build(const ArchiveInstallContext& context, const OwnAddon& addon,
                                                       const OwnBuild& build, std::optional<std::string_view> pack_lua,
                                                       const FileFetch& fetch);

}  // namespace brenmar
