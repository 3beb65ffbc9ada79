#include "pack_fixture.h"

#include <cstring>
#include <random>

#include "archive/test_zip.h"
#include "bench_nginx.h"
#include "curseforge/fingerprint.h"
#include "json/json_writer.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"
#include "session/sample_pack.h"
#include "testing/temp_dir.h"

namespace brenmar::bench {

namespace fs = std::filesystem;
namespace bt = brenmar::testing;

std::vector<BenchAddon> make_bench_addons(const fs::path& nginx_prefix, const PackShape& shape) {
  std::mt19937_64 random(42);
  std::vector<BenchAddon> addons;
  for (int i = 0; i < shape.addons; ++i) {
    BenchAddon a;
    a.folder = "Bench" + std::to_string(i);
    a.project = 5000 + static_cast<std::uint64_t>(i);
    a.file = 9000 + static_cast<std::uint64_t>(i);
    std::vector<bt::TestZipEntry> entries;
    const fs::path reference = nginx_prefix / "reference";
    fs::remove_all(reference);
    const std::string toc = "## Interface: 110000\n## Title: " + a.folder + "\n";
    entries.push_back(bt::file_entry(a.folder + "/" + a.folder + ".toc", toc));
    bt::write_file(reference / a.folder / (a.folder + ".toc"), toc);
    for (std::size_t f = 0; f < shape.files_per_addon; ++f) {
      std::string data(shape.file_bytes, '\0');
      for (std::size_t b = 0; b + 8 <= data.size(); b += 8) {
        const std::uint64_t r = random();
        std::memcpy(data.data() + b, &r, 8);
      }
      const std::string name = a.folder + "/data" + std::to_string(f) + ".bin";
      entries.push_back(bt::file_entry(name, data));
      bt::write_file(reference / name, data);
    }
    a.modules.push_back({a.folder, addon_folder_fingerprint(reference / a.folder, a.folder).value_or(0)});
    fs::remove_all(reference);
    const std::string zip = bt::build_zip(entries);
    a.size = zip.size();
    a.archive =
        nginx_prefix / "files" / "v1" / "curseforge" / "files" / std::to_string(a.project) / std::to_string(a.file);
    bt::write_file(a.archive, zip);
    addons.push_back(std::move(a));
  }
  return addons;
}

std::string pack_control(const std::vector<BenchAddon>& addons) {
  auto pack = read_pack_document(bt::kPackText);
  pack->groups.clear();
  pack->profiles.clear();
  pack->captured_profiles.clear();
  pack->addon_versions.clear();
  JsonObject latest;
  for (const BenchAddon& a : addons) {
    pack->groups.push_back(PackAddonGroup{a.project, a.folder, {a.folder}, std::nullopt, false});
    JsonArray modules;
    for (const CurseForgeModule& m : a.modules) {
      modules.push_back(JsonValue(JsonObject{{"name", JsonValue(m.name)}, {"fingerprint", JsonValue(m.fingerprint)}}));
    }
    latest.push_back({std::to_string(a.project), JsonValue(JsonObject{{"file", JsonValue(a.file)},
                                                                      {"size", JsonValue(a.size)},
                                                                      {"version", JsonValue("1.0")},
                                                                      {"modules", JsonValue(std::move(modules))}})});
  }
  pack->id = pack_content_id(*pack);
  return R"({"plans":{"retail/stable":{"statement":{"pack":)" + pack_canonical_text(*pack) +
         R"(}}},"curseforge":{"latest":{"retail":)" + json_write(JsonValue(std::move(latest))) + "}}}";
}

std::string pack_server_lines(const fs::path& nginx_prefix, std::uint16_t service_port) {
  return "    location /v1/curseforge/files/ { root " + (nginx_prefix / "files").string() +
         "; default_type application/zip; }\n" + proxy_to_service(service_port);
}

}  // namespace brenmar::bench
