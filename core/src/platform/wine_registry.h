// The registry of a Wine prefix: HKEY_LOCAL_MACHINE from its system.reg and
// HKEY_CURRENT_USER from its user.reg, read afresh (and bounded) on every call. No
// prefix, or a file that is missing, a link, too large or not a registry file, gives
// no entries.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/registry.h"

namespace brenmar {

class WineRegistry final : public RegistryReader {
 public:
  explicit WineRegistry(std::optional<std::filesystem::path> prefix) : prefix_(std::move(prefix)) {}

  std::optional<std::string> read_string(RegistryRoot root, std::string_view key,
                                         std::string_view value) const override;
  std::vector<RegistrySubkey> read_subkeys(RegistryRoot root, std::string_view key,
                                           std::span<const std::string_view> values, std::size_t limit) const override;

 private:
  std::optional<std::string> hive_text(RegistryRoot root) const;

  std::optional<std::filesystem::path> prefix_;
};

// The same registry for one pass of reads on one thread: each file is read (bounded)
// the first time it is asked for and then kept, so the several look-ups of a
// detection cost one read of each file.
class WineRegistrySnapshot final : public RegistryReader {
 public:
  explicit WineRegistrySnapshot(std::filesystem::path prefix) : prefix_(std::move(prefix)) {}

  std::optional<std::string> read_string(RegistryRoot root, std::string_view key,
                                         std::string_view value) const override;
  std::vector<RegistrySubkey> read_subkeys(RegistryRoot root, std::string_view key,
                                           std::span<const std::string_view> values, std::size_t limit) const override;

 private:
  const std::optional<std::string>& hive_text(RegistryRoot root) const;

  std::filesystem::path prefix_;
  mutable std::optional<std::optional<std::string>> machine_;
  mutable std::optional<std::optional<std::string>> user_;
};

}  // namespace brenmar
