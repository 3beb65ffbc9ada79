// CurseForge links: the text a user pastes to name a project, and a project's page.
//
// A pasted link is a project number, a CurseForge site address whose path is
// "projects/" and a project number, or a site address whose path is a section, then
// "addons/" and the project's slug (each address with an optional query or fragment).
// Everything else is invalid. The site's base address and domain are build constants.
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

// A project named by its number or by its slug (1 to 100 of a-z, 0-9 and "-").
struct CurseForgeLink {
  enum class Kind : std::uint8_t { Project, Slug };
  Kind kind = Kind::Project;
  std::uint64_t project = 0;  // Project
  std::string slug;           // Slug

  static CurseForgeLink of_project(std::uint64_t number) { return {Kind::Project, number, {}}; }
  static CurseForgeLink of_slug(std::string slug) { return {Kind::Slug, 0, std::move(slug)}; }
  friend bool operator==(const CurseForgeLink&, const CurseForgeLink&) = default;
};

// The link a pasted text names; none when it is invalid. The text is trimmed of white
// space; a number is 1 to 12 ASCII digits and not 0; an address may begin "https://"
// or "http://" (lower case) and "www.", then the site's domain in lower case and "/".
std::optional<CurseForgeLink> parse_curseforge_link(std::string_view text);

// The project's page: the CurseForge site base, "projects/" and the number.
std::string curseforge_project_url(std::uint64_t project);

}  // namespace brenmar
