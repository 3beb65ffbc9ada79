/*
 * Answers registry look-ups from the text hives of a Wine prefix. A look-up picks the hive by
 * root, streams it through a HiveSections that was given the wanted keys, and then queries the
 * sections kept. WineRegistry does this anew for each call, while WineRegistrySnapshot keeps one
 * result per hive and WinePrefixRegistries holds one snapshot per prefix. A hive that can't be
 * read ends as no value or an empty list, so callers can't tell it from an absent key.
 */
#include "platform/wine_registry.h"

#include "files/files.h"

namespace brenmar {

namespace {

std::filesystem::path hive_file(const std::filesystem::path& prefix, RegistryRoot root) {
  return prefix / (root == RegistryRoot::LocalMachine ? "system.reg" : "user.reg");
}

}  // namespace

std::optional<HiveSections> read_hive_sections(const std::filesystem::path& file,
                                               std::span<const std::string_view> keys) {
  HiveSections sections(keys);
  // The first piece tells a file that is no registry (the header is its first line):
  // the rest of it is not read.
  const auto read = read_file_in_pieces(file, kRegistryFileCap, [&](std::string_view piece) {
    sections.feed(piece);
    return !sections.refused();
  });
  if (!read) return std::nullopt;
  // Runs once, after the last piece and before anyone queries the sections.
  sections.finish();
  return sections;
}

std::optional<std::string> WineRegistry::read_string(RegistryRoot root, std::string_view key,
                                                     std::string_view value) const {
  if (!prefix_) return std::nullopt;
  auto sections = read_hive_sections(hive_file(*prefix_, root), std::span(&key, 1));
  if (!sections) return std::nullopt;
  return sections->read_string(key, value);
}

std::vector<RegistrySubkey> WineRegistry::read_subkeys(RegistryRoot root, std::string_view key,
                                                       std::span<const std::string_view> values,
                                                       std::size_t limit) const {
  if (!prefix_) return {};
  auto sections = read_hive_sections(hive_file(*prefix_, root), std::span(&key, 1));
  if (!sections) return {};
  return sections->read_subkeys(key, values, limit);
}

// The result refers either to a member or to the caller's `other`, so `other` must outlive its
// use. The members are filled from const methods without a lock.
const std::optional<HiveSections>& WineRegistrySnapshot::sections_for(RegistryRoot root, std::string_view key,
                                                                      std::optional<HiveSections>& other) const {
  auto& kept = root == RegistryRoot::LocalMachine ? machine_ : user_;
  // The outer optional says whether the hive was tried, the inner one whether that worked. A
  // failed read is thus remembered too, and later look-ups return none without touching the file
  // again, even for keys outside `keys_`.
  if (!kept) {
    const std::vector<std::string_view> keys(keys_.begin(), keys_.end());
    kept = read_hive_sections(hive_file(prefix_, root), keys);
  }
  if (!*kept || kept->value().covers(key)) return *kept;
  other = read_hive_sections(hive_file(prefix_, root), std::span(&key, 1));
  return other;
}

std::optional<std::string> WineRegistrySnapshot::read_string(RegistryRoot root, std::string_view key,
                                                             std::string_view value) const {
  std::optional<HiveSections> other;
  const auto& sections = sections_for(root, key, other);
  if (!sections) return std::nullopt;
  return sections->read_string(key, value);
}

std::vector<RegistrySubkey> WineRegistrySnapshot::read_subkeys(RegistryRoot root, std::string_view key,
                                                               std::span<const std::string_view> values,
                                                               std::size_t limit) const {
  std::optional<HiveSections> other;
  const auto& sections = sections_for(root, key, other);
  if (!sections) return {};
  return sections->read_subkeys(key, values, limit);
}

WinePrefixRegistries::WinePrefixRegistries(std::vector<std::filesystem::path> prefixes,
                                           std::span<const std::string_view> keys)
    : prefixes_(std::move(prefixes)) {
  registries_.reserve(prefixes_.size());
  // Same order as `prefixes_`, so one index serves both. No hive is read here, and each snapshot
  // copies the keys, so the caller's span may go afterwards.
  for (const auto& prefix : prefixes_) registries_.emplace_back(prefix, keys);
}

}  // namespace brenmar
