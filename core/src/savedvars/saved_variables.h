// The saved-variables reader.
//
// The game keeps each add-on's saved data in a Lua chunk of top-level assignments of
// plain data, "name = value". This reader accepts exactly that data subset and builds
// LuaValue trees from it; it runs nothing and refuses everything else.
//
// The accepted form:
// - white space is space, tab, LF and CR only; a line comment ("--" up to the next LF
//   or the end of the input, as the game writes after array elements) counts as white
//   space wherever white space is skipped. A long comment ("--[[" or "--[=") is a
//   syntax error at its first "-".
// - values: nil, true, false; decimal numbers ("-0.5e-3"; no "+", no leading or
//   trailing ".", no hexadecimal; nothing infinite); double-quoted strings on one line
//   with the escapes \n \a \b \f \r \t \v \" \' \\, a backslash before a LF, and one
//   to three decimal digits up to 255; and table constructors with "[key] = value",
//   "name = value" and positional entries, separated by "," or ";".
// - positional entries take the keys 1, 2, 3 ... in order, also when their value is
//   nil; entries and assignments whose value is nil are not kept.
// - a top-level name assigned twice, or a key given twice in one table, is refused
//   (Repeated), compared against what was kept before.
// - a string whose bytes, after its escapes, are not valid UTF-8 is refused (NotUtf8).
//
// Reading is one forward pass over bytes held in memory, linear in their length: an
// explicit stack of open tables (nesting never grows the call stack), hashed key
// checks in large tables. Every table of the result is allocated once at its exact
// size, and every string once (one with escapes at most the length of its quoted
// text); until its table closes, an entry takes 16 bytes. Every look-ahead is bounded
// by the input. A failure is one SavedVariablesError; no partial result is ever given.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "savedvars/lua_value.h"

namespace brenmar {

// The largest saved-variables file read (8 MiB; exactly this many bytes are read).
inline constexpr std::size_t kSavedVariablesMaxBytes = 8 * 1024 * 1024;
// The deepest table nesting read, the outermost table being level 1.
inline constexpr std::size_t kLuaMaxDepth = 64;

struct SavedVariablesError {
  enum class Kind { TooLarge, TooDeep, NotUtf8, Repeated, Syntax };
  Kind kind;
  std::size_t offset = 0;  // Syntax: the byte offset at which reading stopped

  static SavedVariablesError too_large() { return {Kind::TooLarge, 0}; }
  static SavedVariablesError too_deep() { return {Kind::TooDeep, 0}; }
  static SavedVariablesError not_utf8() { return {Kind::NotUtf8, 0}; }
  static SavedVariablesError repeated() { return {Kind::Repeated, 0}; }
  static SavedVariablesError syntax(std::size_t offset) { return {Kind::Syntax, offset}; }

  friend bool operator==(const SavedVariablesError&, const SavedVariablesError&) = default;
};

// One top-level assignment of a file.
struct LuaAssignment {
  std::string name;
  LuaValue value;
  friend bool operator==(const LuaAssignment&, const LuaAssignment&) = default;
};

// A reading position over bytes that the caller keeps alive.
struct LuaCursor {
  std::string_view bytes;
  std::size_t pos = 0;
};

// Reads a whole file: its assignments in file order, names unique, none of them nil.
// An empty or blank file gives an empty list. More than kSavedVariablesMaxBytes bytes
// is TooLarge before anything else is looked at.
std::expected<std::vector<LuaAssignment>, SavedVariablesError> parse_saved_variables(std::string_view bytes);

// Skips white space, then reads one value (nil included) at nesting `depth` (0 for a
// top-level value; a table read here is at depth + 1) and leaves the cursor right
// after it. The input's size is not checked here. On failure the cursor may be left
// anywhere within the input.
std::expected<LuaValue, SavedVariablesError> parse_lua_value(LuaCursor& at, std::size_t depth);

// Skips white space and reads a name: an identifier that is not a reserved word. A
// syntax error at the position after the white space otherwise. The view points into
// the cursor's bytes.
std::expected<std::string_view, SavedVariablesError> read_lua_name(LuaCursor& at);

// At the cursor, the longest run that starts with an ASCII letter or "_" and goes on
// with ASCII letters, digits or "_", and moves past it; none (the cursor unchanged)
// when the byte there cannot start one.
std::optional<std::string_view> scan_lua_identifier(LuaCursor& at);

// True for the 21 reserved words of Lua 5.1 ("and", "break", ... "while").
bool is_lua_reserved_word(std::string_view word);

}  // namespace brenmar
