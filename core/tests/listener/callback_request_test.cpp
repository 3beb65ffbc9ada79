#include "listener/callback_request.h"

#include <gtest/gtest.h>

#include <string>

namespace brenmar {
namespace {

constexpr std::uint16_t kPort = 53123;
const std::string kState(43, 'S');
const std::string kCode = "c0de-_" + std::string(37, 'x');

std::string request(std::string_view target, std::string_view extra_headers = "",
                    std::string_view host = "127.0.0.1:53123", std::string_view method = "GET",
                    std::string_view version = "HTTP/1.1") {
  std::string r = std::string(method) + " " + std::string(target) + " " + std::string(version) + "\r\n";
  if (!host.empty()) r += "Host: " + std::string(host) + "\r\n";
  r += std::string(extra_headers);
  r += "\r\n";
  return r;
}

std::string callback_target() {
  return "/callback?state=" + kState + "&code=" + kCode;
}

enum class Want { Code, Error, NotFound, BadRequest, Incomplete };

Want kind_of(const CallbackRequest& r) {
  if (std::holds_alternative<CodeCallback>(r)) return Want::Code;
  if (std::holds_alternative<ErrorCallback>(r)) return Want::Error;
  if (std::holds_alternative<IncompleteRequest>(r)) return Want::Incomplete;
  return std::get<RejectedRequest>(r).page == CallbackPage::NotFound ? Want::NotFound : Want::BadRequest;
}

bool french_of(const CallbackRequest& r) {
  if (auto* c = std::get_if<CodeCallback>(&r)) return c->french;
  if (auto* e = std::get_if<ErrorCallback>(&r)) return e->french;
  if (auto* x = std::get_if<RejectedRequest>(&r)) return x->french;
  return false;
}

TEST(ReadCallbackRequest, AcceptsOnlyTheExactCallbackRequest) {
  std::string headers_32;
  for (int i = 0; i < 31; ++i) headers_32 += "X-" + std::to_string(i) + ": v\r\n";
  std::string headers_33 = headers_32 + "X-last: v\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    Want want;
  };
  const Case cases[] = {
      {"code callback", request(callback_target()), Want::Code},
      {"HTTP/1.0", request(callback_target(), "", "127.0.0.1:53123", "GET", "HTTP/1.0"), Want::Code},
      {"bare line feeds", "GET " + callback_target() + " HTTP/1.1\nHost: 127.0.0.1:53123\n\n", Want::Code},
      {"empty lines before the request line", "\r\n\r\n" + request(callback_target()), Want::Code},
      {"host header in other letter case", "GET " + callback_target() + " HTTP/1.1\r\nhOsT: 127.0.0.1:53123\r\n\r\n",
       Want::Code},
      {"host value with blanks around it", "GET " + callback_target() + " HTTP/1.1\r\nHost:  127.0.0.1:53123 \r\n\r\n",
       Want::Code},
      {"32 headers", request(callback_target(), headers_32), Want::Code},
      {"33 headers", request(callback_target(), headers_33), Want::BadRequest},
      {"error callback", request("/callback?state=" + kState + "&error=access_denied&error_description=No"),
       Want::Error},
      {"second host header", request(callback_target(), "Host: 127.0.0.1:53123\r\n"), Want::BadRequest},
      {"no host header", request(callback_target(), "", ""), Want::BadRequest},
      {"another port", request(callback_target(), "", "127.0.0.1:53124"), Want::BadRequest},
      {"host name localhost", request(callback_target(), "", "localhost:53123"), Want::BadRequest},
      {"host without a port", request(callback_target(), "", "127.0.0.1"), Want::BadRequest},
      {"favicon", request("/favicon.ico"), Want::NotFound},
      {"trailing slash", request("/callback/?state=" + kState + "&code=" + kCode), Want::NotFound},
      {"other letter case in the path", request("/Callback?state=" + kState + "&code=" + kCode), Want::NotFound},
      {"absolute form", request("http://127.0.0.1:53123" + callback_target()), Want::NotFound},
      {"not found also with a bad host", request("/other", "", "evil:1"), Want::NotFound},
      {"POST", request(callback_target(), "", "127.0.0.1:53123", "POST"), Want::BadRequest},
      {"lower-case get", request(callback_target(), "", "127.0.0.1:53123", "get"), Want::BadRequest},
      {"content-length 0", request(callback_target(), "Content-Length: 0\r\n"), Want::BadRequest},
      {"transfer-encoding", request(callback_target(), "Transfer-Encoding: chunked\r\n"), Want::BadRequest},
      {"a body after the head", request(callback_target()) + "x", Want::BadRequest},
      {"a second request after the head", request(callback_target()) + request(callback_target()), Want::BadRequest},
      {"HTTP/2.0", request(callback_target(), "", "127.0.0.1:53123", "GET", "HTTP/2.0"), Want::BadRequest},
      {"HTTP/1.2", request(callback_target(), "", "127.0.0.1:53123", "GET", "HTTP/1.2"), Want::BadRequest},
      {"two spaces after the method", "GET  " + callback_target() + " HTTP/1.1\r\nHost: 127.0.0.1:53123\r\n\r\n",
       Want::BadRequest},
      {"space before a colon", request(callback_target(), "X-A : b\r\n"), Want::BadRequest},
      {"folded header line", request(callback_target(), "X-A: b\r\n c\r\n"), Want::BadRequest},
      {"control byte in a value", request(callback_target(), std::string("X-A: b\x01\r\n")), Want::BadRequest},
      {"carriage return without line feed", "GET " + callback_target() + " HTTP/1.1\rHost: x\r\n\r\n",
       Want::BadRequest},
      {"no query", request("/callback"), Want::BadRequest},
      {"empty query", request("/callback?"), Want::BadRequest},
      {"head not finished", "GET " + callback_target() + " HTTP/1.1\r\nHost: 127.0.0.1:53123\r\n", Want::Incomplete},
      {"request line not finished", "GET /callb", Want::Incomplete},
      {"version not finished", "GET /callback HTTP/1.", Want::Incomplete},
      {"nothing yet", "", Want::Incomplete},
      {"cut inside a line ending", "GET /callback HTTP/1.1\r", Want::Incomplete},
      {"8,191 bytes unfinished", "GET /callback HTTP/1.1\r\nX: " + std::string(8191 - 27, 'a'), Want::Incomplete},
      {"8,192 bytes unfinished", "GET /callback HTTP/1.1\r\nX: " + std::string(8192 - 27, 'a'), Want::BadRequest},
  };
  for (const Case& c : cases) {
    if (std::string_view(c.name).find("8,19") != std::string_view::npos) {
      ASSERT_EQ(c.bytes.size(), std::string_view(c.name).starts_with("8,191") ? 8191u : 8192u) << c.name;
    }
    EXPECT_EQ(kind_of(read_callback_request(c.bytes, kPort)), c.want) << c.name;
  }
}

TEST(ReadCallbackRequest, KeepsTheCodeAndStateAsTheyStand) {
  auto r = read_callback_request(request(callback_target()), kPort);
  auto* code = std::get_if<CodeCallback>(&r);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->code.view(), kCode);
  EXPECT_EQ(code->state.view(), kState);
  auto e = read_callback_request(request("/callback?error=access_denied&state=" + kState), kPort);
  auto* error = std::get_if<ErrorCallback>(&e);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->error, "access_denied");
  EXPECT_EQ(error->state.view(), kState);
}

