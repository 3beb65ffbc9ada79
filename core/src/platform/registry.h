// Read-only registry access: the few keys and values the app reads (game install
// locations and the uninstall lists), behind an interface with a Wine backend
// (wine_registry.h) and an in-memory fake for tests.
//
// Keys are texts of names separated by "\" below a root, for example
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall". Key and value names compare
// without regard to ASCII letter case; the empty value name is the key's default
// value. A string value is REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ (its
// parts joined by line feeds), decoded from UTF-16 with invalid units replaced by
// U+FFFD and trailing NUL characters removed. Nothing here fails: a missing source,
// key or value gives none or an empty list.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brenmar {

enum class RegistryRoot { CurrentUser, LocalMachine };

// One direct sub-key of a key, with the string values asked for (none for each one
// that is missing or not a string).
struct RegistrySubkey {
  std::string name;
  std::vector<std::optional<std::string>> values;
  friend bool operator==(const RegistrySubkey&, const RegistrySubkey&) = default;
};

class RegistryReader {
 public:
  virtual ~RegistryReader() = default;

  virtual std::optional<std::string> read_string(RegistryRoot root, std::string_view key,
                                                 std::string_view value) const = 0;

  // The direct sub-keys of `key` in registry order, at most `limit` of them, each with
  // the values named in `values`, in that order.
  virtual std::vector<RegistrySubkey> read_subkeys(RegistryRoot root, std::string_view key,
                                                   std::span<const std::string_view> values,
                                                   std::size_t limit) const = 0;
};

inline std::optional<std::string> read_registry_string(const RegistryReader& registry, RegistryRoot root,
                                                       std::string_view key, std::string_view value) {
  return registry.read_string(root, key, value);
}

// The direct child name of `key` that `path` lies in, and whether `path` is that child
// itself; none when `path` is not below `key` (names compared without ASCII case) or
// the child name is empty.
struct ChildOfKey {
  std::string_view name;
  bool is_child_itself;
};
std::optional<ChildOfKey> child_of_key(std::string_view path, std::string_view key);

}  // namespace brenmar
