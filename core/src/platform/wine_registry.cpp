#include "platform/wine_registry.h"

#include "files/files.h"
#include "platform/registry_hive.h"

namespace brenmar {

namespace {

std::optional<std::string> read_hive(const std::filesystem::path& prefix, RegistryRoot root) {
  return read_file_limited(prefix / (root == RegistryRoot::LocalMachine ? "system.reg" : "user.reg"), kRegistryFileCap);
}

}  // namespace

std::optional<std::string> WineRegistry::hive_text(RegistryRoot root) const {
  if (!prefix_) return std::nullopt;
  return read_hive(*prefix_, root);
}

std::optional<std::string> WineRegistry::read_string(RegistryRoot root, std::string_view key,
                                                     std::string_view value) const {
  auto text = hive_text(root);
  if (!text) return std::nullopt;
  return hive_read_string(*text, key, value);
}

std::vector<RegistrySubkey> WineRegistry::read_subkeys(RegistryRoot root, std::string_view key,
                                                       std::span<const std::string_view> values,
                                                       std::size_t limit) const {
  auto text = hive_text(root);
  if (!text) return {};
  return hive_read_subkeys(*text, key, values, limit);
}

const std::optional<std::string>& WineRegistrySnapshot::hive_text(RegistryRoot root) const {
  auto& kept = root == RegistryRoot::LocalMachine ? machine_ : user_;
  if (!kept) kept = read_hive(prefix_, root);
  return *kept;
}

std::optional<std::string> WineRegistrySnapshot::read_string(RegistryRoot root, std::string_view key,
                                                             std::string_view value) const {
  const auto& text = hive_text(root);
  if (!text) return std::nullopt;
  return hive_read_string(*text, key, value);
}

std::vector<RegistrySubkey> WineRegistrySnapshot::read_subkeys(RegistryRoot root, std::string_view key,
                                                               std::span<const std::string_view> values,
                                                               std::size_t limit) const {
  const auto& text = hive_text(root);
  if (!text) return {};
  return hive_read_subkeys(*text, key, values, limit);
}

}  // namespace brenmar
