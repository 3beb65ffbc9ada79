/*
 * Walks a JSON text with one frame for each open container, depth_ telling how many frames are in
 * use. The begin calls open a frame, next_member and next_element step through it and close it at
 * its end bracket, and skip drives these same steps to pass over a value of any shape. A fault is
 * stored through fail, which also supplies the false that the caller sees.
 */
#include "json/json_pull.h"

#include "text/utf8.h"

namespace brenmar {

JsonPull::JsonPull(std::string_view text, std::size_t max_bytes, std::size_t max_depth)
    : scan_(text), max_depth_(max_depth) {
  // The size is tested first, so an oversized text is not scanned for its encoding.
  if (text.size() > max_bytes) {
    error_ = JsonError::too_large(max_bytes);
  } else if (!is_valid_utf8(text)) {
    error_ = JsonError::not_utf8();
  }
}

bool JsonPull::fail(JsonError error) {
  error_ = std::move(error);
  return false;
}

bool JsonPull::open(bool object) {
  if (peek() != (object ? JsonKind::Object : JsonKind::Array)) return false;
  if (depth_ >= max_depth_) return fail(JsonError::too_deep(max_depth_));
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& frame = frames_[depth_++];
  frame.object = object;
  frame.first = true;
  // A reused frame still has its old keys; with count at 0 none of them is compared, and
  // next_member overwrites them in order.
  frame.count = 0;
  frame.escaped.clear();
  frame.index.clear();
  scan_.advance();
  return true;
}

bool JsonPull::begin_object() {
  return open(true);
}

bool JsonPull::begin_array() {
  return open(false);
}

bool JsonPull::next_member(std::string_view& key) {
  if (failed() || depth_ == 0 || !frames_[depth_ - 1].object || !next_byte()) return false;
  Frame& frame = frames_[depth_ - 1];
  const bool first = frame.first;
  frame.first = false;
  // The end is looked for only before a comma is taken, so the brace in {"a":1,} goes to the key
  // reader instead of closing the object.
  if (scan_.cur() == '}') {
    scan_.advance();
    --depth_;
    return false;
  }
  if (!first) {
    if (scan_.cur() != ',') return fail(JsonError::syntax(scan_.pos()));
    scan_.advance();
    if (!next_byte()) return false;
  }
  auto read = scan_.read_key_in_place(key_);
  if (!read) return fail(read.error());
  // The name may be a view of key_, which the next decoded name overwrites. Each text in escaped
  // has its own allocation, so the views in keys stay valid while that list grows.
  std::string_view name = *read;
  const auto key_at = [&](std::size_t i) { return frame.keys[i]; };
  if (frame.index.seen_before(frame.count, key_at, name)) return fail(JsonError::duplicate_member(std::string(name)));
  // A name decoded into the scratch text is kept in a text of its own.
  if (name.data() == key_.data()) name = *frame.escaped.emplace_back(std::make_unique<std::string>(key_));
  if (frame.count == frame.keys.size()) {
    frame.keys.push_back(name);
  } else {
    frame.keys[frame.count] = name;
  }
  ++frame.count;
  key = name;
  return true;
}

bool JsonPull::next_element() {
  if (failed() || depth_ == 0 || frames_[depth_ - 1].object || !next_byte()) return false;
  Frame& frame = frames_[depth_ - 1];
  const bool first = frame.first;
  frame.first = false;
  if (scan_.cur() == ']') {
    scan_.advance();
    --depth_;
    return false;
  }
  if (first) return true;
  if (scan_.cur() != ',') return fail(JsonError::syntax(scan_.pos()));
  // In [1,] this still gives true, and the next peek faults because ']' begins no value.
  scan_.advance();
  return true;
}

bool JsonPull::skip() {
  // A loop stands in for recursion, and base is the depth to come back to. For [1,{}] from depth
  // 0, the depth goes to 1, then 2 for the object, and back through 1 to 0.
  const std::size_t base = depth_;
  std::string text_read;
  std::string_view key;
  while (true) {
    // A value is due.
    const std::optional<JsonKind> kind = peek();
    if (!kind) return false;
    switch (*kind) {
      case JsonKind::Object:
      case JsonKind::Array:
        if (!open(*kind == JsonKind::Object)) return false;
        break;
      case JsonKind::String:
        if (!text(text_read)) return false;
        break;
      case JsonKind::Number: {
        double ignored = 0;
        if (!number(ignored)) return false;
        break;
      }
      default:
        if (auto read = scan_.read_literal(); !read) return fail(read.error());
        break;
    }
    // Closes what ends here, until the next value is due or the skipped one is read.
    while (depth_ > base) {
      const bool more = frames_[depth_ - 1].object ? next_member(key) : next_element();
      // A false step means either a closed container or a fault; only failed() tells them apart.
      if (failed()) return false;
      if (more) break;
    }
    if (depth_ == base) return true;
  }
}

bool JsonPull::finish() {
  // A container still open gives false without storing a fault.
  if (failed() || depth_ != 0) return false;
  scan_.skip_ws();
  return scan_.at_end() || fail(JsonError::syntax(scan_.pos()));
}

}  // namespace brenmar
