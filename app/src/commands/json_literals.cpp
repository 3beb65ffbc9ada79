/*
 * Finds where JSON values begin and end by scanning, without building a tree or checking the
 * grammar. Both public functions step past the opening bracket, then skip space, measure a value
 * and step over a comma until the closing bracket. The views they return point into the caller's
 * text, which must outlive them.
 */
#include "commands/json_literals.h"

namespace brenmar {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

std::size_t skip_string(std::string_view s, std::size_t i) {
  for (++i; i < s.size(); ++i) {
    // Steps over the escaped character, so an escaped quote does not end the string.
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

std::size_t skip_value(std::string_view s, std::size_t i) {
  if (s[i] == '"') return skip_string(s, i);
  if (s[i] == '{' || s[i] == '[') {
    std::size_t depth = 0;
    while (i < s.size()) {
      char c = s[i];
      // Strings are skipped whole, so brackets inside them leave depth alone: in {"a":"}"} the
      // quoted brace is passed over and the last one brings depth from 1 to 0.
      if (c == '"') {
        i = skip_string(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return s.size();
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !is_space(s[i])) ++i;
  return i;
}

}  // namespace

std::vector<std::string_view> json_member_literals(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = skip_space(s, 0) + 1;  // past '{'
  for (;;) {
    i = skip_space(s, i);
    if (i >= s.size() || s[i] == '}') break;
    i = skip_space(s, skip_string(s, i)) + 1;  // past the key and ':'
    i = skip_space(s, i);
    std::size_t end = skip_value(s, i);
    out.push_back(s.substr(i, end - i));
    i = skip_space(s, end);
    if (i < s.size() && s[i] == ',') ++i;
  }
  return out;
}

std::vector<std::string_view> json_element_literals(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = skip_space(s, 0) + 1;  // past '['
  for (;;) {
    i = skip_space(s, i);
    if (i >= s.size() || s[i] == ']') break;
    std::size_t end = skip_value(s, i);
    out.push_back(s.substr(i, end - i));
    i = skip_space(s, end);
    if (i < s.size() && s[i] == ',') ++i;
  }
  return out;
}

}  // namespace brenmar