TEST(ReadCallbackRequest, ChoosesTheLanguageFromTheFirstAcceptLanguage) {
  struct Case {
    std::string headers;
    bool french;
  };
  const Case cases[] = {
      {"Accept-Language: fr-CA,fr;q=0.9,en\r\n", true},
      {"Accept-Language: en-US,fr\r\n", false},
      {"Accept-Language: FR\r\n", true},
      {"accept-language:  fr ;q=1\r\n", true},
      {"Accept-Language: fr\r\nAccept-Language: en\r\n", true},
      {"Accept-Language: en\r\nAccept-Language: fr\r\n", false},
      {"Accept-Language: fra\r\n", false},
      {"Accept-Language: fr_FR\r\n", false},
      {"Accept-Language: \xc2\xa0"
       "fr\r\n",
       true},
      {"Accept-Language: fr\xff\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    for (const std::string& target : {callback_target(), std::string("/favicon.ico"), std::string("/callback?x=1")}) {
      auto r = read_callback_request(request(target, c.headers), kPort);
      EXPECT_EQ(french_of(r), c.french) << c.headers << " " << target;
    }
  }
  // A head too large or malformed is answered in English whatever it asks for.
  std::string big = "GET /callback HTTP/1.1\r\nAccept-Language: fr\r\nX: " + std::string(8200, 'a');
  auto r = read_callback_request(big, kPort);
  ASSERT_EQ(kind_of(r), Want::BadRequest);
  EXPECT_FALSE(french_of(r));
  auto m = read_callback_request("GET /callback HTTP/1.1\r\nAccept-Language: fr\r\nX : y\r\n\r\n", kPort);
  ASSERT_EQ(kind_of(m), Want::BadRequest);
  EXPECT_FALSE(french_of(m));
}

