/*
 * Gives each creator test its own local service, a core that talks to it through the real HTTP
 * agents, and a game folder with add-ons and captures. SetUp starts the service first, because its
 * info supplies the trust keys, addresses and CA file the core is built from; folders,
 * fingerprints, sign-in and game selection follow. Installed folders are remembered in installed_,
 * and control() fingerprints them from disk whenever it rebuilds the service's control text, so a
 * changed folder reaches the service only after another control() or serve_fingerprints().
 * select() keeps flavor_ and with_folder_ in step with the core's selected game and settings, and
 * the saved-pack helpers take their path from flavor_.
 */
#include "creator_fixture.h"

#include <fstream>
#include <sstream>

#include "curseforge/fingerprint.h"
#include "http/http_agents.h"
#include "pack/pack_file.h"
#include "session/account.h"
#include "settings/settings_accessors.h"
#include "signed_documents/trust_keys.h"

namespace brenmar::testing {

namespace fs = std::filesystem;

// HandMade has no project, which makes it the unidentified add-on of the tests. Bagnon's title
// differs from the project name that control() serves, so a test can tell which of the two was
// used.
std::vector<InstalledFolder> sample_folders() {
  return {
      {"Details", "Details! Damage Meter", 61284}, {"Bagnon", "Bagnon", 1592}, {"HandMade", "Hand Made", std::nullopt}};
}

// Up to version 3 the capture has a screenHeight and an editMode, with one `profile` in version 2
// and a `profiles` table in version 3. From version 4 profiles and layouts are keyed by
// resolution; 4 and 5 differ here only in the number. Names go in without escaping, so they must
// hold no quotes or backslashes.
std::string creator_saved_variables(int version, const std::vector<std::string>& addons, std::string_view character,
                                    std::string_view at) {
  std::string list = "{";
  // For {"Details"} the finished list is { ["Details"] = true, }; Lua accepts the trailing comma.
  for (const std::string& addon : addons) list += " [\"" + addon + "\"] = true,";
  list += " }";
  std::vector<std::pair<std::string, std::string>> members = {{"version", std::to_string(version)}};
  if (version <= 3) {
    members.push_back({"screenHeight", "1440"});
    members.push_back({"addons", list});
    if (version == 2) {
      members.push_back({"profile", R"({ addon = "Details", name = "Default", import = "DET1" })"});
    } else {
      members.push_back({"profiles", R"({ Details = { name = "Default", import = "DET1" } })"});
    }
    members.push_back({"editMode", R"({ name = "Main", import = "EDIT1" })"});
  } else {
    members.push_back({"addons", list});
    members.push_back(
        {"profiles", R"({ Details = { ["1440p"] = { name = "Default", import = "DET1", addonVersion = "v11" } } })"});
    members.push_back({"layouts", R"({ ["1440p"] = { name = "Main", import = "L1" } })"});
  }
  members.push_back({"character", "\"" + std::string(character) + "\""});
  members.push_back({"realm", R"("Silvermoon")"});
  // Written without quotes, so Lua reads the time as a number.
  members.push_back({"at", std::string(at)});
  std::string out = "BrenmarCreatorDB = {\n  [\"capture\"] = {\n";
  for (const auto& [key, text] : members) out += "    [\"" + key + "\"] = " + text + ",\n";
  return out + "  },\n}\n";
}

void CreatorTest::SetUp() {
  std::string why;
  service_ = TestService::start(&why);
  ASSERT_NE(service_, nullptr) << why;
  const TestServiceInfo& info = service_->info();
  fs::create_directories(addons());
  fs::create_directories(app_data());

  CoreParts parts = fake_core_parts(harness_, app_data());
  auto keys = load_trust_keys(info.trust_keys, Environment::Production);
  ASSERT_TRUE(keys.has_value());
  // The session parts have to be complete before build_core, which takes them by move.
  parts.session.trust_keys = *keys;
  parts.session.environment = {info.identity_base, info.client_id, info.api_base};
  HttpAgentsOptions options;
  options.ca_file = info.ca_file.string();
  parts.session.transport = build_http_agents(parts.session.environment, "BrenmarUI/0.1.0 (production)", options);
  harness_.transport = nullptr;  // the real transport stands in its place
  harness_.core = build_core(std::move(parts));
  // Folders come before the fingerprints, since control() can only announce what install() has
  // recorded.
  for (const InstalledFolder& folder : sample_folders()) install(folder);
  serve_fingerprints();
  sign_in("admin");
  select(retail_flavor());
  // Comes last, so that the log a test reads starts empty whatever the setup sent.
  service_->clear_requests();
}

// Signs out first, so a switch from admin to user keeps nothing of the old session. Any name other
// than "admin" or "" gets the user token, which has to be in the token store before
// restore_session runs.
void CreatorTest::sign_in(std::string_view account) {
  const TestServiceInfo& info = service_->info();
  (void)sign_out_session(core().session);
  if (account.empty()) return;
  harness_.tokens->secret = account == "admin" ? info.admin_token : info.user_token;
  restore_session(core().session);
}

// Keeps the address of `flavor`, so it must outlive the test. Without a folder the game is only
// marked hidden; files already written stay on disk.
void CreatorTest::select(const GameFlavor& flavor, bool with_folder) {
  flavor_ = &flavor;
  with_folder_ = with_folder;
  core().selected_game.set(&flavor);
  // The settings name the folder, as the game commands store it; a hidden game has none.
  SettingsStore& settings = *core().settings;
  ASSERT_TRUE(settings_set_game_hidden(settings, flavor, !with_folder));
  if (!with_folder) return;
  // The second line is the flavor's first product code, so product_codes must not be empty.
  write_file(game() / ".flavor.info", "Product Flavor!STRING:0\n" + std::string(flavor.product_codes.front()) + "\n");
  ASSERT_TRUE(settings_set_game_folder(settings, flavor, game().string()));
}

void CreatorTest::write_capture(std::string_view account, const std::string& saved_variables) {
  write_file(game() / "WTF" / "Account" / account / "SavedVariables" / "BrenmarCreator.lua", saved_variables);
}

void CreatorTest::install(const InstalledFolder& folder) {
  write_file(addons() / folder.name / (folder.name + ".toc"),
             "## Interface: 110000\n## Title: " + folder.title + "\n## Version: 1.0\n");
  write_file(addons() / folder.name / "core.lua", "-- " + folder.name + "\n");
  // Installing a name again replaces its entry. Otherwise one fingerprint would appear twice in
  // the control text with two projects.
  std::erase_if(installed_, [&](const InstalledFolder& f) { return f.name == folder.name; });
  installed_.push_back(folder);
}

// Details becomes an entry that maps its fingerprint to folder "Details", project 61284 and file
// 61285, the project plus one. Folders without a project are left out. Both arguments are spliced
// in as they are, so they must be complete JSON members without a leading comma.
void CreatorTest::control(std::string_view extra, std::string_view curseforge) {
  std::string matches;
  for (const InstalledFolder& folder : installed_) {
    if (!folder.project.has_value()) continue;
    auto fingerprint = addon_folder_fingerprint(addons() / folder.name, folder.name);
    ASSERT_TRUE(fingerprint.has_value()) << folder.name;
    if (!matches.empty()) matches += ",";
    matches += "\"" + std::to_string(*fingerprint) + "\":[{\"folders\":[\"" + folder.name +
               "\"],\"project\":" + std::to_string(*folder.project) +
               ",\"file\":" + std::to_string(*folder.project + 1) + "}]";
  }
  std::string text = R"({"curseforge":{"fingerprints":{)" + matches +
                     R"(},"names":{"61284":"Details! Damage Meter","1592":"Bagnon Inventory"})";
  if (!curseforge.empty()) text += "," + std::string(curseforge);
  text += "}";
  if (!extra.empty()) text += "," + std::string(extra);
  service_->set_control(text + "}");
}

void CreatorTest::serve_fingerprints() {
  control("");
}

std::vector<JsonValue> CreatorTest::requests_to(std::string_view prefix) const {
  std::vector<JsonValue> out;
  for (JsonValue& request : service_->requests()) {
    if (logged_text(request, "path").starts_with(prefix)) out.push_back(std::move(request));
  }
  return out;
}

fs::path CreatorTest::saved_pack_file() const {
  return pack_file_path(app_data(), *flavor_);
}

// Reads in binary mode, so comparisons are byte for byte, and a file that cannot be opened gives
// nullopt rather than an empty text.
std::optional<std::string> CreatorTest::saved_pack_text() const {
  std::ifstream in(saved_pack_file(), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace brenmar::testing
