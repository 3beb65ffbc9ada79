/*
 * Generates add-ons from seeded random numbers, writes their archives to disk and builds the texts
 * that make nginx and the service offer them. Worker threads take add-on indices from a shared
 * counter, and each add-on seeds its own generator from its index, so its content does not depend
 * on which thread makes it. The archive's path on disk, its address and the nginx location spell
 * out the same directories and must change together. The control text is built from finished
 * add-ons, because it carries their sizes and fingerprints.
 */
#include "pack_fixture.h"

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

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

namespace {

// A vocabulary of names like an add-on's: CamelCase parts and short locals.
struct Vocabulary {
  std::vector<std::string> names;   // Frame names, methods, tables
  std::vector<std::string> locals;  // short local names
  std::vector<std::string> texts;   // string contents
  // Draws from the same generator that later writes the files, so one draw more or less here
  // changes everything generated after it.
  explicit Vocabulary(std::mt19937_64& random) {
    static const char* parts[] = {"Frame",  "Button", "Unit",     "Aura",    "Health",  "Power", "Update",   "Event",
                                  "Bar",    "Text",   "Color",    "Size",    "Anchor",  "Point", "Cooldown", "Spell",
                                  "Icon",   "Border", "Backdrop", "Font",    "Group",   "Raid",  "Party",    "Target",
                                  "Focus",  "Player", "Cast",     "Timer",   "Tooltip", "Menu",  "Option",   "Profile",
                                  "Layout", "Module", "Handler",  "Cache",   "Value",   "Index", "Count",    "Width",
                                  "Height", "Scale",  "Alpha",    "Texture", "Status",  "Buff",  "Debuff",   "Range",
                                  "Threat", "Role",   "Class",    "Name",    "Level"};
    const std::size_t n = sizeof parts / sizeof *parts;
    for (int i = 0; i < 600; ++i) {
      std::string name;
      // One to three parts, so names run from "Aura" to the likes of "UnitFrameUpdate". Duplicates
      // among the 600 are possible and harmless, as a name is just picked at random.
      const int count = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < count; ++k) name += parts[random() % n];
      names.push_back(name);
    }
    static const char* short_names[] = {"i",      "k",    "v",     "n",     "db",    "cfg",   "frame",
                                        "unit",   "bar",  "text",  "value", "index", "count", "self",
                                        "button", "aura", "spell", "info",  "data",  "opts"};
    for (const char* s : short_names) locals.emplace_back(s);
    for (int i = 0; i < 300; ++i) {
      std::string t;
      const int words = 1 + static_cast<int>(random() % 5);
      for (int k = 0; k < words; ++k) {
        if (k) t += ' ';
        std::string w = parts[random() % n];
        // Lowers the first letter by ASCII arithmetic, "Frame" to "frame", which relies on every
        // part starting with a capital.
        w[0] = static_cast<char>(w[0] - 'A' + 'a');
        t += w;
      }
      texts.push_back(t);
    }
  }
  const std::string& name(std::mt19937_64& r) const { return names[r() % names.size()]; }
  const std::string& local(std::mt19937_64& r) const { return locals[r() % locals.size()]; }
  const std::string& text(std::mt19937_64& r) const { return texts[r() % texts.size()]; }
};

std::string number(std::mt19937_64& r) {
  switch (r() % 4) {
    case 0:
      return std::to_string(r() % 10);
    case 1:
      return std::to_string(r() % 1000);
    case 2:
      // The fraction is not padded: draws of 7 and 5 give "7.5", not "7.05".
      return std::to_string(r() % 100) + "." + std::to_string(r() % 100);
    default:
      return std::to_string(r() % 100000);
  }
}

// One of seven shapes, none of which nests another expression, so the length stays bounded. The
// language leaves the order of the draws within a + chain open, so the same seed is sure to repeat
// the text only within one build.
std::string expression(std::mt19937_64& r, const Vocabulary& v) {
  switch (r() % 7) {
    case 0:
      return number(r);
    case 1:
      return "\"" + v.text(r) + "\"";
    case 2:
      return v.local(r) + "." + v.name(r);
    case 3:
      return v.name(r) + "(" + v.local(r) + ", " + number(r) + ")";
    case 4:
      return v.local(r) + " * " + number(r) + " + " + v.local(r);
    case 5:
      return "{ " + v.name(r) + " = " + number(r) + ", " + v.name(r) + " = \"" + v.text(r) + "\" }";
    default:
      return r() % 2 ? "true" : "nil";
  }
}

