// One file of an installed add-on as the installed record keeps it.
#pragma once

#include <cstdint>
#include <string>

namespace brenmar {

struct InstalledFile {
  std::string path;  // relative to Interface/AddOns, parts joined by "/", the add-on folder first
  std::uint64_t size = 0;
  std::string sha256;         // 64 lower-case hex digits
  std::int64_t modified = 0;  // last write, milliseconds since 1970 UTC
  friend bool operator==(const InstalledFile&, const InstalledFile&) = default;
};

}  // namespace brenmar
