/*
 * Builds a JsonValue tree from a text and words the errors of a failed parse. json_parse checks
 * size and encoding, then Parser::run works through the text with its own stack of frames instead
 * of recursion. Its outer loop reads the value due, and its inner loop hands each finished value
 * to the container around it. A container that closes becomes the finished value in turn, until no
 * frame is open and only white space may follow. The first fault ends the parse, and no partial
 * tree is returned.
 */
#include "json/json_reader.h"

#include <memory>

#include "json/json_scanner.h"

namespace brenmar {

std::string JsonError::text() const {
  // The one field number is read as a byte limit, a nesting limit or a byte position, depending on
  // the kind.
  switch (kind) {
    case Kind::TooLarge:
      return "the JSON is larger than " + std::to_string(number) + " bytes";
    case Kind::TooDeep:
      return "the JSON nests deeper than " + std::to_string(number) + " levels";
    case Kind::NotUtf8:
      return "the JSON is not valid UTF-8";
    case Kind::DuplicateMember:
      return "an object names a member twice: " + member;
    case Kind::Syntax:
      return "not valid JSON at byte " + std::to_string(number);
    case Kind::LoneSurrogate:
      return "a string holds a lone surrogate";
    case Kind::NumberTooLarge:
      return "a number is too large to be represented";
  }
  return {};
}

namespace {

// One open array or object: is_object decides whether members, key and index are used, or
// elements.
struct Frame {
  bool is_object = false;
  JsonArray elements;
  JsonObject members;
  std::string key;  // the member whose value is being read
  KeyIndex index;
};

// Reads one text; the scanner's position moves on as run works, so an instance serves a single
// call.
class Parser {
 public:
  Parser(std::string_view text, std::size_t max_depth) : scan_(text), max_depth_(max_depth) {}

  std::expected<JsonValue, JsonError> run();

 private:
  bool at_end() const { return scan_.at_end(); }
  unsigned char cur() const { return scan_.cur(); }
  void skip_ws() { scan_.skip_ws(); }

  JsonScanner scan_;
  std::size_t max_depth_;
};

std::expected<JsonValue, JsonError> Parser::run() {
  std::vector<std::unique_ptr<Frame>> stack;
  std::size_t depth = 0;  // frames in use; kept frames are reused
  JsonValue value;

  while (true) {
    // A value is due here.
    skip_ws();
    if (at_end()) return std::unexpected(JsonError::syntax(scan_.size()));
    const unsigned char c = cur();
    // Becomes false when a container opens with something inside: its first value must be read
    // before there is anything to hand on.
    bool have_value = true;
    if (c == '[' || c == '{') {
      // With a limit of 2, [[1]] is accepted and the third bracket of [[[1]]] is refused.
      if (depth >= max_depth_) return std::unexpected(JsonError::too_deep(max_depth_));
      if (depth == stack.size()) stack.push_back(std::make_unique<Frame>());
      Frame& frame = *stack[depth++];
      frame.is_object = c == '{';
      // A reused frame's lists may have been moved from when it last closed, so clearing them
      // brings them back to a known empty state.
      frame.elements.clear();
      frame.members.clear();
      frame.index.clear();
      scan_.advance();
      skip_ws();
      // An empty container is finished here, because the loop below looks for an end bracket only
      // after a value. After a comma the outer loop expects a value, so the ']' in [1,] is not
      // taken as an end.
      if (!at_end() && cur() == (frame.is_object ? '}' : ']')) {
        scan_.advance();
        value = frame.is_object ? JsonValue(std::move(frame.members)) : JsonValue(std::move(frame.elements));
        --depth;
      } else if (frame.is_object) {
        if (auto r = scan_.read_key(frame.key); !r) return std::unexpected(r.error());
        have_value = false;
      } else {
        have_value = false;
      }
    } else if (c == '"') {
      std::string str;
      if (auto r = scan_.read_string(str); !r) return std::unexpected(r.error());
      value = JsonValue(std::move(str));
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      auto r = scan_.read_number();
      if (!r) return std::unexpected(r.error());
      value = JsonValue(*r);
    } else {
      auto r = scan_.read_literal();
      if (!r) return r;
      value = std::move(*r);
    }
    if (!have_value) continue;

    // A value is complete: hand it to the open container, closing as many as end here.
    while (true) {
      // The outermost value is complete, so anything but white space after it is a fault.
      if (depth == 0) {
        skip_ws();
        if (!at_end()) return std::unexpected(JsonError::syntax(scan_.pos()));
        return value;
      }
      Frame& frame = *stack[depth - 1];
      if (frame.is_object) {
        const auto key_at = [&](std::size_t i) -> std::string_view { return frame.members[i].key; };
        // The check runs before the member is added, so the name is compared with earlier members
        // only. It also runs after the value was read, so a fault inside that value is reported
        // ahead of the repeated name.
        if (frame.index.seen_before(frame.members.size(), key_at, frame.key)) {
          return std::unexpected(JsonError::duplicate_member(std::move(frame.key)));
        }
        frame.members.push_back(JsonMember{std::move(frame.key), std::move(value)});
      } else {
        frame.elements.push_back(std::move(value));
      }
      skip_ws();
      if (at_end()) return std::unexpected(JsonError::syntax(scan_.size()));
      const unsigned char d = cur();
      if (d == ',') {
        scan_.advance();
        if (frame.is_object) {
          skip_ws();
          if (auto r = scan_.read_key(frame.key); !r) return std::unexpected(r.error());
        }
        break;  // the next value is due
      }
      if (d == (frame.is_object ? '}' : ']')) {
        scan_.advance();
        // For [[1]] the inner ']' makes the inner array the current value and lowers the depth to
        // 1; the next round then adds it to the outer array.
        value = frame.is_object ? JsonValue(std::move(frame.members)) : JsonValue(std::move(frame.elements));
        --depth;
        continue;
      }
      return std::unexpected(JsonError::syntax(scan_.pos()));
    }
  }
}

}  // namespace

std::expected<JsonValue, JsonError> json_parse(std::string_view text, std::size_t max_bytes, std::size_t max_depth,
                                               bool text_is_utf8) {
  if (text.size() > max_bytes) return std::unexpected(JsonError::too_large(max_bytes));
  // A caller passing text_is_utf8 as true vouches for the encoding, and the check is skipped.
  if (!text_is_utf8 && !is_valid_utf8(text)) return std::unexpected(JsonError::not_utf8());
  return Parser(text, max_depth).run();
}

}  // namespace brenmar
