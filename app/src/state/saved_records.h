// The one move between a live record and a saved map of records by flavor key.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace brenmar {

// Keeps `old_record` under `old_key` (replacing any record there) and takes out
// `new_key`'s record, or an empty one. The caller holds the map's lock.
template <typename Map, typename Record>
Record exchange_saved_record(Map& saved, std::string_view old_key, Record old_record, std::string_view new_key) {
  saved[std::string(old_key)] = std::move(old_record);
  Record next{};
  if (auto found = saved.find(new_key); found != saved.end()) {
    next = std::move(found->second);
    saved.erase(found);
  }
  return next;
}

// Drops `key`'s record, if any. The caller holds the map's lock.
template <typename Map>
void forget_saved_record(Map& saved, std::string_view key) {
  if (auto found = saved.find(key); found != saved.end()) saved.erase(found);
}

}  // namespace brenmar
