/*
 * Ranks list entries by one key after another: a comparator with several keys returns at the first
 * that differs, so the sequence of its tests is the priority of its keys. The comparators only
 * read their arguments and keep no state; a caller passes them to stable_sort_by, which takes a
 * negative result as "a goes first". The ready sorts work in place on the caller's vector, and
 * those that drop repeats do so after sorting, because the removal sees only neighbours.
 */
#include "sort/orders.h"

namespace brenmar {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_main_toc(std::string_view folder_name, std::string_view file_name) {
  constexpr std::string_view kSuffix = ".toc";
  // Equal length comes first so that both substr calls below stay in range. Folder "Abc" (3) needs
  // a name of 3 + 4 = 7 bytes: "abc.TOC" passes, "Abc_x.toc" (9) does not.
  if (file_name.size() != folder_name.size() + kSuffix.size()) return false;
  return equals_ignoring_ascii_case(file_name.substr(0, folder_name.size()), folder_name) &&
         equals_ignoring_ascii_case(file_name.substr(folder_name.size()), kSuffix);
}

}  // namespace

std::strong_ordering compare_profile_order(const ProfileOrderKey& a, const ProfileOrderKey& b) {
  auto c = compare_text(a.addon, b.addon);
  if (c != 0) return c;
  return compare_resolution(a.resolution, b.resolution);
}

std::strong_ordering compare_layout_order(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  return compare_resolution(a, b);
}

// Every call within one sort needs the same flavor, since the class positions are taken from it.
std::strong_ordering compare_cooldown_order(const GameFlavor& flavor, const CooldownOrderKey& a,
                                            const CooldownOrderKey& b) {
  auto c = compare_class(flavor, a.class_token, b.class_token);
  if (c != 0) return c;
  // An absent spec and spec 0 are different keys; the absent one goes first.
  c = compare_optional_number(a.spec, b.spec);
  if (c != 0) return c;
  return compare_text(a.name, b.name);
}

void sort_texts(std::vector<std::string>& texts) {
  stable_sort_by(texts, [](const std::string& a, const std::string& b) { return compare_text(a, b); });
}

void sort_unique_texts(std::vector<std::string>& texts) {
  sort_texts(texts);
  // std::unique drops only adjacent repeats, hence the sort before it: b, a, b becomes a, b, b and
  // then a, b.
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

std::strong_ordering compare_game_folder_order(std::string_view flavor_a, const std::filesystem::path& folder_a,
                                               std::string_view flavor_b, const std::filesystem::path& folder_b) {
  auto c = compare_text(flavor_a, flavor_b);
  if (c != 0) return c;
  return compare_path(folder_a, folder_b);
}

std::strong_ordering compare_key_flag(const KeyFlag& a, const KeyFlag& b) {
  auto c = compare_text(a.key, b.key);
  if (c != 0) return c;
  return compare_flag(a.flag, b.flag);
}

std::strong_ordering compare_found_install_order(const GameFlavor& flavor_a, std::size_t code_position_a,
                                                 const GameFlavor& flavor_b, std::size_t code_position_b) {
  auto c = flavor_index(flavor_a) <=> flavor_index(flavor_b);
  if (c != 0) return c;
  return code_position_a <=> code_position_b;
}

std::strong_ordering compare_flavor_candidate_order(const std::filesystem::path& folder_a, std::string_view code_a,
                                                    const std::filesystem::path& folder_b, std::string_view code_b) {
  auto c = compare_path(folder_a, folder_b);
  if (c != 0) return c;
  return compare_text(code_a, code_b);
}

std::strong_ordering compare_toc_file_order(std::string_view folder_name, const TocFileOrderKey& a,
                                            const TocFileOrderKey& b) {
  bool main_a = is_main_toc(folder_name, a.file_name);
  bool main_b = is_main_toc(folder_name, b.file_name);
  // Decides only when exactly one of the two is the main file. In a folder "Abc", both "Abc.toc"
  // and "abc.TOC" count as main, so they fall through to byte order, where "A" precedes "a".
  if (main_a != main_b) return main_a ? std::strong_ordering::less : std::strong_ordering::greater;
  auto c = compare_text(a.file_name, b.file_name);
  if (c != 0) return c;
  return compare_path(a.path, b.path);
}

std::strong_ordering compare_backup_order(std::string_view a, std::string_view b) {
  // The swapped arguments make the order descending. "100-10" lists before "100-9" because the
  // suffixes compare as numbers, and plain "100" comes after both with number 0. "100" and "100-0"
  // tie, so a stable sort leaves them as given.
  return compare_numbered_name(b, a);
}

void sort_backup_names(std::vector<std::string>& names) {
  stable_sort_by(names, [](const std::string& a, const std::string& b) { return compare_backup_order(a, b); });
}

void sort_unique_numbers(std::vector<std::uint64_t>& numbers) {
  // Equal integers cannot be told apart, so a plain sort gives the same result as a stable one.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

void sort_fingerprints(std::vector<std::uint32_t>& fingerprints) {
  std::sort(fingerprints.begin(), fingerprints.end());
}

std::strong_ordering compare_manifest_order(const ManifestOrderKey& a, const ManifestOrderKey& b) {
  auto c = a.kind <=> b.kind;
  if (c != 0) return c;
  c = compare_optional_number(a.number, b.number);
  if (c != 0) return c;
  c = a.first <=> b.first;
  if (c != 0) return c;
  return a.second <=> b.second;
}

}  // namespace brenmar
