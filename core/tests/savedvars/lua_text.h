// Short texts of reader results, so that case tables can state what a file reads as:
// a value as {[1]=2,["k"]="v"}, a file as its assignments separated by spaces
// ("a=1 b=true", empty for none), a failure as "too large", "too deep", "not utf8",
// "repeated" or "syntax at N". Strings show printable ASCII as it is, \" and \\, and
// every other byte as three decimal digits (\195\169).
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "savedvars/saved_variables.h"

namespace brenmar {

namespace testing {

// Whole numbers in plain digits, others in the shortest form that reads back.
inline std::string lua_number_text(double d) {
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  if (std::trunc(d) == d && std::fabs(d) < 1e18) return std::to_string(static_cast<long long>(d));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

inline std::string lua_string_text(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03u", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out + "\"";
}

inline std::string lua_text(const LuaValue& v) {
  switch (v.kind()) {
    case LuaKind::Nil:
      return "nil";
    case LuaKind::Boolean:
      return *v.as_bool() ? "true" : "false";
    case LuaKind::Number:
      return lua_number_text(*v.as_number());
    case LuaKind::String:
      return lua_string_text(*v.as_string());
    case LuaKind::Table:
      break;
  }
  std::string out = "{";
  bool first = true;
  for (const auto& e : *v.as_table()) {
    if (!first) out += ",";
    first = false;
    out += "[";
    if (const double* d = std::get_if<double>(&e.key)) {
      out += lua_number_text(*d);
    } else {
      out += lua_string_text(std::get<std::string>(e.key));
    }
    out += "]=" + lua_text(e.value);
  }
  return out + "}";
}

inline std::string error_text(const SavedVariablesError& e) {
  using Kind = SavedVariablesError::Kind;
  switch (e.kind) {
    case Kind::TooLarge:
      return "too large";
    case Kind::TooDeep:
      return "too deep";
    case Kind::NotUtf8:
      return "not utf8";
    case Kind::Repeated:
      return "repeated";
    case Kind::Syntax:
      return "syntax at " + std::to_string(e.offset);
  }
  return "?";
}

// One value read from the start of `text` at depth 0.
inline std::string value_text(std::string_view text) {
  LuaCursor at{text, 0};
  auto r = parse_lua_value(at, 0);
  return r ? lua_text(*r) : error_text(r.error());
}

// A whole file.
inline std::string file_text(std::string_view bytes) {
  auto r = parse_saved_variables(bytes);
  if (!r) return error_text(r.error());
  std::string out;
  for (const auto& a : *r) {
    if (!out.empty()) out += " ";
    out += a.name + "=" + lua_text(a.value);
  }
  return out;
}

}  // namespace testing

inline void PrintTo(const SavedVariablesError& e, std::ostream* os) {
  *os << testing::error_text(e);
}

}  // namespace brenmar
