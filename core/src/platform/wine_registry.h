// The registry of a Wine prefix: HKEY_LOCAL_MACHINE from its system.reg and
// HKEY_CURRENT_USER from its user.reg, each read bounded and in pieces, never held
// whole. No prefix, or a file that is missing, a link, too large or not a registry
// file, gives no entries.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_hive.h"

namespace brenmar {

// The sections of `keys` and below of one registry file (registry_hive.h), read in one
// pass; none when the file is missing, a link, not a file or larger than
// kRegistryFileCap.
std::optional<HiveSections> read_hive_sections(const std::filesystem::path& file,
                                               std::span<const std::string_view> keys);

// Every read reads its file afresh.
class WineRegistry final : public RegistryReader {
 public:
  explicit WineRegistry(std::optional<std::filesystem::path> prefix) : prefix_(std::move(prefix)) {}

  std::optional<std::string> read_string(RegistryRoot root, std::string_view key,
                                         std::string_view value) const override;
  std::vector<RegistrySubkey> read_subkeys(RegistryRoot root, std::string_view key,
                                           std::span<const std::string_view> values, std::size_t limit) const override;

 private:
  std::optional<std::filesystem::path> prefix_;
};

// The same registry for one pass of reads on one thread, which names the keys it will
// read: each file is read and scanned once, the first time it is asked for, keeping
// the sections of those keys and of the keys below them, so that the several look-ups
// of a detection cost one pass over each file. A read of another key reads the file
// again for that key alone.
class WineRegistrySnapshot final : public RegistryReader {
 public:
  WineRegistrySnapshot(std::filesystem::path prefix, std::span<const std::string_view> keys)
      : prefix_(std::move(prefix)), keys_(keys.begin(), keys.end()) {}

  std::optional<std::string> read_string(RegistryRoot root, std::string_view key,
                                         std::string_view value) const override;
  std::vector<RegistrySubkey> read_subkeys(RegistryRoot root, std::string_view key,
                                           std::span<const std::string_view> values, std::size_t limit) const override;

 private:
  // The kept sections of `root`'s file when they cover `key`; else that file read again
  // for `key` into `other`.
  const std::optional<HiveSections>& sections_for(RegistryRoot root, std::string_view key,
                                                  std::optional<HiveSections>& other) const;

  std::filesystem::path prefix_;
  std::vector<std::string> keys_;
  mutable std::optional<std::optional<HiveSections>> machine_;
  mutable std::optional<std::optional<HiveSections>> user_;
};

// The registries of the prefixes of one detection: the prefix list taken once, and a
// WineRegistrySnapshot of each prefix over the keys that every road of the detection
// names, so that those roads (the game's folders, the uninstall lists) read and scan
// each file once between them. Made for one detection and dropped after it, never
// kept: the next detection reads the files again and sees what was written between.
class WinePrefixRegistries {
 public:
  WinePrefixRegistries(std::vector<std::filesystem::path> prefixes, std::span<const std::string_view> keys);

  const std::vector<std::filesystem::path>& prefixes() const { return prefixes_; }
  // The registry of prefixes()[index].
  const RegistryReader& registry(std::size_t index) const { return registries_.at(index); }

 private:
  std::vector<std::filesystem::path> prefixes_;
  std::vector<WineRegistrySnapshot> registries_;
};

}  // namespace brenmar
