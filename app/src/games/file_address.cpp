/*
 * Takes a dialog answer apart step by step: scheme, query or fragment, host, then escapes, and
 * whatever remains must be an absolute path. An answer without the "file:" prefix skips these
 * steps, so a "%" or "#" in a plain path stays as it is.
 */
#include "games/file_address.h"

#include <string>

#include "text/text_case.h"

namespace brenmar {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be there: "%4" is refused because 0 + 2 reaches its size of 2, while "%41"
    // passes and gives 4 * 16 + 1 = 65, the letter A.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<std::filesystem::path> absolute_path(std::string text) {
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(std::move(text));
}

}  // namespace

std::optional<std::filesystem::path> folder_from_dialog_answer(std::string_view answer) {
  constexpr std::string_view kScheme = "file:";
  if (answer.size() < kScheme.size() || !ascii_iequals(answer.substr(0, kScheme.size()), kScheme)) {
    return absolute_path(std::string(answer));
  }
  std::string_view rest = answer.substr(kScheme.size());
  // A query or fragment is not part of the path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // Another host names a network share, which no local path reaches: "//nas/wow"
    // would be read here as the local /nas/wow.
    if (!host.empty() && !ascii_iequals(host, "localhost")) return std::nullopt;
  }
  // Decoding follows the cuts above, so an escaped "%3F" stays in the path as a question mark. It
  // precedes the NUL test in absolute_path, which therefore catches "%00" too.
  auto path = percent_decoded(rest);
  if (!path) return std::nullopt;
  return absolute_path(std::move(*path));
}

}  // namespace brenmar
