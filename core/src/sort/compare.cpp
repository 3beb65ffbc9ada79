#include "sort/compare.h"

#include "json/json_writer.h"
#include "text/decimal.h"

namespace brenmar {

std::strong_ordering compare_text(std::string_view a, std::string_view b) {
  // std::string_view compares through char_traits<char>, which orders bytes as
  // unsigned values.
  int c = a.compare(b);
  if (c < 0) return std::strong_ordering::less;
  if (c > 0) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

std::strong_ordering compare_utf16(std::string_view a, std::string_view b) {
  return cmp_utf16(a, b);
}

std::strong_ordering compare_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    auto c = compare_text(ia->native(), ib->native());
    if (c != 0) return c;
  }
  if (ia == a.end() && ib == b.end()) return std::strong_ordering::equal;
  return ia == a.end() ? std::strong_ordering::less : std::strong_ordering::greater;
}

std::strong_ordering compare_optional_number(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (a.has_value() != b.has_value()) return a.has_value() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (!a) return std::strong_ordering::equal;
  return *a <=> *b;
}

std::strong_ordering compare_flag(bool a, bool b) {
  return static_cast<int>(a) <=> static_cast<int>(b);
}

NumberedName split_numbered_name(std::string_view text) {
  std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return {text, 0};
  NumberedName out{text.substr(0, dash), 0};
  std::string_view rest = text.substr(dash + 1);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return out;
  if (auto value = parse_decimal(rest, 0xFFFFFFFFu)) out.number = static_cast<std::uint32_t>(*value);
  return out;
}

std::strong_ordering compare_numbered_name(std::string_view a, std::string_view b) {
  NumberedName na = split_numbered_name(a);
  NumberedName nb = split_numbered_name(b);
  auto c = compare_text(na.name, nb.name);
  if (c != 0) return c;
  return na.number <=> nb.number;
}

void sort_texts(std::vector<std::string>& texts) {
  stable_sort_by(texts, [](const std::string& a, const std::string& b) { return compare_text(a, b); });
}

void sort_unique_texts(std::vector<std::string>& texts) {
  sort_texts(texts);
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace brenmar
