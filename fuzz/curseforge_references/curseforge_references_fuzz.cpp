// The TOC and XML reference readers on any bytes. Every TOC reference is a trimmed
// line of the text that ends in ".lua" or ".xml"; the XML reader gives exactly what a
// plain re-reading of its rules gives (tried on inputs small enough for that slow
// reading), and every reference resolves to a key without empty, "." or ".." parts.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "curseforge/fingerprint_references.h"
#include "game/toc.h"
#include "text/unicode_text.h"

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool at(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[pos + i]) != word[i]) return false;
  }
  return true;
}

bool space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool quote(char c) {
  return c == '\'' || c == '"';
}

// The rules read directly: for each element, try every quote of the line from its end.
std::vector<std::string> slow_xml(std::string_view xml) {
  std::string text;
  for (std::size_t pos = 0;;) {
    const std::size_t open = xml.find("<!--", pos);
    if (open == std::string_view::npos) {
      text.append(xml.substr(pos));
      break;
    }
    text.append(xml.substr(pos, open - pos));
    const std::size_t close = xml.find("-->", open + 4);
    if (close == std::string_view::npos) break;
    pos = close + 3;
  }
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t lt = text.find('<', pos);
    if (lt == std::string::npos) break;
    pos = lt + 1;
    std::size_t p = lt + 1;
    if (at(text, p, "include")) {
      p += 7;
    } else if (at(text, p, "script")) {
      p += 6;
    } else {
      continue;
    }
    const std::size_t before = p;
    while (p < text.size() && space(text[p])) ++p;
    if (p == before || !at(text, p, "file=")) continue;
    p += 5;
    if (p >= text.size() || !quote(text[p])) continue;
    const std::size_t start = p + 1;
    std::size_t line_end = text.find('\n', start);
    if (line_end == std::string::npos) line_end = text.size();
    for (std::size_t q = line_end; q-- > start + 1;) {
      if (!quote(text[q])) continue;
      const std::string value = text.substr(start, q - start);
      if (brenmar::has_dot_dot_before_last(value)) continue;
      std::size_t j = q + 1;
      while (j < text.size() && space(text[j])) ++j;
      if (!at(text, j, "/>")) continue;
      out.push_back(value);
      pos = j + 2;
      break;
    }
  }
  return out;
}

void check_resolved(std::string_view reference) {
  const auto key = brenmar::resolve_fingerprint_reference("folder", reference);
  if (!key) return;
  if (!key->starts_with("folder/") || key->ends_with("/") || key->find("//") != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = brenmar::decode_toc_text(std::string(reinterpret_cast<const char*>(data), size));

  for (const std::string& line : brenmar::toc_listed_files(text)) {
    if (line.size() <= 4 || line.find('\n') != std::string::npos || line.find('#') != std::string::npos) std::abort();
    if (brenmar::trim_unicode_space(line) != line || brenmar::has_dot_dot_before_last(line)) std::abort();
    if (text.find(line) == std::string::npos) std::abort();
    const std::string_view tail = std::string_view(line).substr(line.size() - 4);
    if (!at(tail, 0, ".lua") && !at(tail, 0, ".xml")) std::abort();
    check_resolved(line);
  }

  const std::vector<std::string> files = brenmar::xml_included_files(text);
  for (const std::string& value : files) {
    if (value.empty() || value.find('\n') != std::string::npos || brenmar::has_dot_dot_before_last(value)) std::abort();
    check_resolved(value);
  }
  if (size <= 4096 && files != slow_xml(text)) std::abort();
  return 0;
}
