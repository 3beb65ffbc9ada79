// The service's CurseForge answers and their readers.
//
// The program never talks to CurseForge: the service's API host answers for it under
// "/v1/curseforge/". Each reader here takes an answer's body and reads it strictly:
// the body is at most 2 MiB of UTF-8 JSON (depth 32) whose root is an object, and any
// fault refuses the whole answer (none), never a part of it. The one exception is the
// names reader, which skips bad entries one by one. Whole numbers are JSON numbers
// without a fraction, within their own range; member names that carry a number are
// decimal digits with at most one leading "+", within 32 bits for fingerprints and 64
// bits for projects. Everything here is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json_value.h"

namespace brenmar {

// The largest project or file number (2^53 - 1).
inline constexpr std::uint64_t kMaxCurseForgeNumber = 9'007'199'254'740'991;
// The largest CurseForge archive (100 MiB).
inline constexpr std::uint64_t kMaxCurseForgeFileSize = 104'857'600;
// The largest answer body any reader accepts.
inline constexpr std::size_t kCurseForgeAnswerBytes = 2 * 1024 * 1024;

// One CurseForge file that contains a given fingerprint.
struct FingerprintMatch {
  std::uint64_t project = 0;
  std::uint64_t file = 0;
  std::vector<std::string> folders;  // the add-on folders of the file, in answer order
  friend bool operator==(const FingerprintMatch&, const FingerprintMatch&) = default;
};

// Fingerprint to the files that contain it, each list in answer order.
using FingerprintAnswer = std::map<std::uint32_t, std::vector<FingerprintMatch>>;

// One folder of a CurseForge file: a name that passes is_valid_folder_key and the
// folder's fingerprint.
struct CurseForgeModule {
  std::string name;
  std::uint32_t fingerprint = 0;
  friend bool operator==(const CurseForgeModule&, const CurseForgeModule&) = default;
};

// Why a project's file cannot be installed by the program.
enum class ManualReason : std::uint8_t { NotAvailable, DistributionOff, Paused };

// "not_available", "distribution_off" or "paused".
std::string_view manual_reason_word(ManualReason reason);

// A file the user has to fetch by hand, with the CurseForge page to do it, when known.
struct ManualOnly {
  ManualReason reason = ManualReason::NotAvailable;
  std::optional<std::string> page;
  friend bool operator==(const ManualOnly&, const ManualOnly&) = default;
};

// The newest file of a project, ready to install.
struct InstallableFile {
  std::vector<CurseForgeModule> modules;  // in answer order
  std::optional<std::string> version;     // passes is_valid_display_name
  std::uint64_t file = 0;
  std::uint64_t size = 0;  // 1 to kMaxCurseForgeFileSize bytes
  bool beta = false;
  friend bool operator==(const InstallableFile&, const InstallableFile&) = default;
};

// What the service says about the newest file of one project.
using LatestFile = std::variant<InstallableFile, ManualOnly>;

// Project number to its newest file.
using LatestAnswer = std::map<std::uint64_t, LatestFile>;

// Project number to its title (a text that passes is_valid_title).
using ProjectNames = std::map<std::uint64_t, std::string>;

// The answer's root object, or none when the body is over kCurseForgeAnswerBytes, not
// UTF-8, not JSON (depth 32) or its root is not an object.
std::optional<JsonValue> read_curseforge_answer(std::string_view body);

// A fingerprint member name: decimal digits after at most one "+", within 32 bits.
std::optional<std::uint32_t> fingerprint_from_name(std::string_view name);
// A project member name: the same within 64 bits.
std::optional<std::uint64_t> project_from_name(std::string_view name);

// The root's "matches": an object of fingerprint names, each an array of objects with
// "folders" (an array of texts), "project" and "file" (1 to kMaxCurseForgeNumber). A
// fingerprint named twice keeps its later list.
std::optional<FingerprintAnswer> read_fingerprint_answer(std::string_view body);

// The root's "resolved": an object of project names, each a manual-only entry (a text
// "manual" of "not_available" or "distribution_off", with its page) or an installable
// one ("modules", "version", "beta", "file", "size"). A project named twice keeps its
// later entry.
std::optional<LatestAnswer> read_latest_answer(std::string_view body);

// Whether the body is a pause answer: the root's "error" is "curseforge_paused".
bool is_pause_answer(std::string_view body);

// A manual-only download answer: "error" is "manual_only" and "reason" is
// "not_available" or "distribution_off", with the page read from "page".
std::optional<ManualOnly> read_manual_only_answer(std::string_view body);

// The root's "names": each member named by a requested project and holding a text that,
// trimmed of white space, passes is_valid_title, stored trimmed. Other members are
// skipped; none when the answer is unreadable or "names" is not an object.
std::optional<ProjectNames> read_project_names(std::string_view body, std::span<const std::uint64_t> requested);

// A CurseForge page address from an answer's member (nullptr when missing): a text
// shorter than 300 bytes that begins with the CurseForge site base and holds only ASCII
// letters, digits and - . / : _ ; none otherwise.
std::optional<std::string> read_curseforge_page(const JsonValue* member);

// The icon answer as a data address: "data:" + media type + ";base64," + the body in
// standard base64, when the status is 200, the Content-Type (up to its first ";",
// trimmed, ASCII lower case) is image/png, image/jpeg or image/webp and the body is not
// empty; none otherwise.
std::optional<std::string> icon_data_address(std::uint16_t status, const std::optional<std::string>& content_type,
                                             std::span<const std::uint8_t> body);

}  // namespace brenmar
