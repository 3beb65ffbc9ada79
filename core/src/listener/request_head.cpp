/*
 * Parses an HTTP/1.x request head in one forward pass over a byte buffer. The steps of HeadReader
 * share one position and return Complete to go on; read passes anything else straight up. Running
 * out of bytes gives Partial and a byte that cannot fit gives Malformed, so the caller can tell
 * waiting from refusing. A later call with more bytes starts again from the front. Method, target
 * and header names are views into the caller's bytes, which must outlive the RequestHead.
 */
#include "listener/request_head.h"

#include "text/text_case.h"

namespace brenmar {
namespace {

// The characters HTTP allows in a token. Space and ":" are not among them, which is how a method
// and a header name end.
bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_target_char(unsigned char c) {
  return c >= 0x21 && c <= 0x7E;
}

// Bytes from 0x80 up pass, so a value need not be UTF-8. A control character other than tab stops
// the value, and line_end then refuses it unless it begins a line end.
bool is_value_char(unsigned char c) {
  return c == '\t' || c == ' ' || (c >= 0x21 && c != 0x7F);
}

// An HTTP/1.x request head, read from the front of `b`. Partial: every byte so far
// fits a head that is not finished yet.
class HeadReader {
 public:
  HeadReader(std::string_view b, std::size_t header_limit) : b_(b), header_limit_(header_limit) {}

  // Fills `head` as it goes, so its contents count only after Complete. It must come in without
  // headers, since new ones are appended and the limit is tested against the list's size.
  HeadParse read(RequestHead& head) {
    // Empty lines before the request line are skipped.
    while (true) {
      if (at_end()) return HeadParse::Partial;
      if (peek() == '\n') {
        ++i_;
      } else if (peek() == '\r') {
        ++i_;
        if (at_end()) return HeadParse::Partial;
        if (peek() != '\n') return HeadParse::Malformed;
        ++i_;
      } else {
        break;
      }
    }
    if (auto r = run(is_token_char, head.method); r != HeadParse::Complete) return r;
    if (auto r = expect(' '); r != HeadParse::Complete) return r;
    if (auto r = run(is_target_char, head.target); r != HeadParse::Complete) return r;
    if (auto r = expect(' '); r != HeadParse::Complete) return r;
    for (char c : std::string_view("HTTP/1.")) {
      if (auto r = expect(c); r != HeadParse::Complete) return r;
    }
    if (at_end()) return HeadParse::Partial;
    if (peek() != '0' && peek() != '1') return HeadParse::Malformed;
    ++i_;
    if (auto r = line_end(); r != HeadParse::Complete) return r;
    while (true) {
      if (at_end()) return HeadParse::Partial;
      if (peek() == '\r' || peek() == '\n') {
        if (auto r = line_end(); r != HeadParse::Complete) return r;
        // Counts everything up to and including the blank line, with any empty lines skipped at
        // the front, so a larger buffer holds bytes after the head.
        head.length = i_;
        return HeadParse::Complete;
      }
      // Tested after the blank line is ruled out: with a limit of 32, exactly 32 headers pass and
      // the first byte of a 33rd line is refused.
      if (head.headers.size() == header_limit_) return HeadParse::Malformed;
      HeaderLine h;
      // A line that begins with a space, as a folded header would, fails here because the name
      // needs at least one token character.
      if (auto r = run(is_token_char, h.name); r != HeadParse::Complete) return r;
      if (auto r = expect(':'); r != HeadParse::Complete) return r;
      while (!at_end() && (peek() == ' ' || peek() == '\t')) ++i_;
      std::size_t start = i_;
      while (!at_end() && is_value_char(peek())) ++i_;
      // The value may continue in bytes not yet received, so it is not taken until something after
      // it has been seen.
      if (at_end()) return HeadParse::Partial;
      std::string_view value = b_.substr(start, i_ - start);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      h.value = value;
      if (auto r = line_end(); r != HeadParse::Complete) return r;
      head.headers.push_back(h);
    }
  }

 private:
  bool at_end() const { return i_ >= b_.size(); }
  // Callers check at_end first. The cast keeps bytes from 0x80 up from turning negative in the
  // range tests.
  unsigned char peek() const { return static_cast<unsigned char>(b_[i_]); }

  HeadParse expect(char c) {
    if (at_end()) return HeadParse::Partial;
    if (b_[i_] != c) return HeadParse::Malformed;
    ++i_;
    return HeadParse::Complete;
  }

  // One or more bytes of the class.
  HeadParse run(bool (*in_class)(unsigned char), std::string_view& out) {
    std::size_t start = i_;
    while (!at_end() && in_class(peek())) ++i_;
    // "GET" at the end of the buffer is Partial, as more letters may follow; "GET " gives "GET".
    // This test comes before the one for an empty run, so missing bytes are not taken for an
    // error.
    if (at_end()) return HeadParse::Partial;
    if (i_ == start) return HeadParse::Malformed;
    out = b_.substr(start, i_ - start);
    return HeadParse::Complete;
  }

  // "\r\n" or "\n".
  HeadParse line_end() {
    if (at_end()) return HeadParse::Partial;
    if (peek() == '\r') {
      ++i_;
      // A "\r" as the last byte may still be followed by "\n"; with any other byte after it,
      // expect answers Malformed.
      if (at_end()) return HeadParse::Partial;
    }
    return expect('\n');
  }

  std::string_view b_;
  std::size_t header_limit_;
  std::size_t i_ = 0;
};

}  // namespace

HeadParse read_request_head(std::string_view bytes, RequestHead& head, std::size_t header_limit) {
  return HeadReader(bytes, header_limit).read(head);
}

// Ignores ASCII case and returns the first match, or null when there is none. The pointer refers
// into head.headers, so it lasts only while that list is unchanged.
const HeaderLine* find_header(const RequestHead& head, std::string_view name) {
  for (const HeaderLine& line : head.headers) {
    if (ascii_iequals(line.name, name)) return &line;
  }
  return nullptr;
}

}  // namespace brenmar
