// Every document the pack reader accepts is the writer's own text for the pack read
// from it (apart from the CurseForge file members the pack does not keep), and the
// pack, given its own content id, is written and read back to the same text.
//
// A mutated document almost never keeps a matching content id, so each input is also
// tried as a JSON value with its "id" set to the content id of the rest: that lets the
// fuzzer reach the checks behind the id.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hash/sha256.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"

namespace {

void check(std::string_view text) {
  auto pack = brenmar::read_pack_document(text);
  if (!pack) return;
  const bool has_file_members = text.find("\"file\"") != std::string_view::npos ||
                                text.find("\"size\"") != std::string_view::npos ||
                                text.find("\"sha256\"") != std::string_view::npos;
  if (!has_file_members && brenmar::pack_canonical_text(*pack) != text) std::abort();
  brenmar::Pack again = *pack;
  again.id = brenmar::pack_content_id(again);
  const std::string rewritten = brenmar::pack_canonical_text(again);
  auto reread = brenmar::read_pack_document(rewritten);
  if (!reread || brenmar::pack_canonical_text(*reread) != rewritten) std::abort();
  if (reread->groups != pack->groups || reread->profiles != pack->profiles || reread->cooldowns != pack->cooldowns) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text);
  auto parsed = brenmar::json_parse(text, brenmar::kPackDocumentBytes, brenmar::kPackDocumentDepth);
  if (!parsed || !parsed->is_object()) return 0;
  brenmar::JsonObject& members = *parsed->as_object();
  std::erase_if(members, [](const brenmar::JsonMember& m) { return m.key == "id"; });
  std::string id = brenmar::sha256_hex(brenmar::json_write(*parsed)).substr(0, 16);
  members.push_back({"id", brenmar::JsonValue(id)});
  check(brenmar::json_write(*parsed));
  return 0;
}
