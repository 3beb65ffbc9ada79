/*
 * Checks the values built into the app and the functions that read them: the content security
 * policy, the identity and version, the updater entry and the digests of the page's assets.
 * Version texts are parsed before they are compared, and updater entries are looked up by name
 * before an endpoint is taken from them. The last tests pass page assets to generate_app_context
 * and its config on to check_app_identity, so they depend on the same constants as the earlier
 * ones. The version number is written out in two tests, which must change together with
 * kVersionText.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/app_identity.h"
#include "config/build_constants.h"
#include "config/page_security.h"
#include "config/updater_settings.h"
#include "encoding/base64.h"
#include "hash/sha256.h"
#include "json/json_writer.h"

namespace brenmar {
namespace {

// Empty pieces are kept, so "a\n" split by "\n" gives "a" and "", and an empty text gives one
// empty piece. by must not be empty: it would be found at 0 each time and the loop would never
// end.
std::vector<std::string> split(std::string_view text, std::string_view by) {
  std::vector<std::string> out;
  for (;;) {
    std::size_t at = text.find(by);
    // When nothing more is found, at is npos and substr takes all that is left, which is the last
    // piece.
    out.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + by.size());
  }
}

TEST(ContentSecurityPolicy, HasTheTenDirectivesInOrder) {
  std::vector<std::string> directives = split(kContentSecurityPolicy, "; ");
  const std::vector<std::string> expected{
      "default-src 'self'",
      "script-src 'self'",
      "style-src 'self'",
      "img-src 'self' data: " + std::string(build::kSiteOrigin) + " " + std::string(build::kPreproductionOrigin) + " " +
          std::string(build::kImageOrigin),
      "connect-src ipc: http://ipc.localhost",
      "font-src 'self'",
      "object-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
      "frame-ancestors 'none'",
  };
  // Comparing whole lists fixes the order and the number of directives as well as their texts.
  EXPECT_EQ(directives, expected);
  EXPECT_FALSE(kContentSecurityPolicy.ends_with(";"));
  EXPECT_EQ(kContentSecurityPolicy.find("  "), std::string_view::npos);
  // Image origins are bare origins: scheme, host, no path.
  for (std::string_view origin : {build::kSiteOrigin, build::kPreproductionOrigin, build::kImageOrigin}) {
    EXPECT_TRUE(origin.starts_with("https://")) << origin;
    EXPECT_EQ(origin.substr(8).find('/'), std::string_view::npos) << origin;
  }
}

TEST(Identity, ConstantsAndVersion) {
  EXPECT_EQ(kAppIdentifier, "com.brenmar.ui");
  EXPECT_EQ(kAppDataFolderName, kAppIdentifier);
  auto version = parse_semantic_version(kVersionText);
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(version->text(), "0.1.48");
  EXPECT_EQ(version->major, 0u);
  EXPECT_EQ(version->minor, 1u);
  EXPECT_EQ(version->patch, 48u);
}

struct VersionCase {
  const char* text;
  bool valid;
};

TEST(Identity, SemanticVersionsAreReadStrictly) {
  // 18446744073709551615 is the largest unsigned 64-bit number; one more must be refused, not
  // wrapped round to 0. A leading zero is wrong in a number, as in "01.2.3" or "-01", but "0A"
  // holds a letter and is therefore a word.
  const VersionCase cases[] = {
      {"0.1.48", true},
      {"1.2.3-beta.1+build.5", true},
      {"10.20.30", true},
      {"1.0.0-0A.is.legal", true},
      {"18446744073709551615.0.0", true},
      {"", false},
      {"1.2", false},
      {"1.2.3.4", false},
      {"01.2.3", false},
      {"1.2.3-", false},
      {"1.2.3-01", false},
      {"1.2.3+", false},
      {"1.2.3-a..b", false},
      {"1.2.3-a_b", false},
      {"v1.2.3", false},
      {" 1.2.3", false},
      {"18446744073709551616.0.0", false},
  };
  for (const VersionCase& c : cases) {
    auto version = parse_semantic_version(c.text);
    EXPECT_EQ(version.has_value(), c.valid) << c.text;
    if (version) {
      // The text must come back unchanged, with its pre-release and build parts.
      EXPECT_EQ(version->text(), c.text);
    }
  }
}

TEST(Identity, VersionsOrderByPrecedence) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "2.0.0",         "10.0.0"};
  // Only neighbours are compared, in both directions. The list holds the pairs that plain text
  // order would get wrong: beta.2 before beta.11, rc.1 before the release itself, and 2.0.0 before
  // 10.0.0.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semantic_version(ascending[i]);
    auto b = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_versions(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_versions(*b, *a), std::strong_ordering::greater) << ascending[i + 1];
  }
  // The build part after "+" has no say in precedence, so two versions with different texts can
  // compare equal.
  auto x = parse_semantic_version("1.0.0+one");
  auto y = parse_semantic_version("1.0.0+two");
  EXPECT_EQ(compare_versions(*x, *y), std::strong_ordering::equal);
}

TEST(UpdaterSettings, TheBuiltInEntryHasItsFourMembersInOrder) {
  PluginSettings settings = built_in_plugin_settings();
  ASSERT_EQ(settings.size(), 1u);
  ASSERT_TRUE(updater_configured(settings));
  // The two ASSERTs above make this the updater entry: there is exactly one entry, and it is
  // configured.
  const JsonValue& updater = settings.begin()->second;
  std::string endpoint = std::string(build::kApiBase) + "/v1/app/linux/latest.json";
  std::string expected = "{\"endpoints\":[\"" + endpoint + "\"],\"pubkey\":\"" + std::string(build::kUpdaterPubkey) +
                         "\",\"requireSignedVersion\":true,\"windows\":{\"installMode\":\"passive\"}}";
  // Compared as ordered text, so members that change places fail the test even when their values
  // are right.
  EXPECT_EQ(json_write_ordered(updater), expected);
  EXPECT_EQ(first_updater_endpoint(settings), endpoint);
}

TEST(UpdaterSettings, TheKeyIsAMinisignPublicKeyText) {
  auto text = base64_decode(build::kUpdaterPubkey, Base64Form::StandardNoPad);
  ASSERT_TRUE(text.has_value());
  // 152 base64 characters are 38 groups of 4, each giving 3 bytes, which makes the 114 bytes below
  // with no padding needed.
  ASSERT_EQ(build::kUpdaterPubkey.size(), 152u);
  std::string key(text->begin(), text->end());
  ASSERT_EQ(key.size(), 114u);
  std::vector<std::string> lines = split(key, "\n");
  // Two lines of text and an empty piece after the final newline. With 56 characters in each line
  // and two newlines, that adds up to 114.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[0].size(), 56u);
  EXPECT_TRUE(lines[0].starts_with("untrusted comment: minisign public key: "));
  auto key_line = base64_decode(lines[1]);
  ASSERT_TRUE(key_line.has_value());
  // A minisign public key is a 2-byte algorithm mark, an 8-byte key id and a 32-byte key. The mark
  // is "Ed".
  ASSERT_EQ(key_line->size(), 42u);
  EXPECT_EQ((*key_line)[0], 'E');
  EXPECT_EQ((*key_line)[1], 'd');
}

struct EndpointCase {
  const char* what;
  JsonValue updater;
  std::optional<std::string> first;
};

TEST(UpdaterSettings, FirstEndpointIsNoneUnlessTheFirstElementIsAText) {
  // Only the first element counts: with 5 in front, the text behind it is not used. An updater
  // entry of any shape still counts as configured, even one that is not an object, so callers must
  // be ready for a missing endpoint.
  const EndpointCase cases[] = {
      {"one text", updater_settings("https://a/x", "k"), "https://a/x"},
      {"several texts", JsonValue(JsonObject{{"endpoints", JsonValue(JsonArray{"https://1", "https://2"})}}),
       "https://1"},
      {"no endpoints", JsonValue(JsonObject{{"pubkey", "k"}}), std::nullopt},
      {"not an array", JsonValue(JsonObject{{"endpoints", "https://a"}}), std::nullopt},
      {"empty array", JsonValue(JsonObject{{"endpoints", JsonValue(JsonArray{})}}), std::nullopt},
      {"number first", JsonValue(JsonObject{{"endpoints", JsonValue(JsonArray{5, "https://a"})}}), std::nullopt},
      {"object first", JsonValue(JsonObject{{"endpoints", JsonValue(JsonArray{JsonValue(JsonObject{})})}}),
       std::nullopt},
      {"entry not an object", JsonValue("https://a"), std::nullopt},
  };
  for (const EndpointCase& c : cases) {
    PluginSettings settings{{"updater", c.updater}};
    EXPECT_TRUE(updater_configured(settings)) << c.what;
    EXPECT_EQ(first_updater_endpoint(settings), c.first) << c.what;
  }
  // Entry names are matched by letter case, so "Updater" is not the updater entry.
  PluginSettings other{{"Updater", updater_settings("https://a", "k")}, {"dialog", JsonValue(JsonObject{})}};
  EXPECT_FALSE(updater_configured(other));
  EXPECT_EQ(first_updater_endpoint(other), std::nullopt);
  EXPECT_FALSE(updater_configured(PluginSettings{}));
}

constexpr std::string_view kHexA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";  // "abc"
constexpr std::string_view kHexB = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";  // ""

TEST(AppContext, IsBuiltFromThePageAndPassesTheIdentityCheck) {
  // Only the two scripts should give digests, one of them with a charset after its type.
  // index.html comes first and shares its digest with licences.js, so counting it as a script
  // would put that digest ahead of app.js and break the expected order.
  const PageAsset page[] = {
      {"index.html", "text/html; charset=utf-8", kHexB},
      {"app.js", "text/javascript", kHexA},
      {"app.css", "text/css", kHexB},
      {"licences.js", "text/javascript; charset=utf-8", kHexB},
  };
  auto context = generate_app_context(page);
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_TRUE(check_app_identity(context->config));
  EXPECT_EQ(context->package_identity.version.text(), "0.1.48");
  EXPECT_EQ(context->package_identity.product_name, "Brenmar UI");
  EXPECT_EQ(context->package_identity.package_name, "brenmar-ui");
  EXPECT_TRUE(context->package_identity.authors.empty());
  EXPECT_EQ(context->config.security.content_policy, kContentSecurityPolicy);
  EXPECT_TRUE(context->config.security.freeze_object_prototype);
  EXPECT_TRUE(updater_configured(context->config.plugins));

  std::string abc_digest = "'sha256-" + base64_encode(sha256(std::string_view("abc"))) + "'";
  std::string empty_digest = "'sha256-" + base64_encode(sha256(std::string_view(""))) + "'";
  // 8 characters for the opening quote and "sha256-", 44 for 32 bytes in base64, and 1 for the
  // closing quote.
  EXPECT_EQ(abc_digest.size(), 53u);
  const std::vector<std::string> scripts{abc_digest, empty_digest};
  EXPECT_EQ(context->page_assets.script_digests, scripts);
  ASSERT_EQ(context->page_assets.page_digests.size(), 1u);
  // The page has no digests of its own, so digests_of gives just those of the scripts.
  EXPECT_TRUE(context->page_assets.page_digests.at("/index.html").empty());
  EXPECT_EQ(context->page_assets.digests_of("/index.html"), scripts);
  EXPECT_EQ(context->page_assets.assets.size(), 4u);
}

TEST(AppContext, ABrokenAssetDigestFailsTheBuild) {
  // A digest must be exactly 64 lower-case hex digits: these are empty, one digit short, and in
  // capitals.
  for (std::string_view bad : {std::string_view(""), kHexA.substr(1),
                               std::string_view("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD")}) {
    const PageAsset page[] = {{"app.js", "text/javascript", bad}};
    auto context = generate_app_context(page);
    ASSERT_FALSE(context.has_value()) << bad;
    EXPECT_NE(context.error().find("app.js"), std::string::npos);
  }
}

TEST(AppContext, TheIdentityCheckIsByteForByte) {
  // A page without assets is accepted, which makes this a short way to a valid config.
  auto context = generate_app_context({});
  ASSERT_TRUE(context.has_value());
  AppConfig config = context->config;
  for (const char* identifier : {"com.Brenmar.ui", "com.brenmar.ui ", "com.brenmar.u", ""}) {
    // Each case changes one field of a fresh copy, so a failed check can only come from that
    // field.
    AppConfig changed = config;
    changed.identifier = identifier;
    EXPECT_FALSE(check_app_identity(changed)) << identifier;
  }
  // A missing product name fails the check just as a wrong one does.
  for (std::optional<std::string> name : {std::optional<std::string>(), std::optional<std::string>("brenmar UI"),
                                          std::optional<std::string>("Brenmar UI ")}) {
    AppConfig changed = config;
    changed.product_name = name;
    EXPECT_FALSE(check_app_identity(changed));
  }
}

}  // namespace
}  // namespace brenmar
