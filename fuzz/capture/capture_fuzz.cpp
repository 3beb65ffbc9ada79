// Any saved-variables text gives a capture or one failure, never a crash, for a retail
// and a forever game alike. A capture keeps the rules the pack takes over: the maker's
// own add-ons are gone, every list stands in its order, at least one layout, modules
// only beside DornwickUI, times within the years a pack document holds.
//
// The pack made from a capture is either refused at save time as too large, or its
// canonical text reads back through the pack reader to the same pack, which compares
// with the capture as unchanged; a second pack made with the first as the earlier pack
// is the same pack; and its Pack.lua text is written without a fault.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "lua_data/pack_lua.h"
#include "pack/capture.h"
#include "pack/capture_diff.h"
#include "pack/pack_edit.h"
#include "pack/pack_orders.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"
#include "pack/text_rules.h"
#include "sort/compare.h"

namespace {

using namespace brenmar;

constexpr std::int64_t kNowMs = 1709467200123;
constexpr std::int64_t kEarliestSeconds = -62167219200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kLatestSeconds = 253402300799;    // 9999-12-31T23:59:59Z

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_maker_addon(std::string_view name) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  const std::string folded = lower(name);
  return folded == "brenmarui" || folded == "brenmarcreator";
}

template <class T, class Cmp>
bool sorted_by(const std::vector<T>& items, Cmp cmp) {
  return std::is_sorted(items.begin(), items.end(), [&cmp](const T& a, const T& b) { return cmp(a, b) < 0; });
}

void check_capture(const CreatorCapture& capture, const GameFlavor& game_flavor) {
  check(capture.flavor == &flavor_or_forever(game_flavor));
  check(capture.at >= kEarliestSeconds && capture.at <= kLatestSeconds);
  check(!capture.legacy_version.has_value());
  check(capture.addons.size() <= 200);
  for (const std::string& name : capture.addons) check(is_valid_folder_key(name) && !is_maker_addon(name));
  check(sorted_by(capture.addons, [](const std::string& a, const std::string& b) { return compare_text(a, b); }));
  for (const CapturedProfile& p : capture.profiles) {
    check(std::find(capture.addons.begin(), capture.addons.end(), p.addon) != capture.addons.end());
    check(is_valid_title(p.name) && !p.import.empty());
  }
  check(sorted_by(capture.profiles, [](const CapturedProfile& a, const CapturedProfile& b) {
    return compare_profile_order({a.addon, a.resolution}, {b.addon, b.resolution});
  }));
  check(!capture.layouts.empty() && capture.layouts.size() <= 3);
  for (std::size_t i = 1; i < capture.layouts.size(); ++i) {
    check(resolution_rank(capture.layouts[i - 1].resolution) < resolution_rank(capture.layouts[i].resolution));
  }
  if (capture.modules) {
    check(std::find(capture.addons.begin(), capture.addons.end(), "DornwickUI") != capture.addons.end());
    check(capture.modules->size() <= 64);
    check(std::adjacent_find(capture.modules->begin(), capture.modules->end(),
                             [](const std::string& a, const std::string& b) { return compare_text(a, b) >= 0; }) ==
          capture.modules->end());
  }
  for (const CapturedCooldown& c : capture.cooldowns) {
    check(c.id == cooldown_layout_id(*capture.flavor, c.class_token, c.specialization, c.name));
    check(c.at >= kEarliestSeconds && c.at <= kLatestSeconds && !c.import.empty());
  }
  check(sorted_by(capture.cooldowns, [&capture](const CapturedCooldown& a, const CapturedCooldown& b) {
    return compare_cooldown_order(*capture.flavor, {a.class_token, a.specialization, a.name},
                                  {b.class_token, b.specialization, b.name});
  }));
}

void check_pack(const CreatorCapture& capture) {
  const Pack pack = pack_from_capture(capture, kNowMs, {});
  check(pack.id == pack_content_id(pack));
  const std::string text = pack_canonical_text(pack);
  auto saved = check_pack_reads_back(pack);
  if (text.size() > kPackDocumentBytes) {
    check(!saved && saved.error().code() == "release_too_large");
    return;
  }
  check(saved.has_value());
  auto read = read_pack_document(text);
  check(read.has_value());
  check(pack_canonical_text(*read) == text && read->id == pack.id);
  check(read->groups == pack.groups && read->profiles == pack.profiles && read->layouts == pack.layouts);
  check(read->cooldowns == pack.cooldowns && read->cooldown_contents == pack.cooldown_contents);
  check(read->addon_folders == pack.addon_folders && read->modules_off == pack.modules_off);
  check(read->character == pack.character && read->realm == pack.realm && read->captured_at == pack.captured_at);
  check(read->flavor == pack.flavor);
  check(compare_capture_with_pack(capture, &*read) == CaptureDiff{});

  const Pack again = pack_from_capture(capture, kNowMs, std::span<const Pack>(&*read, 1));
  check(again == pack);
  check(!pack_lua_data(pack).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const GameFlavor* flavor : {&retail_flavor(), &forever_beta_flavor()}) {
    auto capture = capture_creator_profiles(bytes, *flavor);
    if (!capture) {
      const CaptureError& e = capture.error();
      check(e.kind != CaptureError::Kind::BadMember || !e.member.empty());
      continue;
    }
    check_capture(*capture, *flavor);
    check_pack(*capture);
  }
  return 0;
}
