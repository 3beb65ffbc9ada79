// Writing a pack back into its pack document, and the pack's ids.
//
// The writer is the other half of the reader (pack/pack_reader.h): the reader accepts
// a text only when this writer, applied to the pack read from it, gives the same
// canonical text. What is written depends on the pack's format: members outside the
// format are left out even when the pack holds them. Everything here is pure and
// cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/flavor.h"
#include "json/json_value.h"
#include "pack/pack.h"

namespace brenmar {

// The pack document as a value; the "id" member only when `with_id`. A cooldown
// layout whose id repeats an earlier one's is left out (ids are unique in every pack
// the reader accepts).
JsonValue pack_to_json(const Pack& pack, bool with_id);

// The canonical text of the document with its "id".
std::string pack_canonical_text(const Pack& pack);

// The first 16 hex digits of the SHA-256 of the canonical document without "id".
std::string pack_content_id(const Pack& pack);

// The profile's id: the stored one above format 5, else derived from the pack's
// flavor and the profile's folder, without a resolution.
std::string profile_id(const Pack& pack, const PackProfile& profile);

// "p-" and the first 8 hex digits of the SHA-256 of "profile:<family>:<folder>", with
// ":<resolution>" behind it for a resolution other than 1440p.
std::string derive_profile_id(const GameFlavor& flavor, std::string_view folder, std::optional<Resolution> resolution);

// The class's display name, with " (<specialization name>)" behind it when there is a specialization.
std::string default_cooldown_name(const GameFlavor& flavor, std::string_view class_token,
                                  std::optional<std::uint64_t> specialization);

// A layout with the default name: the class token, "_" and the specialization when there is
// one. Any other name: "c_" and the first 8 hex digits of the SHA-256 of
// "cooldown:<family>:<class>:<specialization or nothing>:<name>".
std::string cooldown_layout_id(const GameFlavor& flavor, std::string_view class_token,
                               std::optional<std::uint64_t> specialization, std::string_view name);

// The document's time text of a time in seconds; the milliseconds saturate at the
// signed 64-bit limits.
std::string pack_time_text(std::int64_t seconds);

}  // namespace brenmar
