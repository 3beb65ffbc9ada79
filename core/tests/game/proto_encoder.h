// A tiny protocol-buffers encoder for building product databases in tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brenmar::testing {

inline std::string varint(std::uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

inline std::string key(std::uint64_t number, unsigned wire) {
  return varint((number << 3) | wire);
}

inline std::string bytes_field(std::uint64_t number, std::string_view data) {
  return key(number, 2) + varint(data.size()) + std::string(data);
}

inline std::string varint_field(std::uint64_t number, std::uint64_t value) {
  return key(number, 0) + varint(value);
}

// One install record of the database: product code (field 2) and settings (field 3)
// holding the install folder (field 1).
inline std::string install_record(std::string_view code, std::string_view folder) {
  return bytes_field(1, bytes_field(2, code) + bytes_field(3, bytes_field(1, folder)));
}

}  // namespace brenmar::testing
