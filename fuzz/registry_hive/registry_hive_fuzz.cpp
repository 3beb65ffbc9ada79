// Any text as a Wine registry file: the readers never crash, give UTF-8 texts only,
// keep to the sub-key limit, and give sub-key names that are single non-empty names;
// the text read in two pieces, cut where its first byte says, reads as the whole; and
// a pass keeping a few keys reads of them what a pass keeping everything reads.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "json/json_reader.h"
#include "platform/registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static constexpr std::array<std::string_view, 3> kValues{"DisplayName", "Publisher", "DisplayIcon"};
  for (std::string_view key : {std::string_view("K"), std::string_view("Software\\K"), std::string_view("")}) {
    for (std::string_view value : {std::string_view("A"), std::string_view("")}) {
      auto found = brenmar::hive_read_string(text, key, value);
      if (found && !brenmar::is_valid_utf8(*found)) std::abort();
    }
    constexpr std::size_t kLimit = 5;
    const auto subkeys = brenmar::hive_read_subkeys(text, key, kValues, kLimit);
    brenmar::HiveSections pieces(std::span(&key, 1));
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    pieces.feed(text.substr(0, cut));
    pieces.feed(text.substr(cut));
    pieces.finish();
    if (pieces.read_subkeys(key, kValues, kLimit) != subkeys) std::abort();
    if (pieces.read_string(key, "A") != brenmar::hive_read_string(text, key, "A")) std::abort();
    if (subkeys.size() > kLimit) std::abort();
    for (const auto& sub : subkeys) {
      if (sub.name.empty() || sub.name.find('\\') != std::string::npos || !brenmar::is_valid_utf8(sub.name))
        std::abort();
      if (sub.values.size() != kValues.size()) std::abort();
      for (const auto& v : sub.values) {
        if (v && !brenmar::is_valid_utf8(*v)) std::abort();
      }
    }
  }
  // Several keys in one pass, which share their first names and part right after
  // them, keep what a pass keeping every section reads of each of them.
  static constexpr std::array<std::string_view, 3> kShared{"Software\\Aa", "Software\\Ab\\K", "Software\\Aa\\Sub"};
  brenmar::HiveSections shared(kShared);
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  shared.feed(text.substr(0, cut));
  shared.feed(text.substr(cut));
  shared.finish();
  static constexpr std::array<std::string_view, 1> kEverything{""};
  brenmar::HiveSections everything(kEverything);
  everything.feed(text);
  everything.finish();
  for (std::string_view key : kShared) {
    if (shared.read_string(key, "A") != everything.read_string(key, "A")) std::abort();
    if (shared.read_subkeys(key, kValues, 5) != everything.read_subkeys(key, kValues, 5)) std::abort();
  }
  return 0;
}
