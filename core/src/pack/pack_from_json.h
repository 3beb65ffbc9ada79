// A pack carried inside a JSON document (the signed plans and releases of the
// service): {"pack": <pack document>, "flavor": {"id": <family key>}, ...}.
//
// The "pack" value is written canonically and read with read_pack_document, whose
// failure is returned as it is (so a newer format stays NewerFormat); then the
// "flavor" object's "id" must name the pack's own family. Any other shape is Invalid.
// Pure; no partial result.
#pragma once

#include <expected>

#include "json/json_value.h"
#include "pack/pack.h"
#include "pack/pack_reader.h"

namespace brenmar {

std::expected<Pack, PackReadError> pack_from_json_value(const JsonValue& value);

}  // namespace brenmar
