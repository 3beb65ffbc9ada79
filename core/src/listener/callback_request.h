// The browser's side of the loopback sign-in: reading one callback request and
// writing the answer page.
//
// The identity host redirects the browser to "http://127.0.0.1:<port>/callback" with
// the sign-in's state and either a code or an error. A request is accepted only when
// it is exactly that: an HTTP/1.0 or 1.1 GET of "/callback" with no body, one Host
// header naming 127.0.0.1 and the port, and a query of the four known names, each
// once. Everything else is answered: NotFound for another path, BadRequest for the
// rest; a request head still incomplete at 8,192 bytes is BadRequest. The language of
// the answer (English or French) comes from the first Accept-Language header.
//
// Pure functions over the bytes received; the code and the state are kept in wiping
// texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "secrets/secret.h"

namespace brenmar {

// Largest request a connection may send, in bytes.
inline constexpr std::size_t kCallbackRequestLimit = 8192;
// Largest number of header lines in a request head.
inline constexpr std::size_t kCallbackHeaderLimit = 32;

enum class CallbackPage : std::uint8_t { SignedIn, Cancelled, Failed, NotThisApp, NotFound, BadRequest };

struct CodeCallback {
  SecretText code;
  SecretText state;
  bool french = false;
};

struct ErrorCallback {
  std::string error;
  SecretText state;
  bool french = false;
};

struct RejectedRequest {
  CallbackPage page = CallbackPage::BadRequest;
  bool french = false;
};

// More bytes are needed.
struct IncompleteRequest {};

using Callback = std::variant<CodeCallback, ErrorCallback>;
using CallbackRequest = std::variant<IncompleteRequest, CodeCallback, ErrorCallback, RejectedRequest>;

// Reads all bytes received so far on one connection to the listener on `port`.
CallbackRequest read_callback_request(std::string_view bytes, std::uint16_t port);

// Reads the query (what follows "?" in the request target); none when it is not a
// code or an error callback. Values are taken as they stand, without percent-decoding.
std::optional<Callback> read_callback_query(std::string_view query, bool french);

// The whole answer: status line, headers and the HTML page.
std::string callback_page_text(CallbackPage page, bool french);

// The page's style text, whose SHA-256 the content-security policy admits.
inline constexpr std::string_view kCallbackPageStyle =
    "body{margin:0;font:16px/1.5 system-ui,sans-serif;background:#f6f6f7;color:#1b1b1f}main{max-width:32rem;"
    "margin:15vh auto;padding:0 1.5rem}h1{font-size:1.25rem}@media (prefers-color-scheme:dark){body{background:"
    "#17171a;color:#ececf1}}";

}  // namespace brenmar
