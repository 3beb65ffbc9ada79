/*
 * Applies one field walker at three levels: top-level fields numbered 1 are install records, a
 * record's field 2 is the product code, and its field 3 is a message whose field 1 holds the
 * folder text. The walked fields are views into the caller's bytes, so those must outlive them;
 * the code is copied only when a record has passed its checks and becomes a ProductInstall.
 */
#include "game/product_db.h"

#include "json/json_reader.h"

namespace brenmar {

namespace {

// Each byte carries 7 bits, so nine hold 63 and a 64-bit value can need a tenth.
constexpr std::size_t kMaxVarintBytes = 10;

// Reads a varint at `pos`, moving `pos` past it. None when it is cut off or longer
// than 10 bytes. Bits beyond 64 in a 10-byte varint are dropped.
std::optional<std::uint64_t> read_varint(std::string_view bytes, std::size_t& pos) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kMaxVarintBytes; ++i) {
    if (pos >= bytes.size()) return std::nullopt;
    const auto b = static_cast<std::uint8_t>(bytes[pos++]);
    // Low groups come first: 0xAC 0x02 gives 44 + (2 << 7) = 300. Widening before the shift
    // matters, as it reaches 63.
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  return std::nullopt;
}

bool skip(std::string_view bytes, std::size_t& pos, std::uint64_t count) {
  // Compares with what is left, since pos + count could wrap for a huge length; this relies on
  // `pos` never passing the end.
  if (count > bytes.size() - pos) return false;
  pos += static_cast<std::size_t>(count);
  return true;
}

// The first field numbered `number`.
const ProtoField* first_field(const std::vector<ProtoField>& fields, std::uint64_t number) {
  // A repeated number is ignored, even when the first one carries no bytes and so fails the
  // caller's check.
  for (const ProtoField& f : fields) {
    if (f.number == number) return &f;
  }
  return nullptr;
}

bool is_clean_text(std::string_view text) {
  return text.find('\0') == std::string_view::npos && is_valid_utf8(text);
}

std::optional<ProductInstall> read_install_record(std::string_view record, const WindowsPathMap& map) {
  auto fields = walk_proto_message(record);
  if (!fields) return std::nullopt;
  const ProtoField* code = first_field(*fields, 2);
  if (code == nullptr || !code->data) return std::nullopt;
  const std::string_view code_text = *code->data;
  if (code_text.size() < 3 || !code_text.starts_with("wow") || !is_clean_text(code_text)) return std::nullopt;

  const ProtoField* settings = first_field(*fields, 3);
  if (settings == nullptr || !settings->data) return std::nullopt;
  auto settings_fields = walk_proto_message(*settings->data);
  if (!settings_fields) return std::nullopt;
  const ProtoField* folder = first_field(*settings_fields, 1);
  if (folder == nullptr || !folder->data) return std::nullopt;
  const std::string_view folder_text = *folder->data;
  if (folder_text.empty() || !is_clean_text(folder_text)) return std::nullopt;

  auto path = map(folder_text);
  if (!path) return std::nullopt;
  const std::string& native = path->native();
  // The map is the caller's function, so its result is checked too; the empty test must precede
  // front().
  if (native.empty() || native.front() != '/' || native.find('\0') != std::string::npos) return std::nullopt;
  return ProductInstall{std::string(code_text), std::move(*path)};
}

}  // namespace

std::optional<std::vector<ProtoField>> walk_proto_message(std::string_view message) {
  std::vector<ProtoField> fields;
  std::size_t pos = 0;
  while (pos < message.size()) {
    auto key = read_varint(message, pos);
    if (!key) return std::nullopt;
    // The low three bits are the wire type: key 0x12 is field 2, type 2.
    const std::uint64_t number = *key >> 3;
    switch (*key & 7) {
      case 0:
        if (!read_varint(message, pos)) return std::nullopt;
        fields.push_back({number, std::nullopt});
        break;
      case 1:
        if (!skip(message, pos, 8)) return std::nullopt;
        fields.push_back({number, std::nullopt});
        break;
      case 2: {
        auto length = read_varint(message, pos);
        if (!length) return std::nullopt;
        const std::size_t start = pos;
        if (!skip(message, pos, *length)) return std::nullopt;
        // A zero length gives an empty view, distinct from the nullopt of fields without bytes.
        fields.push_back({number, message.substr(start, pos - start)});
        break;
      }
      case 5:
        if (!skip(message, pos, 4)) return std::nullopt;
        fields.push_back({number, std::nullopt});
        break;
      default:
        // The width of such a field is unknown, so the next one cannot be found.
        return std::nullopt;
    }
  }
  return fields;
}

std::vector<ProductInstall> read_product_db(std::string_view bytes, const WindowsPathMap& map) {
  std::vector<ProductInstall> installs;
  if (bytes.size() > kProductDbCap) return installs;
  auto fields = walk_proto_message(bytes);
  if (!fields) return installs;
  for (const ProtoField& f : *fields) {
    if (f.number != 1 || !f.data) continue;
    if (auto install = read_install_record(*f.data, map)) installs.push_back(std::move(*install));
  }
  return installs;
}

}  // namespace brenmar