// Lua as an add-on's code reads: functions, tables, calls, comments.
std::string lua_text(std::mt19937_64& r, const Vocabulary& v, std::size_t bytes) {
  std::string out = "local addonName, ns = ...\nlocal " + v.name(r) + " = ns." + v.name(r) + "\n\n";
  // The size is tested between whole functions, so the text has at least the bytes asked for and
  // runs over by at most one function.
  while (out.size() < bytes) {
    const std::string object = v.name(r);
    if (r() % 4 == 0) out += "-- " + v.text(r) + " " + v.text(r) + "\n";
    out += "function " + object + ":" + v.name(r) + "(" + v.local(r) + ", " + v.local(r) + ")\n";
    // Two to nine statements.
    const int statements = 2 + static_cast<int>(r() % 8);
    for (int s = 0; s < statements; ++s) {
      switch (r() % 6) {
        case 0:
          out += "  local " + v.local(r) + " = " + expression(r, v) + "\n";
          break;
        case 1:
          out += "  if " + v.local(r) + " and " + v.local(r) + "." + v.name(r) + " then\n    self:" + v.name(r) + "(" +
                 expression(r, v) + ")\n  end\n";
          break;
        case 2:
          out += "  for " + v.local(r) + ", " + v.local(r) + " in pairs(" + v.local(r) + "." + v.name(r) +
                 ") do\n    " + v.local(r) + "[" + v.local(r) + "] = " + expression(r, v) + "\n  end\n";
          break;
        case 3:
          out += "  self." + v.name(r) + ":Set" + v.name(r) + "(" + expression(r, v) + ", " + expression(r, v) + ")\n";
          break;
        case 4:
          out += "  " + v.local(r) + "." + v.name(r) + " = " + expression(r, v) + "\n";
          break;
        default:
          out += "  return " + expression(r, v) + "\n";
      }
    }
    out += "end\n\n";
  }
  return out;
}

// Frame XML with the given scripts first.
std::string xml_text(std::mt19937_64& r, const Vocabulary& v, std::size_t bytes,
                     const std::vector<std::string>& scripts) {
  std::string out =
      "<Ui xmlns=\"http://www.blizzard.com/wow/ui/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
      "    xsi:schemaLocation=\"http://www.blizzard.com/wow/ui/ ..\\FrameXML\\UI.xsd\">\n";
  for (const std::string& s : scripts) out += "  <Script file=\"" + s + "\"/>\n";
  // With bytes = 0 no frame is written and just the header, the script lines and the closing tag
  // remain; the embeds file is made that way.
  while (out.size() < bytes) {
    const std::string name = v.name(r);
    out += "  <Frame name=\"" + name + "\" parent=\"UIParent\" hidden=\"true\" virtual=\"true\">\n";
    out += "    <Size x=\"" + std::to_string(r() % 400) + "\" y=\"" + std::to_string(r() % 80) + "\"/>\n";
    out += "    <Anchors>\n      <Anchor point=\"TOPLEFT\" relativeTo=\"$parent" + v.name(r) + "\" x=\"" +
           std::to_string(r() % 20) + "\" y=\"-" + std::to_string(r() % 20) + "\"/>\n    </Anchors>\n";
    out += "    <Layers>\n      <Layer level=\"ARTWORK\">\n        <FontString name=\"$parent" + v.name(r) +
           "\" inherits=\"GameFontNormalSmall\" justifyH=\"LEFT\" text=\"" + v.text(r) +
           "\"/>\n        <Texture name=\"$parent" + v.name(r) + "\" file=\"Interface\\AddOns\\Media\\" + v.name(r) +
           "\"/>\n      </Layer>\n    </Layers>\n";
    out += "    <Scripts>\n      <OnLoad>self:" + v.name(r) + "(\"" + v.text(r) + "\")</OnLoad>\n      <OnEvent>" +
           v.name(r) + "(self, event, ...)</OnEvent>\n    </Scripts>\n  </Frame>\n";
  }
  return out + "</Ui>\n";
}

// Bytes like a compressed texture: DXT-like blocks of two slowly changing colours and
// random pixel indices.
std::string texture_bytes(std::mt19937_64& r, std::size_t bytes) {
  std::string out = "BLP2";
  // Zeros fill the space up to offset 148, where the blocks begin.
  out.resize(148, '\0');
  std::uint16_t c0 = static_cast<std::uint16_t>(r()), c1 = static_cast<std::uint16_t>(r());
  // Whole 8-byte blocks only. For 524,288 bytes that is 65,517 blocks, which end at 524,284, and
  // the last resize adds four zeros. A size below 148 skips the loop, and that resize cuts the
  // header short.
  while (out.size() + 8 <= bytes) {
    // Each colour moves in about one block of four, by 0 to 63, and wraps at 16 bits. The repeated
    // colours are what little deflate can use, since the indices are fresh random bits in every
    // block.
    if (r() % 4 == 0) c0 = static_cast<std::uint16_t>(c0 + (r() % 64));
    if (r() % 4 == 0) c1 = static_cast<std::uint16_t>(c1 + (r() % 64));
    const std::uint32_t indices = static_cast<std::uint32_t>(r());
    char block[8];
    std::memcpy(block, &c0, 2);
    std::memcpy(block + 2, &c1, 2);
    std::memcpy(block + 4, &indices, 4);
    out.append(block, 8);
  }
  out.resize(bytes, '\0');
  return out;
}

