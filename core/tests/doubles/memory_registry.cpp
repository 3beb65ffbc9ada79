/*
 * Keeps the keys in a vector in the order of adding, with a hash index from root and lower-cased
 * path to position. set_string and read_string reach a key through the index, while read_subkeys
 * walks the whole vector to keep that order and then asks read_string for each child's values.
 */
#include "doubles/memory_registry.h"

#include "text/text_case.h"

namespace brenmar {

std::string MemoryRegistry::index_key(RegistryRoot root, std::string_view key) {
  // The leading letter keeps equal paths under the two roots apart: Software under LocalMachine
  // becomes "Msoftware".
  std::string out(1, root == RegistryRoot::LocalMachine ? 'M' : 'U');
  for (char c : key) out.push_back(ascii_lower(c));
  return out;
}

const MemoryRegistry::Key* MemoryRegistry::find(RegistryRoot root, std::string_view key) const {
  auto it = index_.find(index_key(root, key));
  // The pointer holds only until the next key is added, as growing keys_ may move its elements.
  return it == index_.end() ? nullptr : &keys_[it->second];
}

void MemoryRegistry::add_key(RegistryRoot root, std::string_view key) {
  // The size before the push is the new key's position. For a known key emplace inserts nothing,
  // so its first spelling and its values stay.
  if (index_.emplace(index_key(root, key), keys_.size()).second) keys_.push_back(Key{root, std::string(key), {}});
}

void MemoryRegistry::set_string(RegistryRoot root, std::string_view key, std::string_view value,
                                std::string_view text) {
  add_key(root, key);
  Key& k = keys_[index_.at(index_key(root, key))];
  for (auto& [name, stored] : k.values) {
    if (ascii_iequals(name, value)) {
      stored = std::string(text);
      return;
    }
  }
  k.values.emplace_back(std::string(value), std::string(text));
}

std::optional<std::string> MemoryRegistry::read_string(RegistryRoot root, std::string_view key,
                                                       std::string_view value) const {
  const Key* k = find(root, key);
  if (k == nullptr) return std::nullopt;
  for (const auto& [name, text] : k->values) {
    if (ascii_iequals(name, value)) return text;
  }
  return std::nullopt;
}

std::vector<RegistrySubkey> MemoryRegistry::read_subkeys(RegistryRoot root, std::string_view key,
                                                         std::span<const std::string_view> values,
                                                         std::size_t limit) const {
  std::vector<RegistrySubkey> out;
  std::unordered_map<std::string, std::size_t> seen;
  for (const auto& k : keys_) {
    if (k.root != root) continue;
    auto child = child_of_key(k.path, key);
    if (!child) continue;
    std::string folded;
    for (char c : child->name) folded.push_back(ascii_lower(c));
    // Several stored paths can give the same child, perhaps in different case; the first one met
    // supplies the spelling.
    if (seen.contains(folded) || out.size() >= limit) continue;
    seen.emplace(folded, out.size());
    RegistrySubkey sub{std::string(child->name), {}};
    const std::string child_path = key.empty() ? sub.name : std::string(key) + "\\" + sub.name;
    // A child known only through a deeper key has no entry of its own and gets nullopt for each
    // value, so the results still line up with `values`.
    for (std::string_view v : values) sub.values.push_back(read_string(root, child_path, v));
    out.push_back(std::move(sub));
  }
  return out;
}

}  // namespace brenmar
