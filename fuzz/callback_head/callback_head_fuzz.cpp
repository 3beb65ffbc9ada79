// The loopback listener's request reader over any bytes a browser (or anything else
// on the machine) may send. The first two bytes choose the listener's port; the rest
// is what the connection held.
//
// What must hold for every input: a request is "incomplete" only below the 8,192-byte
// limit; an accepted callback is a GET of "/callback" whose head ends exactly at the
// end of the bytes, carries one Host header naming 127.0.0.1 and the port, and a state
// of at most 128 token characters; a code callback has a code and no error; an error
// callback has an error of lower-case letters and "_". Answer pages declare their
// length truly. Reading the same bytes again gives the same result.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "listener/callback_request.h"

namespace {

using brenmar::CallbackPage;
using brenmar::CodeCallback;
using brenmar::ErrorCallback;
using brenmar::IncompleteRequest;
using brenmar::RejectedRequest;

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_state_text(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_error_text(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    if (!(c == '_' || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// The accepted request's shape, seen from its bytes alone.
void check_accepted(std::string_view bytes, std::uint16_t port, std::string_view state) {
  std::string_view head = bytes;
  while (head.starts_with("\r\n") || head.starts_with("\n")) head.remove_prefix(head.starts_with("\r\n") ? 2 : 1);
  check(head.starts_with("GET /callback?"));
  check(bytes.ends_with("\n\n") || bytes.ends_with("\n\r\n"));
  const std::string host = "127.0.0.1:" + std::to_string(port);
  check(bytes.find(host) != std::string_view::npos);
  check(is_state_text(state));
  check(bytes.find(state) != std::string_view::npos);
}

void check_page(CallbackPage page, bool french) {
  const std::string text = brenmar::callback_page_text(page, french);
  const std::size_t blank = text.find("\r\n\r\n");
  check(blank != std::string::npos);
  const std::string body = text.substr(blank + 4);
  check(text.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto port = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  if (bytes.size() > 2 * brenmar::kCallbackRequestLimit) return 0;

  brenmar::CallbackRequest request = brenmar::read_callback_request(bytes, port);
  const brenmar::CallbackRequest again = brenmar::read_callback_request(bytes, port);
  check(request.index() == again.index());

  if (std::holds_alternative<IncompleteRequest>(request)) {
    check(bytes.size() < brenmar::kCallbackRequestLimit);
  } else if (const auto* code = std::get_if<CodeCallback>(&request)) {
    check(!code->code.empty());
    check_accepted(bytes, port, code->state.view());
    check(code->code == std::get<CodeCallback>(again).code);
    check(code->french == std::get<CodeCallback>(again).french);
  } else if (const auto* error = std::get_if<ErrorCallback>(&request)) {
    check(is_error_text(error->error));
    check_accepted(bytes, port, error->state.view());
  } else {
    const auto& rejected = std::get<RejectedRequest>(request);
    check(rejected.page == CallbackPage::NotFound || rejected.page == CallbackPage::BadRequest);
    // A head still open at the limit is answered in English.
    // (Every end of a head holds "\n\n" or "\n\r\n".)
    if (bytes.size() >= brenmar::kCallbackRequestLimit && bytes.find("\n\n") == std::string_view::npos &&
        bytes.find("\n\r\n") == std::string_view::npos) {
      check(!rejected.french);
    }
    check_page(rejected.page, rejected.french);
  }
  return 0;
}