// A code file's size: the shape's average, half to one and a half of it.
std::size_t code_size(std::mt19937_64& random, std::size_t average) {
  // The + 1 makes the upper end reachable: an average of 204,800 gives 102,400 to 307,200 bytes.
  return average / 2 + static_cast<std::size_t>(random() % (average + 1));
}

// One add-on, its archive written where nginx serves it.
BenchAddon make_addon(const fs::path& nginx_prefix, const PackShape& shape, int i) {
  // A generator for each add-on, so the threads share no random state and the add-ons differ from
  // one another.
  std::mt19937_64 random(42 + static_cast<std::uint64_t>(i));
  const Vocabulary words(random);
  BenchAddon a;
  a.folder = "Bench" + std::to_string(i);
  // Project and file numbers are distinct for each index and also form the archive's address.
  a.project = 5000 + static_cast<std::uint64_t>(i);
  a.file = 9000 + static_cast<std::uint64_t>(i);

  // Relative name and content of each file; the TOC's listed lines and the libraries
  // the embeds file includes.
  std::vector<std::pair<std::string, std::string>> files;
  // First in the list, so the TOC names the libraries' file before the modules.
  std::vector<std::string> listed{"Libs\\embeds.xml"};
  std::vector<std::string> libraries;
  // Starts at 3 because the embeds file, Core.lua and the add-on's XML file are added below. With
  // 40 code files, f runs from 3 to 39 and gives 13 libraries and 24 modules, 37 files, and the
  // three others make 40.
  for (std::size_t f = 3; f < shape.code_files; ++f) {
    const std::string n = std::to_string(f);
    if (f % 3 == 0) {
      // The embeds file names a library relative to Libs and with backslashes, "Lib3\Lib3.lua";
      // the file itself is stored from the add-on's folder with forward slashes,
      // "Libs/Lib3/Lib3.lua".
      libraries.push_back("Lib" + n + "\\Lib" + n + ".lua");
      files.emplace_back("Libs/Lib" + n + "/Lib" + n + ".lua",
                         lua_text(random, words, code_size(random, shape.code_bytes)));
    } else {
      listed.push_back("Modules\\Module" + n + ".lua");
      files.emplace_back("Modules/Module" + n + ".lua", lua_text(random, words, code_size(random, shape.code_bytes)));
    }
  }
  // Written once all libraries are known, and even when there are none, because the TOC lists it
  // in any case.
  files.emplace_back("Libs/embeds.xml", xml_text(random, words, 0, libraries));
  if (shape.code_files > 0) {
    listed.push_back("Core.lua");
    files.emplace_back("Core.lua", lua_text(random, words, code_size(random, shape.code_bytes)));
  }
  if (shape.code_files > 1) {
    listed.push_back(a.folder + ".xml");
    files.emplace_back(a.folder + ".xml", xml_text(random, words, code_size(random, shape.code_bytes), {}));
  }
  for (std::size_t t = 0; t < shape.textures; ++t) {
    files.emplace_back("Media/Texture" + std::to_string(t) + ".blp", texture_bytes(random, shape.texture_bytes));
  }
  // Built last, since it needs the complete list of lines.
  std::string toc = "## Interface: 110000\n## Title: |cff33ff99" + a.folder + "|r\n## Notes: " + words.text(random) +
                    "\n## Author: Bench\n## Version: 1.0." + std::to_string(i) + "\n## SavedVariables: " + a.folder +
                    "DB\n## X-Curse-Project-ID: " + std::to_string(a.project) + "\n\n";
  for (const std::string& line : listed) toc += line + "\n";
  files.emplace_back(a.folder + ".toc", std::move(toc));

  // An unpacked copy for the fingerprint alone, in a directory named by the index so that threads
  // do not meet. Leftovers of an earlier run go first, so that just the files generated here are
  // in it.
  const fs::path reference = nginx_prefix / ("reference" + std::to_string(i));
  fs::remove_all(reference);
  std::vector<bt::TestZipEntry> entries;
  for (auto& [name, data] : files) {
    const std::string path = a.folder + "/" + name;
    bt::write_file(reference / path, data);
    // The size is taken, and the file written, before data is moved into the entry below.
    a.unpacked += data.size();
    bt::TestZipEntry entry = bt::file_entry(path, std::move(data));
    // Deflated at zlib's default level, as packagers write.
    entry.payload = bt::deflate_raw(entry.data, Z_DEFAULT_COMPRESSION);
    entries.push_back(std::move(entry));
  }
  // Needs the files on disk, so the copy is removed only afterwards. If no fingerprint comes back,
  // the module gets 0.
  a.modules.push_back({a.folder, addon_folder_fingerprint(reference / a.folder, a.folder).value_or(0)});
  fs::remove_all(reference);
  const std::string zip = bt::build_zip(entries);
  a.size = zip.size();
  // nginx appends the whole request path to its root, so the path below "files" repeats
  // archive_address: add-on 0 lies at files/v1/curseforge/files/5000/9000.
  a.archive =
      nginx_prefix / "files" / "v1" / "curseforge" / "files" / std::to_string(a.project) / std::to_string(a.file);
  bt::write_file(a.archive, zip);
  return a;
}

}  // namespace

