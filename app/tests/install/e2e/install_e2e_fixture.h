// The install road against the local test service: a game tree in a temporary folder,
// a Core signed in as the service's user, the dispatcher the page calls, and the
// service's answers (the signed plan with its pack, the newest CurseForge files and
// their archives) set from the test.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "addons/addon_fixture.h"
#include "commands/command_dispatcher.h"
#include "curseforge/fingerprint.h"
#include "doubles/faulty_file_ops.h"
#include "encoding/base64.h"
#include "install/e2e/e2e_core.h"
#include "install/forwarding_ops.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"
#include "session/sample_pack.h"
#include "state/core.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"

namespace brenmar::testing {

// One CurseForge file the service offers as the newest of its project.
struct OfferedFile {
  std::uint64_t project = 0;
  std::uint64_t file = 0;
  FileSet files;           // the archive's content; the first path part is the folder
  std::string served_zip;  // filled by describe(): the archive served
  std::string version = "v1.0";
};

class InstallRoad : public ServiceSuite {
 public:
  std::filesystem::path game() const { return dir_.path() / "game"; }
  std::filesystem::path addons() const { return game() / "Interface" / "AddOns"; }
  std::filesystem::path app_data() const { return dir_.path() / "appdata"; }

  E2eSetup setup() const {
    const TestServiceInfo& info = service_->info();
    return E2eSetup{info.identity_base, info.api_base,   info.client_id, info.ca_file,
                    info.trust_keys,    info.user_token, app_data(),     game()};
  }

  void SetUp() override {
    ServiceSuite::SetUp();
    write_file(game() / ".flavor.info", "Product Flavor!STRING:0\nwow\n");
    std::filesystem::create_directories(addons());
    std::filesystem::create_directories(app_data());
    restart();
  }

  // A new Core over the same folders, as after a new start of the program.
  void restart() {
    dispatcher_.reset();
    core_ = build_e2e_core(setup(), std::make_unique<ForwardingOps>(ops_));
    ASSERT_NE(core_, nullptr);
    dispatcher_ = std::make_unique<CommandDispatcher>(core_, pool_, poster_);
  }

  Core& core() { return *core_; }
  FaultyFileOps& ops() { return ops_; }

  // The envelope the page gets, as a value.
  JsonValue call(std::string_view name, std::string args = "{}") {
    std::promise<std::string> answer;
    auto future = answer.get_future();
    const bool known = dispatcher_->invoke(
        name, std::move(args), [&answer](CommandOutcome outcome) { answer.set_value(envelope_text(outcome)); });
    EXPECT_TRUE(known) << name;
    if (!known) return JsonValue();
    JsonValue envelope = parse(future.get());
    if (name == "install_all" || name == "install_try_again" || name == "install_resume" || name == "install_one" ||
        name == "install_use_brenmar") {
      after_answers();
    }
    return envelope;
  }
  // Waits for what a run's answer leaves for after it is handed over (the kept Pack.lua
  // forgotten), as the page's next command would find it done. After a quit the install
  // lock is kept for good and nothing runs after an answer.
  void after_answers() {
    for (int tries = 0; tries < 1'000'000; ++tries) {
      if (core_->quit.stop_requested() && core_->answered_setups.lock()->empty()) return;
      {
        InstallLock::Hold hold = core_->install_lock.wait();
        if (core_->answered_setups.lock()->empty()) return;
      }
      std::this_thread::yield();
    }
  }
  // Starts a call; the envelope text arrives in the future.
  std::future<std::string> start(std::string_view name, std::string args = "{}") {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    dispatcher_->invoke(name, std::move(args),
                        [answer](CommandOutcome outcome) { answer->set_value(envelope_text(outcome)); });
    return future;
  }
  static JsonValue parse(const std::string& text) {
    auto value = json_parse(text, 64u << 20, 64);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(JsonValue());
  }
  // The "ok" member of an envelope; fails the test for any other.
  static const JsonValue& ok(const JsonValue& envelope) {
    static const JsonValue none;
    const JsonValue* value = json_member(envelope, "ok");
    EXPECT_NE(value, nullptr) << json_write(envelope);
    return value != nullptr ? *value : none;
  }
  static std::string error_code(const JsonValue& envelope) {
    const JsonValue* error = json_member(envelope, "error");
    const JsonValue* code = error != nullptr ? json_member(*error, "code") : nullptr;
    return code != nullptr && code->is_string() ? *code->as_string() : std::string();
  }
  static std::string text_of(const JsonValue& object, std::string_view member) {
    const JsonValue* value = json_member(object, member);
    return value != nullptr && value->is_string() ? *value->as_string() : std::string();
  }
  // The status word of the view's row `key`; empty without one.
  static std::string row_status(const JsonValue& view, std::string_view key) {
    const JsonValue* pack = json_member(view, "pack");
    const JsonValue* rows = pack != nullptr ? json_member(*pack, "addons") : nullptr;
    if (rows == nullptr || !rows->is_array()) return {};
    for (const JsonValue& row : *rows->as_array()) {
      if (text_of(row, "key") == key) return text_of(row, "status");
    }
    return {};
  }

