// MemoryRegistry: a registry in memory. A test double; the product never links it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace brenmar {

// A registry held in memory, for tests. Keys keep the order in which they were first
// named; an intermediate key exists as soon as a key below it does.
class MemoryRegistry final : public RegistryReader {
 public:
  void set_string(RegistryRoot root, std::string_view key, std::string_view value, std::string_view text);
  // A key with no values.
  void add_key(RegistryRoot root, std::string_view key);

  std::optional<std::string> read_string(RegistryRoot root, std::string_view key,
                                         std::string_view value) const override;
  std::vector<RegistrySubkey> read_subkeys(RegistryRoot root, std::string_view key,
                                           std::span<const std::string_view> values, std::size_t limit) const override;

 private:
  struct Key {
    RegistryRoot root;
    std::string path;
    std::vector<std::pair<std::string, std::string>> values;
  };
  static std::string index_key(RegistryRoot root, std::string_view key);
  const Key* find(RegistryRoot root, std::string_view key) const;

  std::vector<Key> keys_;
  std::unordered_map<std::string, std::size_t> index_;  // root and lower-cased path -> key
};

}  // namespace brenmar
