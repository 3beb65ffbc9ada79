/*
 * Judges the bytes received so far on a callback connection and builds the HTML answers.
 * read_callback_request parses the head, checks path, method, length and headers, then hands the
 * query to read_callback_query and widens its result into the CallbackRequest variant. The
 * language is settled before those checks, so every later rejection carries it. callback_page_text
 * stands apart from that path and turns a page and a language into a complete response. Nothing is
 * kept between calls, so the caller passes the whole buffer again each time.
 */
#include "listener/callback_request.h"

#include <array>
#include <utility>
#include <vector>

#include "encoding/base64.h"
#include "hash/sha256.h"
#include "json/json_reader.h"
#include "listener/request_head.h"
#include "text/text_case.h"
#include "text/unicode_text.h"

namespace brenmar {

namespace {

// Looks at the first entry of the first Accept-Language line: "fr-CA,fr;q=0.9" is cut to "fr-CA"
// and counts as French, while "en,fr" does not. A missing header means English.
bool is_french(const RequestHead& head) {
  for (const HeaderLine& h : head.headers) {
    if (!ascii_iequals(h.name, "accept-language")) continue;
    std::string_view v = h.value;
    // The head reader lets bytes from 0x80 up into a value, so it need not be UTF-8; such a value
    // means English.
    if (!is_valid_utf8(v)) return false;
    v = trim_unicode_space(v.substr(0, v.find_first_of(";,")));
    // Lower-casing beyond ASCII cannot make "fr": no other character lowers to one of
    // its letters or to "-".
    std::string lower(v);
    for (char& c : lower) c = ascii_lower(c);
    // The hyphen is part of the prefix so that a longer language code such as "fro" does not
    // match.
    return lower == "fr" || lower.starts_with("fr-");
  }
  return false;
}

bool is_state_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// Each piece between "&" signs must be a known name, "=" and a value that is not empty. An empty
// query or a trailing "&" fails too, because it yields a piece without "=".
std::optional<Callback> read_callback_query(std::string_view query, bool french) {
  enum { kCode, kState, kError, kDescription, kNames };
  constexpr std::array<std::string_view, kNames> names{"code", "state", "error", "error_description"};
  std::array<std::optional<std::string_view>, kNames> values;
  std::size_t start = 0;
  while (true) {
    std::size_t amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    std::size_t eq = piece.find('=');
    // The first "=" splits the piece, so a value may hold more of them: "code=a=b" gives "a=b".
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == piece.size()) return std::nullopt;
    std::string_view name = piece.substr(0, eq);
    std::size_t which = kNames;
    for (std::size_t i = 0; i < kNames; ++i) {
      if (names[i] == name) which = i;
    }
    // A slot already filled means a repeated name; the query is refused rather than one of the two
    // values preferred.
    if (which == kNames || values[which]) return std::nullopt;
    values[which] = piece.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  const auto& state = values[kState];
  // Empty values were refused above, so the state has 1 to 128 characters here.
  if (!state || state->size() > 128) return std::nullopt;
  for (char c : *state) {
    if (!is_state_char(c)) return std::nullopt;
  }
  if (values[kCode]) {
    if (values[kError] || values[kDescription]) return std::nullopt;
    return Callback(CodeCallback{SecretText(*values[kCode]), SecretText(*state), french});
  }
  const auto& error = values[kError];
  // A description may accompany the error, but its text is not passed on. The error itself is held
  // to lower-case letters and "_", as in "access_denied".
  if (!error || error->size() > 64) return std::nullopt;
  for (char c : *error) {
    if (c != '_' && (c < 'a' || c > 'z')) return std::nullopt;
  }
  return Callback(ErrorCallback{std::string(*error), SecretText(*state), french});
}

CallbackRequest read_callback_request(std::string_view bytes, std::uint16_t port) {
  RequestHead head;
  switch (read_request_head(bytes, head, kCallbackHeaderLimit)) {
    case HeadParse::Malformed:
      // Without a complete head the language is not known, so the answer is in English.
      return RejectedRequest{CallbackPage::BadRequest, false};
    case HeadParse::Partial:
      // The reader takes no bytes beyond this limit, so a head still partial here could never be
      // completed.
      if (bytes.size() >= kCallbackRequestLimit) return RejectedRequest{CallbackPage::BadRequest, false};
      return IncompleteRequest{};
    case HeadParse::Complete:
      break;
  }
  bool french = is_french(head);
  std::size_t q = head.target.find('?');
  // Without "?" `q` is npos and the path is the whole target; the query is then empty and is
  // refused further down.
  std::string_view path = head.target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : head.target.substr(q + 1);
  if (path != "/callback") return RejectedRequest{CallbackPage::NotFound, french};

  RejectedRequest bad{CallbackPage::BadRequest, french};
  // head.length ends just after the blank line, so a single byte beyond it counts as a body and is
  // refused.
  if (head.method != "GET" || head.length != bytes.size()) return bad;
  std::string host = "127.0.0.1:" + std::to_string(port);
  std::size_t hosts = 0;
  for (const HeaderLine& h : head.headers) {
    if (ascii_iequals(h.name, "host")) {
      ++hosts;
      // The comparison is exact: "localhost" with the right port is refused, and so is the address
      // without its port.
      if (h.value != host) return bad;
    } else if (ascii_iequals(h.name, "content-length") || ascii_iequals(h.name, "transfer-encoding")) {
      return bad;
    }
  }
  if (hosts != 1) return bad;
  auto callback = read_callback_query(query, french);
  if (!callback) return bad;
  if (auto* code = std::get_if<CodeCallback>(&*callback)) return std::move(*code);
  return std::move(std::get<ErrorCallback>(*callback));
}

std::string callback_page_text(CallbackPage page, bool french) {
  struct Row {
    std::string_view status;
    std::string_view english;
    std::string_view french;
  };
  // Indexed by the numeric value of CallbackPage, so the rows must stay in the order of its
  // enumerators, and a new enumerator needs its row at the same position.
  static constexpr Row kRows[] = {
      {"200 OK", "You're signed in. You can return to Brenmar UI.",
       "Vous êtes connecté. Vous pouvez retourner dans Brenmar UI."},
      {"200 OK", "Sign-in cancelled. You can return to Brenmar UI.",
       "Connexion annulée. Vous pouvez retourner dans Brenmar UI."},
      {"200 OK", "Sign-in couldn't finish. Return to Brenmar UI to try again.",
       "La connexion n'a pas pu aboutir. Retournez dans Brenmar UI pour réessayer."},
      {"400 Bad Request", "This sign-in isn't from this app.", "Cette connexion ne vient pas de cette application."},
      {"404 Not Found", "Nothing is here.", "Il n'y a rien ici."},
      {"400 Bad Request", "This request can't be used.", "Cette requête ne peut pas être utilisée."},
  };
  const Row& row = kRows[static_cast<std::size_t>(page)];
  std::string body = "<!doctype html><html lang=\"";
  body += french ? "fr" : "en";
  body +=
      "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Brenmar UI</title><style>";
  // The policy's hash covers the exact text of the style element, so nothing, not even a line
  // break, may stand between the tags and this text.
  body += kCallbackPageStyle;
  body += "</style></head><body><main><h1>Brenmar UI</h1><p>";
  body += french ? row.french : row.english;
  body += "</p></main></body></html>";

  Sha256Digest digest = sha256(kCallbackPageStyle);
  std::string style_hash = base64_encode(digest, Base64Form::Standard);
  std::string out = "HTTP/1.1 ";
  out += row.status;
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // The length is in bytes, not letters: an accented letter of the French text counts as two in
  // UTF-8.
  out += std::to_string(body.size());
  out += "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n";
  out += "Content-Security-Policy: default-src 'none'; style-src 'sha256-";
  out += style_hash;
  out += "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
  out += "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace brenmar
