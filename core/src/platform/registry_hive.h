// Reader of Wine's registry files (a prefix's system.reg and user.reg).
//
// The file is text: the line "WINE REGISTRY Version 2", then one section per key,
// "[Name\\Of\\Key] <time>", followed by its values, "name"=data or @=data for the
// default value. Strings are written with C-like escapes (\\ \" \n \x<hex> \<octal>
// ...); string data is "text" (REG_SZ) or str(<type>):"text", other data is
// dword:<hex> or hex[(<type>)]:<bytes>, and long lines continue after a trailing "\".
// Key and value names compare without regard to ASCII letter case, and a value given
// again later replaces the earlier one, as Wine loads the file.
//
// HiveSections makes one forward pass over the text, which may come in pieces split
// anywhere (a read buffer at a time), and keeps only the sections of the keys it is
// given and of the keys below them; the reads then look at those alone. Whatever does
// not read (a broken header, a section or value line that does not parse) is absent:
// bad input gives none, never a partial crash.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace brenmar {

// The largest registry file read.
inline constexpr std::size_t kRegistryFileCap = 128u * 1024 * 1024;

class HiveSections {
 public:
  // Keeps the sections of `keys` and of every key below them; a key below another one
  // changes nothing.
  explicit HiveSections(std::span<const std::string_view> keys);

  // The next piece of the file's text.
  void feed(std::string_view piece);
  // After the last piece; the reads answer from then on.
  void finish();
  // Whether the text is certainly no registry file (its first line is not the header):
  // the pieces after change nothing.
  bool refused() const { return state_ == State::Refused; }

  // Whether `key` is one of the kept keys or lies below one, so that the reads of it
  // see every section they would see in the whole text.
  bool covers(std::string_view key) const;

  // The string value `value` of `key` ("" names the default value), as registry.h
  // describes string values; none when the key or value is missing or not a string.
  std::optional<std::string> read_string(std::string_view key, std::string_view value) const;

  // The direct sub-keys of `key` in the order the file first names them (a sub-key is
  // also named by a section of a key below it), at most `limit`, each with the asked
  // string values of its own section.
  std::vector<RegistrySubkey> read_subkeys(std::string_view key, std::span<const std::string_view> values,
                                           std::size_t limit) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::string> values;  // its value lines, continued lines joined
  };
  // Where the text is: before its first line, between kept sections, in one, or not a
  // registry file at all.
  enum class State { Header, Outside, Inside, Refused };
  void take_lines(std::string_view lines);
  std::size_t skip_to_section(std::string_view lines, std::size_t from);
  bool certainly_not_kept(std::string_view section) const;
  // certainly_not_kept's answer for a name (the section line after its "["), key by key.
  bool parts_from_each_key(std::string_view name) const;
  void take_raw_line(std::string_view raw);
  void take_logical_line(std::string_view line);
  template <class OnSection, class OnValue>
  void walk(OnSection on_section, OnValue on_value) const;

  std::vector<std::string> keys_;
  // A key as a section line writes it when its names are plain ("\\" doubled),
  // lower-cased; empty for a key that is not all plain. Its first 16 bytes also as two
  // words, with the mask of the bytes it has.
  struct WrittenKey {
    explicit WrittenKey(std::string written);
    std::string text;
    std::uint64_t head[2] = {0, 0};
    std::uint64_t mask[2] = {0, 0};
  };
  // Where a section name whose first 16 bytes are `head` (lower-cased) first differs
  // from the key; 16 when the key's first 16 bytes, or all of it, are there.
  static std::size_t head_parting(const WrittenKey& key, const std::uint64_t (&head)[2]);

  std::vector<WrittenKey> written_keys_;
  // What all written keys begin with (at most 15 bytes) and the byte each has after
  // it, so that most sections are told apart from every key at once; none when a key
  // is not plain, ends there or goes on with "\".
  std::optional<WrittenKey> shared_;
  std::bitset<128> shared_next_;
  std::vector<Section> sections_;
  State state_ = State::Header;
  std::string carry_;        // a raw line not yet ended by its piece
  std::string joined_;       // the logical line being continued, when it is needed
  bool continuing_ = false;  // the last raw line ended in "\"
  bool needed_ = false;      // joined_ holds the logical line being continued
};

// One section-keeping pass over a whole text for one read.
std::optional<std::string> hive_read_string(std::string_view hive, std::string_view key, std::string_view value);
std::vector<RegistrySubkey> hive_read_subkeys(std::string_view hive, std::string_view key,
                                              std::span<const std::string_view> values, std::size_t limit);

}  // namespace brenmar
