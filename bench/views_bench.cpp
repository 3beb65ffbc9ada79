// The install view reply of a 150-add-on pack, made the way every install command and
// the page's 1-second poll make it: make_install_view over the gathered status, then the
// ordered writer. Beside it, the same document written by nlohmann-json's ordered_json
// from the same values, as the reference. Goal: under 1 ms a reply.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "views/install_view.h"

namespace {

using brenmar::AddonRow;
using brenmar::AddonStatus;
using brenmar::InstallStatus;

InstallStatus pack_of(std::size_t addons) {
  InstallStatus s;
  s.game = "retail";
  s.found = true;
  s.own_state = {brenmar::OwnAddonState::Kind::Checked, brenmar::OwnAddonFreshness::Current, true, 412};
  s.pack = brenmar::PackView{"0123456789abcdef", 1767225600000, {}};
  for (std::size_t i = 0; i < addons; ++i) {
    AddonRow r;
    r.key = "addon-" + std::to_string(i);
    r.name = "Add-on number " + std::to_string(i) + " \xE2\x80\x94 Deadly Boss Mods";
    r.profile = i % 3 == 0;
    r.selected = true;
    r.status = i % 10 == 0 ? AddonStatus::UpdateAvailable : AddonStatus::UpToDate;
    r.installed_version = "11.0." + std::to_string(i);
    r.latest_version = "11.1." + std::to_string(i);
    r.has_page = true;
    r.on_disk = true;
    if (i % 25 == 0) r.failure = brenmar::AddonFailure{"in_use", 16, true};
    if (i % 7 == 0) r.updated_by = "CurseForge";
    r.able = {"curseforge", "wowup_cf"};
    s.pack->addons.push_back(std::move(r));
  }
  s.release = brenmar::Release{57, 1767225600000};
  s.updaters = {brenmar::updater_info(brenmar::ManagerKind::CurseForge),
                brenmar::updater_info(brenmar::ManagerKind::WowUpCf)};
  s.checked_at = 1767225600000;
  s.installed_at = 1767225500000;
  s.brenmar_version = 412;
  s.brenmar_build = 412;
  s.automatic = true;
  return s;
}

void BM_InstallViewReply(benchmark::State& state) {
  const InstallStatus status = pack_of(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = brenmar::install_view_to_json(brenmar::make_install_view(status));
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_InstallViewReply)->Arg(150)->Unit(benchmark::kMicrosecond);

nlohmann::ordered_json optional_text(const std::optional<std::string>& t) {
  return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
}

// The reference: the same members and values through nlohmann-json.
void BM_InstallViewReplyNlohmann(benchmark::State& state) {
  const InstallStatus status = pack_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const brenmar::InstallView v = brenmar::make_install_view(status);
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const AddonRow& r : v.pack->addons) {
      nlohmann::ordered_json row;
      row["key"] = r.key;
      row["name"] = r.name;
      row["profile"] = r.profile;
      row["interface"] = r.interface;
      row["selected"] = r.selected;
      row["new"] = r.is_new;
      row["status"] = std::string(brenmar::addon_status_word(r.status));
      row["distributionOff"] = r.distribution_off;
      row["installedVersion"] = optional_text(r.installed_version);
      row["latestVersion"] = optional_text(r.latest_version);
      row["beta"] = r.beta;
      row["hasPage"] = r.has_page;
      row["onDisk"] = r.on_disk;
      row["failure"] = r.failure ? nlohmann::ordered_json{{"cause", r.failure->cause},
                                                          {"code", r.failure->code},
                                                          {"kept", r.failure->kept}}
                                 : nlohmann::ordered_json(nullptr);
      row["profileWarning"] = optional_text(r.profile_warning);
      row["updatedBy"] = optional_text(r.updated_by);
      row["able"] = r.able;
      rows.push_back(std::move(row));
    }
    nlohmann::ordered_json doc;
    doc["game"] = v.game;
    doc["state"] = std::string(brenmar::install_state_word(v.state));
    doc["pack"] = {{"id", v.pack->id}, {"savedAt", *v.pack->saved_at}, {"addons", std::move(rows)}};
    doc["installedAt"] = *v.installed_at;
    doc["updater"] = nullptr;
    nlohmann::ordered_json updaters = nlohmann::ordered_json::array();
    for (const auto& u : v.updaters) {
      updaters.push_back({{"id", u.id}, {"name", u.name}, {"site", u.site}, {"confirmed", u.confirmed}});
    }
    doc["updaters"] = std::move(updaters);
    doc["progress"] = nullptr;
    doc["release"] = {{"number", v.release->number}, {"publishedAt", *v.release->published_at}};
    doc["checkedAt"] = *v.checked_at;
    doc["drive"] = nullptr;
    doc["automatic"] = v.automatic;
    doc["brenmar"] = std::string(brenmar::own_addon_word(v.brenmar));
    doc["brenmarVersion"] = *v.brenmar_version;
    doc["brenmarBuild"] = *v.brenmar_build;
    doc["toLoad"] = nullptr;
    doc["apply"] = v.apply;
    doc["gameOpen"] = v.game_open;
    doc["unchecked"] = v.unchecked;
    doc["setup"] = v.setup;
    doc["newSetup"] = v.new_setup;
    std::string text = doc.dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_InstallViewReplyNlohmann)->Arg(150)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