  // The pack of the plan: the sample pack's frame with these groups; `other_setup`
  // leaves its cooldown layouts out, which gives another Pack.lua.
  static std::string pack_text(std::vector<PackAddonGroup> groups, bool other_setup = false) {
    auto pack = read_pack_document(kPackText);
    EXPECT_TRUE(pack.has_value());
    pack->groups = std::move(groups);
    if (other_setup) pack->cooldowns.clear();
    pack->profiles.clear();
    pack->captured_profiles.clear();
    pack->addon_versions.clear();
    pack->id = pack_content_id(*pack);
    std::string text = pack_canonical_text(*pack);
    EXPECT_TRUE(read_pack_document(text).has_value()) << text;
    return text;
  }

  // The control document: the plan of the retail family with `groups`, the files
  // offered, and `rules` (a JSON array text) in front of the routes.
  std::string control(const std::vector<PackAddonGroup>& groups, std::vector<OfferedFile>& files,
                      std::string rules = "[]") {
    JsonObject latest;
    JsonObject archives;
    for (OfferedFile& f : files) {
      describe(f);
      JsonArray modules;
      for (const CurseForgeModule& m : modules_of(f)) {
        modules.push_back(
            JsonValue(JsonObject{{"name", JsonValue(m.name)}, {"fingerprint", JsonValue(m.fingerprint)}}));
      }
      latest.push_back({std::to_string(f.project),
                        JsonValue(JsonObject{{"file", JsonValue(f.file)},
                                             {"size", JsonValue(static_cast<std::uint64_t>(f.served_zip.size()))},
                                             {"version", JsonValue(f.version)},
                                             {"modules", JsonValue(std::move(modules))}})});
      archives.push_back({std::to_string(f.project) + "/" + std::to_string(f.file),
                          JsonValue(base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(f.served_zip.data()),
                                                            f.served_zip.size())))});
    }
    const std::string pack = pack_text(groups, new_setup_);
    const std::string addon_line = new_setup_ ? R"(,"addonLine":{"builds":)" + next_builds() + "}" : "";
    return R"({"rules":)" + rules + R"(,"plans":{"retail/stable":{"statement":{"pack":)" + pack +
           R"(}}},"curseforge":{"latest":{"retail":)" + json_write(JsonValue(std::move(latest))) + R"(},"files":)" +
           json_write(JsonValue(std::move(archives))) + "}" + addon_line + "}";
  }
  // The service's builds of the maker's add-ons, each one build number further.
  std::string next_builds() const {
    const JsonValue* listed = json_member(service_->info().ready, "builds");
    JsonValue builds = listed != nullptr ? *listed : JsonValue(JsonArray{});
    for (JsonValue& build : *builds.as_array()) {
      for (JsonMember& member : *build.as_object()) {
        if (member.key == "build") member.value = JsonValue(std::int64_t{2});
      }
    }
    return json_write(builds);
  }
  void publish(const std::vector<PackAddonGroup>& groups, std::vector<OfferedFile> files, std::string rules = "[]") {
    service_->set_control(control(groups, files, std::move(rules)));
  }

  int requests_to(std::string_view path_prefix) const {
    int n = 0;
    for (const JsonValue& request : service_->requests()) {
      n += logged_text(request, "path").starts_with(path_prefix) ? 1 : 0;
    }
    return n;
  }

  static PackAddonGroup group(std::string key, std::uint64_t project, std::vector<std::string> folders = {}) {
    if (folders.empty()) folders.push_back(key);
    return PackAddonGroup{project, std::move(key), std::move(folders), std::nullopt, false};
  }

  // Whether AddOns/<folder> holds exactly the files of `files` under that folder.
  bool folder_is(const std::string& folder, const FileSet& files) const {
    FileSet want;
    for (const auto& [path, data] : files) {
      if (path.starts_with(folder + "/")) want[path] = data;
    }
    FileSet have;
    std::error_code ec;
    if (!std::filesystem::is_directory(addons() / folder)) return false;
    for (auto it = std::filesystem::recursive_directory_iterator(addons() / folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) return false;
      if (!it->is_regular_file()) continue;
      have[std::filesystem::relative(it->path(), addons()).generic_string()] = read_file(it->path());
    }
    return have == want;
  }

 protected:
  // Builds the archive of `f` unless one is given.
  static void describe(OfferedFile& f) {
    if (f.served_zip.empty()) f.served_zip = zip_of(f.files);
  }
  std::vector<CurseForgeModule> modules_of(const OfferedFile& f) {
    const std::filesystem::path reference = dir_.path() / "reference";
    std::filesystem::remove_all(reference);
    std::vector<std::string> names;
    for (const auto& [path, data] : f.files) {
      write_file(reference / path, data);
      const std::string top = path.substr(0, path.find('/'));
      if (std::find(names.begin(), names.end(), top) == names.end()) names.push_back(top);
    }
    std::vector<CurseForgeModule> modules;
    for (const std::string& name : names) {
      modules.push_back({name, addon_folder_fingerprint(reference / name, name).value_or(0)});
    }
    std::filesystem::remove_all(reference);
    return modules;
  }

  // The plan's next setup: another Pack.lua and newer builds of the maker's add-ons.
  bool new_setup_ = false;
  TempDir dir_;
  SystemFileOps system_;
  FaultyFileOps ops_{system_};
  WorkerPool pool_;
  DirectPoster poster_;
  CoreHandle core_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
};

}  // namespace brenmar::testing
