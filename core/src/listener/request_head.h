// The head of one HTTP/1.0 or 1.1 request, read from the bytes a connection has sent
// so far: the request line and the header lines up to the blank line.
//
// Pure and bounded: the caller caps the bytes it gathers, and the header lines are
// capped here. Empty lines before the request line are skipped; lines may end in
// "\r\n" or "\n"; a header value loses its surrounding blanks. The views point into
// the bytes given.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace brenmar {

struct HeaderLine {
  std::string_view name;
  std::string_view value;
};

struct RequestHead {
  std::string_view method;
  std::string_view target;
  std::vector<HeaderLine> headers;
  std::size_t length = 0;  // bytes of the head, the blank line included
};

// Complete: `head` is filled. Partial: every byte so far fits a head that is not
// finished yet. Malformed: no more bytes can make it a head (also more than
// `header_limit` header lines).
enum class HeadParse { Complete, Partial, Malformed };

HeadParse read_request_head(std::string_view bytes, RequestHead& head, std::size_t header_limit);

// The value of the first header named `name` (ASCII letter case ignored); none when
// there is no such header.
const HeaderLine* find_header(const RequestHead& head, std::string_view name);

}  // namespace brenmar
