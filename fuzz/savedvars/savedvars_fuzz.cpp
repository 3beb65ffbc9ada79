// Any input reads as a whole result or one failure. An accepted input holds no nil,
// only valid UTF-8 strings, unique names and keys and at most 64 nested tables; it
// reads the same a second time, and written back in the accepted form (with line
// comments after entries) it reads back to the same result.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "json/json_reader.h"
#include "savedvars/saved_variables.h"

namespace {

using brenmar::LuaKey;
using brenmar::LuaValue;

// Parses the input as saved variables, checks the rules on the whole result, then parses the same
// bytes again and a rewritten copy, and demands equal results. check_value and write_value both
// recurse through nested tables, the one testing and the other printing. A refused input ends the
// run early, after a look at where a syntax error was reported.
void check(bool ok) {
  if (!ok) std::abort();
}

void check_value(const LuaValue& v, std::size_t depth) {
  check(!v.is_nil());
  if (const auto* s = v.as_string()) check(brenmar::is_valid_utf8(*s));
  const auto* table = v.as_table();
  if (table == nullptr) return;
  // Top values have depth 0, so a table at depth kLuaMaxDepth fails, while a plain value there has
  // already returned.
  check(depth < brenmar::kLuaMaxDepth);
  for (std::size_t i = 0; i < table->size(); ++i) {
    const auto& entry = (*table)[i];
    if (const auto* s = std::get_if<std::string>(&entry.key)) check(brenmar::is_valid_utf8(*s));
    // Compares with the earlier entries only, which covers each pair once.
    for (std::size_t j = 0; j < i; ++j) check(!((*table)[j].key == entry.key));
    check_value(entry.value, depth + 1);
  }
}

void write_number(std::string& out, double d) {
  char buf[64];
  // Without a format, to_chars gives the shortest text that reads back to the same double. It adds
  // no terminating zero, so r.ptr marks the end.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

void write_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Other bytes go out raw, including zero bytes and the parts of multi-byte characters.
        out += c;
    }
  }
  out += '"';
}

void write_value(std::string& out, const LuaValue& v) {
  switch (v.kind()) {
    case brenmar::LuaKind::Nil:
      out += "nil";
      return;
    case brenmar::LuaKind::Boolean:
      out += *v.as_bool() ? "true" : "false";
      return;
    case brenmar::LuaKind::Number:
      write_number(out, *v.as_number());
      return;
    case brenmar::LuaKind::String:
      write_string(out, *v.as_string());
      return;
    case brenmar::LuaKind::Table:
      break;
  }
  out += "{\n";
  for (const auto& entry : *v.as_table()) {
    out += "\t[";
    if (const double* d = std::get_if<double>(&entry.key)) {
      write_number(out, *d);
    } else {
      write_string(out, std::get<std::string>(entry.key));
    }
    out += "] = ";
    write_value(out, entry.value);
    // The newline ends the line comment; without it the next entry or the closing brace would be
    // swallowed.
    out += ", -- [n]\n";
  }
  out += "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto read = brenmar::parse_saved_variables(bytes);
  if (!read) {
    // An offset equal to size is allowed: it points just past the last byte.
    if (read.error().kind == brenmar::SavedVariablesError::Kind::Syntax) check(read.error().offset <= size);
    return 0;
  }
  for (std::size_t i = 0; i < read->size(); ++i) {
    const auto& a = (*read)[i];
    brenmar::LuaCursor at{a.name, 0};
    // The name reader must use up the whole name, not just a valid beginning of it.
    check(brenmar::read_lua_name(at).has_value() && at.pos == a.name.size());
    for (std::size_t j = 0; j < i; ++j) check((*read)[j].name != a.name);
    check_value(a.value, 0);
  }

  auto again = brenmar::parse_saved_variables(bytes);
  check(again.has_value() && *again == *read);

  std::string written;
  for (const auto& a : *read) {
    written += a.name + " = ";
    write_value(written, a.value);
    written += "\n";
  }
  auto back = brenmar::parse_saved_variables(written);
  check(back.has_value() && *back == *read);
  return 0;
}
