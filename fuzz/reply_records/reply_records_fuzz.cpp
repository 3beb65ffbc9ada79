// Reply records built from arbitrary inputs (texts of any bytes, integers of every
// width, empty and long lists), some of them through the view builders: every reply
// text is valid UTF-8, parses, and holds the members of the value it was written
// from, in the same order; the install view written straight as text is the text of
// its value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.h"
#include "text/utf8.h"
#include "views/app_records.h"
#include "views/capture_changes.h"
#include "views/creator_records.h"
#include "views/game_records.h"
#include "views/install_view.h"
#include "views/session_view.h"
#include "views/updater_records.h"

namespace brenmar {
namespace {

// Turns the fuzzer's bytes into typed reply records, writes them as ordered JSON and compares the
// parsed text with the value it came from. One Inputs object is the shared source: draws use up
// its bytes, so the order of calls decides what a field gets. The builders that take it make
// nested records, the entry point picks one of six groups of replies, and check does the round
// trip. When the bytes run out, draws still answer with empty texts, false flags and empty lists,
// so a short input also builds a reply.
class Inputs {
 public:
  Inputs(const std::uint8_t* data, std::size_t size) : fdp_(data, size) {}

  // Takes at most 24 characters from the front of the input. A backslash followed by another
  // character ends the text early, and two backslashes give one.
  std::string text() { return fdp_.ConsumeRandomLengthString(24); }
  // Names from a small set, so that packs share folders and ids.
  std::string name() { return std::string(1, static_cast<char>('a' + fdp_.ConsumeIntegralInRange(0, 3))); }
  // The flag is drawn first, and the text uses up input only when it is wanted.
  std::optional<std::string> maybe_text() { return flag() ? std::optional(text()) : std::nullopt; }
  bool flag() { return fdp_.ConsumeBool(); }
  // With no input left this gives the smallest value, -9223372036854775808, not 0, so even an
  // empty input tries the far end of the signed range.
  std::int64_t i64() { return fdp_.ConsumeIntegral<std::int64_t>(); }
  std::uint64_t u64() { return fdp_.ConsumeIntegral<std::uint64_t>(); }
  std::optional<std::int64_t> maybe_i64() { return flag() ? std::optional(i64()) : std::nullopt; }
  std::optional<std::uint64_t> maybe_u64() { return flag() ? std::optional(u64()) : std::nullopt; }
  std::size_t count() { return fdp_.ConsumeIntegralInRange<std::size_t>(0, 4); }
  template <class T>
  T pick(std::initializer_list<T> options) {
    // The range includes both ends, hence size() - 1. The list must not be empty, or that
    // subtraction would wrap around.
    return *(options.begin() + fdp_.ConsumeIntegralInRange<std::size_t>(0, options.size() - 1));
  }
  template <class F>
  auto list(F make) {
    std::vector<decltype(make())> out;
    for (std::size_t n = count(); n > 0; --n) out.push_back(make());
    return out;
  }
  std::uint8_t selector() { return fdp_.ConsumeIntegral<std::uint8_t>(); }

