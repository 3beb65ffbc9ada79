// Reading a pack document.
//
// read_pack_document accepts a text only when it is exactly the canonical text that
// the writer (pack/pack_writer.h) gives for the pack read from it, with its content id,
// apart from the "file", "size" and "sha256" members of the CurseForge references in
// "addons", which the pack does not keep. Formats 2 to 11 are read; 12 and above are
// refused as NewerFormat before anything else is looked at. Pure; no partial result.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "pack/pack.h"

namespace brenmar {

enum class PackReadError {
  Invalid,      // not a pack document this program accepts
  NewerFormat,  // format 12 or above: written by a newer program
};

// Documents are at most 2 MiB and 32 levels deep.
inline constexpr std::size_t kPackDocumentBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kPackDocumentDepth = 32;

std::expected<Pack, PackReadError> read_pack_document(std::string_view text);

}  // namespace brenmar
