/*
 * Unwraps a pack by writing its subtree back to text, so that the text reader's content id and
 * canonical form checks apply to it too; the family check comes last because it needs the flavor
 * that reading finds.
 */
#include "pack/pack_from_json.h"

#include <string>

#include "json/json_writer.h"

namespace brenmar {

std::expected<Pack, PackReadError> pack_from_json_value(const JsonValue& value) {
  const JsonValue* document = json_member(value, "pack");
  if (document == nullptr) return std::unexpected(PackReadError::Invalid);
  auto pack = read_pack_document(json_write(*document));
  if (!pack) return pack;
  const JsonValue* flavor = json_member(value, "flavor");
  const JsonValue* id = flavor == nullptr ? nullptr : json_member(*flavor, "id");
  const std::string* family = id == nullptr ? nullptr : id->as_string();
  if (family == nullptr || *family != pack->flavor->family) return std::unexpected(PackReadError::Invalid);
  return pack;
}

}  // namespace brenmar
