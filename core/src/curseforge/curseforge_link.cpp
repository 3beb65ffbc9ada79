#include "curseforge/curseforge_link.h"

#include <vector>

#include "config/build_constants.h"
#include "text/decimal.h"
#include "text/unicode_text.h"

namespace brenmar {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_slug(std::string_view text) {
  if (text.empty() || text.size() > 100) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '-')) return false;
  }
  return true;
}

std::optional<std::uint64_t> short_project_number(std::string_view text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  // Twelve digits fit easily in 64 bits. A failed parse does not compare equal to 0, so it passes
  // on as none; "000" is refused like "0".
  auto n = parse_decimal(text);
  if (n == 0) return std::nullopt;
  return n;
}

// Gives at least one part, and keeps empty ones: "a//b" gives "a", "" and "b". The parts are views
// into the caller's text.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

std::optional<CurseForgeLink> parse_curseforge_link(std::string_view text) {
  text = trim_unicode_space(text);
  if (text.size() >= 1 && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string_view::npos) {
    const auto number = short_project_number(text);
    if (!number) return std::nullopt;
    return CurseForgeLink::of_project(*number);
  }
  if (text.starts_with("https://")) {
    text.remove_prefix(8);
  } else if (text.starts_with("http://")) {
    text.remove_prefix(7);
  }
  if (text.size() < 4) return std::nullopt;
  if (text.starts_with("www.")) text.remove_prefix(4);
  // The closing "/" makes the domain match as a whole, not as the start of a longer host name.
  const std::string site = std::string(build::kCurseForgeDomain) + "/";
  if (!text.starts_with(site)) return std::nullopt;
  std::string_view path = text.substr(site.size());
  // Cut before splitting, so a slash inside a query or fragment adds no parts.
  path = path.substr(0, path.find_first_of("?#"));
  const std::vector<std::string_view> parts = split_path(path);
  if (parts.size() < 2) return std::nullopt;
  if (parts[0] == "projects") {
    // This part holds no slash, so the inner call can succeed only as a bare number and goes no
    // deeper.
    auto inner = parse_curseforge_link(parts[1]);
    if (!inner || inner->kind != CurseForgeLink::Kind::Project) return std::nullopt;
    return inner;
  }
  // Parts after the slug are ignored.
  if (parts.size() < 3 || parts[1] != "addons" || !is_slug(parts[2])) return std::nullopt;
  return CurseForgeLink::of_slug(std::string(parts[2]));
}

std::string curseforge_project_url(std::uint64_t project) {
  return std::string(build::kCurseForgeSite) + "projects/" + std::to_string(project);
}

}  // namespace brenmar
