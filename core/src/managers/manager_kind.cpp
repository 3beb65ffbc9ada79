/*
 * One constant table serves lookups both ways: a key is found by a linear search, a kind by using
 * its enumerator value as the index. The updater functions build on these and add the program
 * itself.
 */
#include "managers/manager_kind.h"

namespace brenmar {

namespace {

// Rows must stand in the order of ManagerKind: WowUp has the value 2 and must be row 2, or its key
// and name would be another manager's.
constexpr ManagerInfo kManagers[] = {
    {ManagerKind::CurseForge, "curseforge", "CurseForge"},
    {ManagerKind::Wago, "wago", "Wago App"},
    {ManagerKind::WowUp, "wowup", "WowUp"},
    {ManagerKind::WowUpCf, "wowup_cf", "WowUp-CF"},
};

}  // namespace

std::span<const ManagerInfo> manager_kinds() {
  return kManagers;
}

std::optional<ManagerKind> manager_index(std::string_view key) {
  for (const ManagerInfo& m : kManagers) {
    if (m.key == key) return m.kind;
  }
  return std::nullopt;
}

std::size_t manager_position(ManagerKind kind) {
  return static_cast<std::size_t>(kind);
}

std::string_view manager_key(ManagerKind kind) {
  return kManagers[manager_position(kind)].key;
}

std::string_view manager_program_name(ManagerKind kind) {
  return kManagers[manager_position(kind)].program_name;
}

std::optional<Updater> updater_from_key(std::string_view key) {
  // A default Updater has no manager, which means the program.
  if (key == kProgramUpdaterKey) return Updater{};
  if (auto kind = manager_index(key)) return Updater{*kind};
  return std::nullopt;
}

std::string_view updater_key(Updater updater) {
  return updater.manager ? manager_key(*updater.manager) : kProgramUpdaterKey;
}

}  // namespace brenmar
