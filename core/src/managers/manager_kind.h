// The other add-on managers the program knows, and the updater keys of the settings.
//
// Four managers, in a fixed order (the order of every list of managers). Each has the
// lower-case key used in settings and commands and the program name that begins its
// display name in the list of installed programs. An updater is who updates an add-on:
// one of the managers or the program itself, whose key is "brenmar". Pure lookups.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace brenmar {

enum class ManagerKind { CurseForge, Wago, WowUp, WowUpCf };

struct ManagerInfo {
  ManagerKind kind;
  std::string_view key;           // "curseforge", "wago", "wowup", "wowup_cf"
  std::string_view program_name;  // "CurseForge", "Wago App", "WowUp", "WowUp-CF"
};

// The table in its fixed order.
std::span<const ManagerInfo> manager_kinds();

// The manager whose key equals `key` exactly (case-sensitive, whole text); none
// otherwise.
std::optional<ManagerKind> manager_index(std::string_view key);

// The manager's position in the table (0 to 3), key and program name.
std::size_t manager_position(ManagerKind kind);
std::string_view manager_key(ManagerKind kind);
std::string_view manager_program_name(ManagerKind kind);

// Who updates an add-on: a manager, or the program itself when `manager` is none.
struct Updater {
  std::optional<ManagerKind> manager;

  bool is_program() const { return !manager.has_value(); }
  friend bool operator==(const Updater&, const Updater&) = default;
};

// The key that names the program itself as an updater.
inline constexpr std::string_view kProgramUpdaterKey = "brenmar";

// The updater named by a manager key or "brenmar"; none for any other text.
std::optional<Updater> updater_from_key(std::string_view key);

// The key of an updater: the manager's key, or "brenmar" for the program.
std::string_view updater_key(Updater updater);

}  // namespace brenmar
