// The TOC text readers on any bytes: the decoded text is UTF-8, and titles and
// versions are single trimmed non-empty lines of it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/toc.h"
#include "json/json_reader.h"
#include "text/unicode_text.h"

namespace {

void check_value(const std::optional<std::string>& value) {
  if (!value) return;
  if (value->empty() || value->find('\n') != std::string::npos || !brenmar::is_valid_utf8(*value)) std::abort();
  if (brenmar::trim_unicode_space(*value) != *value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = brenmar::decode_toc_text(bytes);
  if (!brenmar::is_valid_utf8(text)) std::abort();
  if (brenmar::is_valid_utf8(bytes) && text != bytes) std::abort();

  const auto title = brenmar::toc_title_from_text(text);
  check_value(title);
  check_value(brenmar::toc_version_from_text(text));
  (void)brenmar::toc_text_has_wago_id(text);

  // Removing codes never adds text and never breaks a character.
  const std::string stripped = brenmar::strip_title_codes(text);
  if (stripped.size() > text.size() || !brenmar::is_valid_utf8(stripped)) std::abort();
  return 0;
}