 private:
  FuzzedDataProvider fdp_;
};

AddonStatus any_status(Inputs& in) {
  // The remainder keeps the cast within 0 to 17; a selector of 20 gives 2.
  return static_cast<AddonStatus>(in.selector() % 18);
}

AddonRow any_row(Inputs& in) {
  AddonRow r;
  r.key = in.text();
  r.name = in.text();
  r.profile = in.flag();
  r.selected = in.flag();
  r.status = any_status(in);
  r.installed_version = in.maybe_text();
  // The cast keeps the low 32 bits, so 4294967301 becomes 5 and negative codes turn up too.
  if (in.flag()) r.failure = AddonFailure{in.text(), static_cast<std::int32_t>(in.i64()), in.flag()};
  r.updated_by = in.maybe_text();
  r.able = in.list([&] { return in.text(); });
  return r;
}

InstallStatus any_status_of_install(Inputs& in) {
  InstallStatus s;
  s.game = in.text();
  s.found = in.flag();
  s.update_needed = in.flag();
  if (in.flag()) s.pack = PackView{in.text(), in.maybe_i64(), in.list([&] { return any_row(in); })};
  s.own_state.kind = static_cast<OwnAddonState::Kind>(in.selector() % 4);
  s.own_state.freshness = static_cast<OwnAddonFreshness>(in.selector() % 4);
  s.installed_at = in.maybe_i64();
  s.checked_at = in.maybe_i64();
  s.brenmar_version = in.maybe_u64();
  s.brenmar_build = in.maybe_u64();
  if (in.flag()) {
    s.progress = InstallProgress{in.u64(), in.u64(), in.text(), std::nullopt};
    // Drawn apart from the two counts before it, so the percentage, 0 to 100, need not agree with
    // them.
    if (in.flag()) s.progress->percent = static_cast<std::uint8_t>(in.selector() % 101);
  }
  if (in.flag()) s.release = Release{in.i64(), in.maybe_i64()};
  s.updaters = in.list([&] { return updater_info(static_cast<ManagerKind>(in.selector() % 4)); });
  s.drive = in.maybe_text();
  s.to_load = in.maybe_text();
  s.needs_app = in.flag();
  s.automatic = in.flag();
  s.new_setup = in.flag();
  return s;
}

Pack any_pack(Inputs& in) {
  Pack p;
  p.created_at = in.text();
  p.groups = in.list([&] {
    PackAddonGroup g;
    g.id = in.name();
    g.folders = in.list([&] { return in.name(); });
    if (in.flag()) g.curseforge_project = in.u64();
    g.interface = in.flag();
    return g;
  });
  // The flat list repeats the groups' folders in group order and keeps duplicates: groups holding
  // a, b and b, c give a, b, b, c.
  for (const auto& g : p.groups) p.addon_folders.insert(p.addon_folders.end(), g.folders.begin(), g.folders.end());
  p.profiles = in.list([&] {
    PackProfile q;
    q.id = in.name();
    q.addon = in.name();
    q.source = in.text();
    q.import = in.name();
    if (in.flag()) q.pasted_at = in.i64();
    return q;
  });
  p.layouts = in.list([&] {
    return PackLayout{in.pick({Resolution::k1440p, Resolution::k1080p, Resolution::kUltrawide}), in.text(), in.name()};
  });
  p.cooldowns = in.list([&] { return CooldownLayout{in.maybe_u64(), in.text(), in.name(), in.name(), 1}; });
  // Left unset and set to an empty list are different inputs, and both can occur.
  if (in.flag()) p.modules_off = in.list([&] { return in.text(); });
  return p;
}

std::string any_title(std::string_view name) {
  // The byte 0xFF cannot occur in UTF-8, so a builder that passed this title through to the reply
  // text unchanged would fail the validity test in check.
  return std::string(name) + "\xFF";  // a TOC title that is not UTF-8
}

// The written value `want` against what the text parsed to: the same kinds, the same
// members in the same order, the same texts, the same numbers (as doubles).
bool same_shape(const JsonValue& want, const JsonValue& got) {
  if (want.kind() != got.kind()) return false;
  // The written side may hold an exact 64-bit integer while the parsed side is read as a double,
  // so the exact one is rounded before comparing. 9007199254740993 becomes 9007199254740992, and
  // the parsed number must equal that.
  if (const JsonInteger* i = want.as_integer()) {
    const auto m = static_cast<double>(i->magnitude);
    return *got.as_number() == (i->negative ? -m : m);
  }
  if (const auto* a = want.as_array()) {
    const auto& b = *got.as_array();
    if (a->size() != b.size()) return false;
    for (std::size_t k = 0; k < a->size(); ++k) {
      if (!same_shape((*a)[k], b[k])) return false;
    }
    return true;
  }
  if (const auto* o = want.as_object()) {
    const auto& b = *got.as_object();
    if (o->size() != b.size()) return false;
    for (std::size_t k = 0; k < o->size(); ++k) {
      // Members are paired by position, not looked up by key, so a reply with the right members in
      // another order fails.
      if ((*o)[k].key != b[k].key || !same_shape((*o)[k].value, b[k].value)) return false;
    }
    return true;
  }
  // Kinds not handled above, such as texts and booleans, have no children and compare directly.
  return want == got;
}

void check(const JsonValue& value) {
  const std::string text = json_write_ordered(value);
  if (!is_valid_utf8(text)) std::abort();
  // The limits are 16777216 bytes and a depth of 32. A reply beyond either would fail to parse and
  // abort, so the builders' short texts and lists of at most four entries matter here.
  auto parsed = json_parse(text, 1 << 24, 32);
  if (!parsed || !same_shape(value, *parsed)) std::abort();
}

}  // namespace
}  // namespace brenmar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brenmar;
  Inputs in(data, size);
  // FuzzedDataProvider takes integers from the end of the input, so the last byte picks the case;
  // remainder 5 goes to default. An empty input gives 0 and builds an install view.
  switch (in.selector() % 6) {
    case 0: {
      InstallView view = make_install_view(any_status_of_install(in));
      // The text written straight is the value's text.
      if (install_view_to_json(view) != json_write_ordered(reply_json(view))) std::abort();
      // Values in braces are evaluated left to right, so the number is drawn before the list of
      // texts. The failures are worked out from the add-ons of the same view, or from no add-ons
      // when it has no pack.
      check(reply_json(TakeOverReply{in.u64(),
                                     take_over_failures(view.pack ? view.pack->addons : std::vector<AddonRow>{},
                                                        in.list([&] { return in.text(); })),
                                     view}));
      break;
    }
    case 1: {
      SessionSnapshot s;
      s.state = static_cast<SignInState>(in.selector() % 6);
      if (in.flag()) s.account = SessionSnapshot::Account{in.text(), in.text(), in.maybe_text()};
      // The first flag decides whether there is a role at all, the second which one.
      if (in.flag()) s.role = in.flag() ? AccountRole::Admin : AccountRole::User;
      s.channels = in.list([&] { return in.flag() ? Channel::Beta : Channel::Stable; });
      if (in.flag()) s.notice = error_message_for_code(in.text());
      check(reply_json(session_view(std::move(s))));
      break;
    }
    case 2: {
      const Pack a = any_pack(in);
      const Pack b = any_pack(in);
      // Drawn once and used for both builders, so they agree on whether there is a second pack;
      // without one they get a null pointer.
      const bool compare = in.flag();
      const std::vector<std::string> excluded = in.list([&] { return in.name(); });
      check(reply_json(diff_addon_rows(a, compare ? &b : nullptr, excluded, any_title)));
      check(reply_json(mark_capture_content(a, compare ? &b : nullptr, any_title)));
      break;
    }
    case 3: {
      const Pack saved = any_pack(in);
      const Pack newest = any_pack(in);
      const std::vector<AdminRelease> releases = in.list([&] {
        return AdminRelease{in.i64(), in.maybe_i64(),
                            in.list([&] { return in.flag() ? Channel::Beta : Channel::Stable; }), in.flag()};
      });
      const bool reachable = in.flag();
      // An unreachable list is passed as nullopt, which is distinct from a reachable list with no
      // releases. Either pack may be null independently of the other.
      const PublishState state = publish_state(reachable ? ReleaseList(releases) : std::nullopt,
                                               in.flag() ? &newest : nullptr, in.flag() ? &saved : nullptr, any_title);
      check(reply_json(CreatorReply{in.flag(), in.maybe_i64(), {}, in.flag(), state, in.flag()}));
      break;
    }
    case 4: {
      GamesReply games{
          in.list([&] { return KnownGame{in.text(), in.text(), in.text(), in.maybe_text(), in.flag(), in.flag()}; })};
      check(reply_json(games));
      check(reply_json(GameScanReply{in.list([&] {
        return ScannedGame{in.text(), in.text(), in.list([&] {
                             return ScannedFolder{in.text(), in.text(), in.flag()};
                           })};
      })}));
      break;
    }
    default: {
      check(reply_json(AppInfo{
          in.text(), in.text(), in.text(), in.maybe_text(), {in.flag(), in.text()}, in.text(), in.maybe_text()}));
      check(reply_json(AddonUpdatesReply{in.list([&] {
                                           return UpdaterOption{in.text(), in.text(), in.maybe_text()};
                                         }),
                                         in.text(), in.flag(), in.flag(), in.u64()}));
      check(
          reply_json(TakeoverPlan{in.u64(), in.u64(), in.u64(), in.list([&] { return in.text(); }), in.maybe_text()}));
      break;
    }
  }
  return 0;
}
