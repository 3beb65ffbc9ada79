// Every text the reader accepts is written canonically, read back to the same value,
// and written again to the same bytes; the pull reader accepts the same texts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json_pull.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace {

// Equal values, objects compared as sets of members (their keys are unique).
bool same_value(const brenmar::JsonValue& a, const brenmar::JsonValue& b) {
  if (a.kind() != b.kind()) return false;
  if (const auto* arr = a.as_array()) {
    const auto& other = *b.as_array();
    if (arr->size() != other.size()) return false;
    for (std::size_t i = 0; i < arr->size(); ++i) {
      if (!same_value((*arr)[i], other[i])) return false;
    }
    return true;
  }
  if (const auto* obj = a.as_object()) {
    if (obj->size() != b.as_object()->size()) return false;
    for (const auto& m : *obj) {
      const auto* found = brenmar::json_member(b, m.key);
      if (found == nullptr || !same_value(m.value, *found)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = brenmar::json_parse(text, 1 << 16, 32);
  // The pull reader takes exactly the texts the document reader takes.
  brenmar::JsonPull pull(text, 1 << 16, 32);
  if ((pull.skip() && pull.finish()) != parsed.has_value()) std::abort();
  if (!parsed) {
    (void)parsed.error().text();
    return 0;
  }
  std::string canonical = brenmar::json_write(*parsed);
  auto again = brenmar::json_parse(canonical, 1 << 20, 32);
  if (!again || !same_value(*again, *parsed)) std::abort();
  if (brenmar::json_write(*again) != canonical) std::abort();
  if (!brenmar::is_canonical_json(canonical)) std::abort();
  return 0;
}
