/*
 * Passes installed-program entries through a row of filters: display name, publisher for
 * CurseForge, icon path, then the caller's path map. detect_manager does this for one manager, and
 * the detect_managers overloads repeat it in table order. The overloads taking Programs share
 * detect_managers_in, which gives each prefix its own path map and records the prefix in the
 * result. launch_manager later needs that prefix to start the program.
 */
#include "managers/manager_detect.h"

#include <cstdint>

#include "text/decimal.h"
#include "text/text_case.h"
#include "text/unicode_text.h"

namespace brenmar {

namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A decimal number that fits a signed 32-bit integer: at most one sign, then digits.
bool is_icon_index(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The negative range reaches one further: "-2147483648" fits, "2147483648" does not.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  return parse_decimal(text, limit).has_value();
}

bool publisher_is_overwolf(std::string_view publisher) {
  return ascii_iequals(publisher, "overwolf");
}

}  // namespace

bool display_name_has_prefix(std::string_view display_name, std::string_view program_name) {
  const std::string_view name = trim_unicode_space(display_name);
  if (name.size() < program_name.size()) return false;
  if (!ascii_iequals(name.substr(0, program_name.size()), program_name)) return false;
  // This keeps WowUp from claiming its sibling: in "WowUp-CF" the character after "WowUp" is '-',
  // not a blank. The size test comes first so that the index is never past the end.
  return name.size() == program_name.size() || name[program_name.size()] == ' ';
}

std::optional<std::string> program_path_from_icon(std::string_view display_icon) {
  std::string_view text = trim_unicode_space(display_icon);
  // The last comma counts, and only when an icon index follows it. In C:\A,B\x.exe the tail
  // "B\x.exe" is no number, so the path stays whole. The index goes before the quotes are
  // stripped, because in "C:\A\x.exe",0 the closing quote stands before the comma.
  if (const std::size_t comma = text.rfind(','); comma != std::string_view::npos) {
    if (is_icon_index(trim_unicode_space(text.substr(comma + 1)))) text = text.substr(0, comma);
  }
  text = trim_unicode_space(text);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  // The length test also covers the four-character suffix taken below.
  if (text.size() < 4 || !is_ascii_letter(text[0]) || text[1] != ':' || text[2] != '\\') return std::nullopt;
  if (!ascii_iequals(text.substr(text.size() - 4), ".exe")) return std::nullopt;
  return std::string(text);
}

std::optional<DetectedManager> detect_manager(std::span<const InstalledProgram> programs, ManagerKind kind,
                                              const ProgramPathMap& map) {
  const std::string_view program_name = manager_program_name(kind);
  // An entry that fails a filter does not end the search, so one without a usable icon cannot hide
  // a later one that has it.
  for (const InstalledProgram& p : programs) {
    if (!display_name_has_prefix(p.display_name, program_name)) continue;
    if (kind == ManagerKind::CurseForge && !publisher_is_overwolf(p.publisher)) continue;
    auto windows_path = program_path_from_icon(p.display_icon);
    if (!windows_path) continue;
    auto local = map(*windows_path);
    if (!local) continue;
    // `wine_prefix` stays empty here, since this function does not know which prefix the entries
    // came from.
    return DetectedManager{kind, std::move(*windows_path), std::move(*local)};
  }
  return std::nullopt;
}

std::vector<DetectedManager> detect_managers(std::span<const InstalledProgram> programs, const ProgramPathMap& map) {
  std::vector<DetectedManager> found;
  for (const ManagerInfo& info : manager_kinds()) {
    if (auto m = detect_manager(programs, info.kind, map)) found.push_back(std::move(*m));
  }
  return found;
}

namespace {

std::vector<DetectedManager> detect_managers_in(const Programs& programs, std::span<const PrefixPrograms> groups) {
  std::vector<DetectedManager> found;
  // Managers are the outer loop, so the result keeps table order and each manager chooses its
  // prefix separately: CurseForge may come from the first and Wago from the second.
  for (const ManagerInfo& info : manager_kinds()) {
    for (const PrefixPrograms& group : groups) {
      // The lambda refers to `group` and must not outlive this pass of the loop.
      const ProgramPathMap map = [&](std::string_view windows_path) {
        return programs.local_program_path_in(windows_path, group.wine_prefix);
      };
      if (auto m = detect_manager(group.programs, info.kind, map)) {
        m->wine_prefix = group.wine_prefix;
        found.push_back(std::move(*m));
        break;
      }
    }
  }
  return found;
}

}  // namespace

std::vector<DetectedManager> detect_managers(const Programs& programs) {
  return detect_managers_in(programs, programs.installed_programs_by_prefix());
}

std::vector<DetectedManager> detect_managers(const Programs& programs, const WinePrefixRegistries& registries) {
  return detect_managers_in(programs, programs.installed_programs_by_prefix(registries));
}

std::expected<void, PlatformFailure> launch_manager(Programs& programs, const DetectedManager& manager) {
  return programs.launch_program_in(manager.program, manager.wine_prefix);
}

}  // namespace brenmar
