// The command table: the one list of the 60 commands the page can call, each with its
// route and handler.
//
// Names are ASCII snake_case of 8 to 22 bytes. Routes:
//   Inline, Sync  the handler runs on the main thread and answers before the dispatcher
//                 returns (inline commands are the few trivial readers; the two differ
//                 only in where their bodies are specified and both run alike);
//   Async         the handler runs on the worker pool and answers through the main
//                 loop's poster;
//   Known         the entry's `known` answer runs on the main thread and answers before
//                 the dispatcher returns when it can; when it cannot (what it reads is
//                 not known yet, or held), the handler runs as on the Async route.
// Matching is exact and byte for byte: no trimming, no case folding, no prefix match,
// and it allocates nothing.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "commands/command_handler.h"

namespace brenmar {

enum class CommandRoute { Inline, Sync, Async, Known };

struct CommandEntry {
  std::string_view name;
  CommandRoute route;
  CommandHandler handler;
  KnownHandler known = nullptr;  // the Known route's main-thread answer
};

inline constexpr std::size_t kMinCommandName = 8;
inline constexpr std::size_t kMaxCommandName = 22;

// The 60 commands, ordered by name length.
std::span<const CommandEntry> command_table();

// The entry of `table` named exactly `name`, or none. A name outside 8..22 bytes is
// refused before any comparison.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

}  // namespace brenmar
