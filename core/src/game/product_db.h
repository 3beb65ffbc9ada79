// The Battle.net agent's product database (product.db): which game products it has
// installed, and where.
//
// The file is a protocol-buffers message read by a small field walker of our own: it
// follows only the fields it needs, bounds every varint and length, and refuses a
// field that runs past its message. A database that cannot be walked gives no
// records; a bad record costs only itself. Nothing here touches the disk: the install
// folders are Windows texts, which the caller's map turns into the paths they name in
// the Wine prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmar {

// The product database is read only up to this size (a larger file gives no records).
inline constexpr std::uint64_t kProductDbCap = 1024 * 1024;

// Turns a Windows path text from the Wine prefix (such as "C:\Games\WoW") into the
// path it names on this system; none when it names nothing there.
using WindowsPathMap = std::function<std::optional<std::filesystem::path>(std::string_view windows_text)>;

// One field of a message: its number and, for a length-delimited field, its bytes
// (pointing into the walked message).
struct ProtoField {
  std::uint64_t number;
  std::optional<std::string_view> data;
  friend bool operator==(const ProtoField&, const ProtoField&) = default;
};

// The fields of a message in order; none when a key or value varint is longer than 10
// bytes, a field runs past the end, or a wire type is other than 0, 1, 2 or 5.
std::optional<std::vector<ProtoField>> walk_proto_message(std::string_view message);

struct ProductInstall {
  std::string product_code;              // begins "wow"
  std::filesystem::path install_folder;  // absolute, as mapped from the database's text
  friend bool operator==(const ProductInstall&, const ProductInstall&) = default;
};

// The install records of the database, in database order. A record is kept when its
// product code is UTF-8 of at least 3 bytes beginning "wow" without NUL, and its
// install folder text is non-empty UTF-8 without NUL that `map` turns into an absolute
// path. More than kProductDbCap bytes, or a database that cannot be walked, gives none.
std::vector<ProductInstall> read_product_db(std::string_view bytes, const WindowsPathMap& map);

}  // namespace brenmar