TEST(ReadCallbackQuery, TakesTheFourNamesEachOnce) {
  const std::string s = "state=" + kState;
  struct Case {
    std::string query;
    Want want;
  };
  const Case cases[] = {
      {s + "&code=abc", Want::Code},
      {"code=abc&" + s, Want::Code},
      {"code=a=b&" + s, Want::Code},
      {s + "&error=access_denied", Want::Error},
      {s + "&error=access_denied&error_description=User%20said%20no", Want::Error},
      {"error_description=x&" + s + "&error=server_error", Want::Error},
      {s + "&code=abc&error=access_denied", Want::BadRequest},
      {s + "&code=abc&error_description=x", Want::BadRequest},
      {s + "&error_description=x", Want::BadRequest},
      {s, Want::BadRequest},
      {"code=abc", Want::BadRequest},
      {s + "&code=abc&code=abd", Want::BadRequest},
      {s + "&" + s + "&code=abc", Want::BadRequest},
      {s + "&code=", Want::BadRequest},
      {s + "&=abc", Want::BadRequest},
      {s + "&code", Want::BadRequest},
      {s + "&code=abc&", Want::BadRequest},
      {s + "&&code=abc", Want::BadRequest},
      {s + "&Code=abc", Want::BadRequest},
      {s + "&code=abc&scope=x", Want::BadRequest},
      {"state=" + std::string(128, 'a') + "&code=abc", Want::Code},
      {"state=" + std::string(129, 'a') + "&code=abc", Want::BadRequest},
      {"state=ab%2Dcd&code=abc", Want::BadRequest},
      {"state=ab.cd&code=abc", Want::BadRequest},
      {s + "&error=" + std::string(64, 'e'), Want::Error},
      {s + "&error=" + std::string(65, 'e'), Want::BadRequest},
      {s + "&error=Access_denied", Want::BadRequest},
      {s + "&error=access-denied", Want::BadRequest},
      {"", Want::BadRequest},
  };
  for (const Case& c : cases) {
    auto got = read_callback_query(c.query, false);
    Want w = !got ? Want::BadRequest : std::holds_alternative<CodeCallback>(*got) ? Want::Code : Want::Error;
    EXPECT_EQ(w, c.want) << c.query;
    // The same query inside a full request gives the same answer.
    EXPECT_EQ(kind_of(read_callback_request(request("/callback?" + c.query), kPort)), c.want) << c.query;
  }
}

TEST(CallbackPageText, WritesTheAnswerByteForByte) {
  const std::string csp =
      "Content-Security-Policy: default-src 'none'; style-src 'sha256-pAcZLbbY39yqKdBTwQpdgL9N0qw1Shf8hwG7X4Az7FU='; "
      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
  auto page = [&](std::string_view status, std::string_view lang, std::string_view text) {
    std::string body =
        "<!doctype html><html lang=\"" + std::string(lang) +
        "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Brenmar UI</title><style>body{margin:0;font:16px/1.5 system-ui,sans-serif;background:#f6f6f7;"
        "color:#1b1b1f}main{max-width:32rem;margin:15vh auto;padding:0 1.5rem}h1{font-size:1.25rem}@media "
        "(prefers-color-scheme:dark){body{background:#17171a;color:#ececf1}}</style></head><body><main><h1>Brenmar "
        "UI</h1><p>" +
        std::string(text) + "</p></main></body></html>";
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n" + csp +
           "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body;
  };
  struct Case {
    CallbackPage kind;
    const char* status;
    const char* english;
    const char* french;
  };
  const Case cases[] = {
      {CallbackPage::SignedIn, "200 OK", "You're signed in. You can return to Brenmar UI.",
       "Vous êtes connecté. Vous pouvez retourner dans Brenmar UI."},
      {CallbackPage::Cancelled, "200 OK", "Sign-in cancelled. You can return to Brenmar UI.",
       "Connexion annulée. Vous pouvez retourner dans Brenmar UI."},
      {CallbackPage::Failed, "200 OK", "Sign-in couldn't finish. Return to Brenmar UI to try again.",
       "La connexion n'a pas pu aboutir. Retournez dans Brenmar UI pour réessayer."},
      {CallbackPage::NotThisApp, "400 Bad Request", "This sign-in isn't from this app.",
       "Cette connexion ne vient pas de cette application."},
      {CallbackPage::NotFound, "404 Not Found", "Nothing is here.", "Il n'y a rien ici."},
      {CallbackPage::BadRequest, "400 Bad Request", "This request can't be used.",
       "Cette requête ne peut pas être utilisée."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(callback_page_text(c.kind, false), page(c.status, "en", c.english)) << c.english;
    EXPECT_EQ(callback_page_text(c.kind, true), page(c.status, "fr", c.french)) << c.french;
  }
  EXPECT_EQ(kCallbackPageStyle.size(), 232u);
  // The length counts bytes: "é" is two.
  std::string fr = callback_page_text(CallbackPage::SignedIn, true);
  std::size_t body = fr.find("\r\n\r\n") + 4;
  EXPECT_NE(fr.find("Content-Length: " + std::to_string(fr.size() - body) + "\r\n"), std::string::npos);
  EXPECT_EQ(fr.size() - body, 525u);
}

}  // namespace
}  // namespace brenmar
