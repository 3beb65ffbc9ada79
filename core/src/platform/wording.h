// The user texts that name a Windows component the user of this system does not have
// (File Explorer, Windows Security, Windows Credential Manager), in the wording of
// this system. One table: every other user text stays as it is written.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace brenmar {

struct WordingEntry {
  std::string_view key;           // an error code, or the name of a text of the page
  std::string_view windows_text;  // the text as the Windows system shows it
  std::string_view local_text;    // the text shown here
};

// The whole table: the error messages of "write_denied" and
// "credential_store_unavailable", the two halves of the write-failure bar for a denied
// change ("write_failure_denied_start", before the names, and
// "write_failure_denied_end", after ".", kept) and the take-over reason
// "take_over_denied".
std::span<const WordingEntry> local_wording_table();

// The local text for a key of the table; none for any other key.
std::optional<std::string_view> local_wording(std::string_view key);

// The text to show for `windows_text`: its local form when the table has it, else the
// text itself.
std::string_view localized_text(std::string_view windows_text);

}  // namespace brenmar
