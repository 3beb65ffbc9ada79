// The product database walker on any bytes: it stays inside its input, and every
// record it keeps obeys the record rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/product_db.h"
#include "json/json_reader.h"

namespace {

// Reads the input twice, once as raw proto fields and once through read_product_db, and holds the
// second result against the first. map_drive is the path mapper given to the reader, and the
// /drive/ prefix it adds is what the folder check looks for afterwards.
std::optional<std::filesystem::path> map_drive(std::string_view text) {
  if (text.size() < 3 || text[1] != ':' || (text[2] != '\\' && text[2] != '/')) return std::nullopt;
  std::string out = "/drive/";
  // C:\Games becomes /drive/C\Games: the colon is dropped and the separators stay as they are.
  out.push_back(text[0]);
  out.append(text.substr(2));
  return std::filesystem::path(out);
}

bool inside(std::string_view outer, std::string_view inner) {
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t record_fields = 0;
  if (auto fields = brenmar::walk_proto_message(bytes)) {
    for (const auto& f : *fields) {
      if (f.data && !inside(bytes, *f.data)) std::abort();
      if (f.number == 1 && f.data) ++record_fields;
    }
  }
  const auto installs = brenmar::read_product_db(bytes, map_drive);
  // Each install needs a field 1 that carries data. If the raw walk failed, the count is still 0
  // and the reader must give no installs.
  if (installs.size() > record_fields) std::abort();
  for (const auto& install : installs) {
    const std::string& code = install.product_code;
    if (code.size() < 3 || !code.starts_with("wow") || code.find('\0') != std::string::npos ||
        !brenmar::is_valid_utf8(code)) {
      std::abort();
    }
    const std::string& folder = install.install_folder.native();
    if (!folder.starts_with("/drive/") || folder.find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