std::vector<BenchAddon> make_bench_addons(const fs::path& nginx_prefix, const PackShape& shape) {
  // Sized before the threads start, so each writes its own elements without a lock and the vector
  // never reallocates under them. A negative count would turn into a huge size here.
  std::vector<BenchAddon> addons(static_cast<std::size_t>(shape.addons));
  // A few at a time: the machine is shared.
  constexpr int kMakers = 3;
  std::atomic<int> next{0};
  std::vector<std::thread> makers;
  for (int m = 0; m < kMakers; ++m) {
    makers.emplace_back([&] {
      // The atomic increment hands each index to one thread only. With 40 add-ons the threads take
      // 0 to 39 between them, and each stops at the first index of 40 or more.
      for (int i = next++; i < shape.addons; i = next++) {
        addons[static_cast<std::size_t>(i)] = make_addon(nginx_prefix, shape, i);
      }
    });
  }
  // The threads hold references to the locals here, so they must end before the function returns.
  for (std::thread& maker : makers) maker.join();
  return addons;
}

// Starts with the slash, so it can be put straight after a base address that has none.
std::string archive_address(const BenchAddon& addon) {
  return "/v1/curseforge/files/" + std::to_string(addon.project) + "/" + std::to_string(addon.file);
}

std::string pack_control(const std::vector<BenchAddon>& addons) {
  // Starts from the sample pack so that the fields not touched here keep its values; the lists
  // cleared next would otherwise still hold the sample's own entries.
  auto pack = read_pack_document(bt::kPackText);
  pack->groups.clear();
  pack->profiles.clear();
  pack->captured_profiles.clear();
  pack->addon_versions.clear();
  JsonObject latest;
  for (const BenchAddon& a : addons) {
    // Filled by position, so the order of the values must follow the order of PackAddonGroup's
    // fields.
    pack->groups.push_back(PackAddonGroup{a.project, a.folder, {a.folder}, std::nullopt, false});
    JsonArray modules;
    for (const CurseForgeModule& m : a.modules) {
      modules.push_back(JsonValue(JsonObject{{"name", JsonValue(m.name)}, {"fingerprint", JsonValue(m.fingerprint)}}));
    }
    // The key is the project number as text, because JSON object keys are strings.
    latest.push_back({std::to_string(a.project), JsonValue(JsonObject{{"file", JsonValue(a.file)},
                                                                      {"size", JsonValue(a.size)},
                                                                      {"version", JsonValue("1.0")},
                                                                      {"modules", JsonValue(std::move(modules))}})});
  }
  // The id is derived from the pack's content, so it is set after the last change to the pack and
  // before its text is written.
  pack->id = pack_content_id(*pack);
  // Both inner texts are already JSON and are spliced in as they are. The first three braces close
  // statement, retail/stable and plans; the last three close latest, curseforge and the whole
  // object.
  return R"({"plans":{"retail/stable":{"statement":{"pack":)" + pack_canonical_text(*pack) +
         R"(}}},"curseforge":{"latest":{"retail":)" + json_write(JsonValue(std::move(latest))) + "}}}";
}

std::string pack_server_lines(const fs::path& nginx_prefix, std::uint16_t service_port) {
  // The archives' names have no extension to tell nginx their type, so the type is set as the
  // default.
  return "    location /v1/curseforge/files/ { root " + (nginx_prefix / "files").string() +
         "; default_type application/zip; }\n" + proxy_to_service(service_port);
}

}  // namespace brenmar::bench
