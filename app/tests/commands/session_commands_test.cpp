// The session commands over a real Core and session store with a scripted transport:
// what each answers, the settings members of session_state, and the threads that
// sign_in_start and sign_out leave behind, held back (or refused) by the test.
#include "commands/session_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch.h"
#include "fake_window.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "session/sign_in.h"
#include "settings/settings_accessors.h"
#include "state/test_core.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

using testing::Dispatch;
using testing::error_envelope;

// The threads a command asked for, kept unrun until the test runs them; or refused.
struct HeldThreads {
  // Works in the order they were asked for. A test runs one by calling works[i]() on the test's
  // own thread, so what the command itself did can be checked before the work adds anything.
  std::vector<DetachedWork> works;
  bool refuse = false;
  // The starter keeps a pointer to this object, so it must not outlive it. refuse is read when a
  // thread is asked for, not when the starter is made; a refused work is dropped and never reaches
  // works.
  ThreadStarter starter() {
    return [this](DetachedWork work) {
      if (refuse) return false;
      works.push_back(std::move(work));
      return true;
    };
  }
};

// A reply member of an {"ok": ...} envelope, as JSON text; "<none>" when absent.
std::string member(const std::string& envelope, std::string_view key) {
  auto parsed = json_parse(envelope, kJsonDocumentBytes, kJsonDocumentDepth);
  if (!parsed) return "<not JSON>";
  const JsonValue* ok = json_member(*parsed, "ok");
  const JsonValue* value = ok == nullptr ? nullptr : json_member(*ok, key);
  return value == nullptr ? "<none>" : json_write(*value);
}

// Member order matters: h is built from dir, and call from h.core. Destruction runs the other way,
// so the harness goes before the folder it was built on.
struct SessionFixture {
  testing::TempDir dir;
  testing::CoreHarness h;
  Dispatch call;
  HeldThreads threads;
  std::shared_ptr<testing::FakeWindow> window = std::make_shared<testing::FakeWindow>();

  explicit SessionFixture(bool with_folder = true)
      : h(with_folder ? testing::make_test_core(dir.path()) : testing::make_test_core()), call(h.core) {
    h.core->main_window.set(window);
  }
  Core& core() { return *h.core; }

  // A confirmed session with the given channels, as a finished restore leaves it.
  void confirm(std::vector<Channel> channels) {
    // One lock covers the three assignments, so nobody who reads under the lock sees a confirmed
    // state without its token and account.
    SessionStore::Lock held = core().session.lock();
    held.state().token = HeldToken(SecretText("token-1"));
    held.state().account = AccountProfile{"ana", "Ana", std::nullopt, std::move(channels), false};
    held.state().state = SignInState::Confirmed;
  }
  // Unlike confirm(), this sets no account: a token is there, but the session is not confirmed.
  void hold_token() {
    SessionStore::Lock held = core().session.lock();
    held.state().token = HeldToken(SecretText("token-1"));
    held.state().state = SignInState::TokenHeld;
  }
  std::optional<std::string_view> notice() {
    SessionStore::Lock held = core().session.lock();
    if (!held.state().notice) return std::nullopt;
    return held.state().notice->code();
  }
  bool waiting() {
    SessionStore::Lock held = core().session.lock();
    return held.state().waiting.has_value();
  }

  // Calls the command's function directly, because this form takes the thread starter that call()
  // has no way to pass. envelope_text gives the reply the shape of a dispatched one, so member()
  // and error_envelope() serve both.
  std::string start_with_held_thread() {
    CommandArgs none;
    return envelope_text(commands::sign_in_start_with({"sign_in_start", h.core, none}, threads.starter()));
  }
  std::string sign_out_with_held_thread() {
    CommandArgs none;
    return envelope_text(commands::sign_out_with({"sign_out", h.core, none}, threads.starter()));
  }
};

TEST(SessionState, FillsTheSettingsMembersFromTheSettingsFile) {
  struct StateCase {
    const char* what;
    bool with_folder;
    std::vector<Channel> channels;  // empty: signed out
    bool beta_setting;
    std::string beta, auto_update, on_close;
  };
  // beta needs both the stored setting and the Beta channel: {Stable, Beta} with the setting gives
  // true, {Stable} with it gives false, and so does being signed out. autoUpdate and onClose come
  // out the same for all three.
  const StateCase cases[] = {
      {"nothing stored", true, {}, false, "false", "false", "null"},
      {"beta set, account allows beta", true, {Channel::Stable, Channel::Beta}, true, "true", "true", R"("keep")"},
      {"beta set, account without beta", true, {Channel::Stable}, true, "false", "true", R"("keep")"},
      {"beta set while signed out", true, {}, true, "false", "true", R"("keep")"},
      {"no app-data folder", false, {Channel::Beta}, false, "false", "false", "null"},
  };
  for (const StateCase& c : cases) {
    SessionFixture f(c.with_folder);
    // Rows with nothing stored leave the file alone, so their "false" and "null" are the answers
    // for unset settings. A row that passes here also stores auto-update and Keep, which is why it
    // expects "true" and "keep" whatever its channels are.
    if (c.with_folder && (c.beta_setting || !c.channels.empty() || c.on_close != "null")) {
      ASSERT_TRUE(settings_set_beta(*f.core().settings, c.beta_setting));
      ASSERT_TRUE(settings_set_auto_update(*f.core().settings, true));
      ASSERT_TRUE(settings_set_on_close(*f.core().settings, OnClose::Keep));
    }
    if (!c.channels.empty()) f.confirm(c.channels);
    const std::string reply = f.call("session_state");
    EXPECT_EQ(member(reply, "state"), c.channels.empty() ? R"("signed_out")" : R"("supporter")") << c.what;
    EXPECT_EQ(member(reply, "beta"), c.beta) << c.what;
    EXPECT_EQ(member(reply, "autoUpdate"), c.auto_update) << c.what;
    EXPECT_EQ(member(reply, "onClose"), c.on_close) << c.what;
  }
}

TEST(SignInStart, StartsOneWaitThreadAndAnswersTheWaitingSignIn) {
  SessionFixture f;
  // Turned on first, so the "false" expected below shows that this reply leaves the setting out
  // and is not just the default.
  ASSERT_TRUE(settings_set_auto_update(*f.core().settings, true));
  const std::string reply = f.start_with_held_thread();
  EXPECT_EQ(member(reply, "state"), R"("signing_in")") << reply;
  EXPECT_EQ(member(reply, "signIn"), R"({"finishing":false})");
  EXPECT_EQ(member(reply, "autoUpdate"), "false");  // the page reads the settings from session_state
  EXPECT_EQ(member(reply, "onClose"), "null");
  EXPECT_EQ(f.threads.works.size(), 1u);
  ASSERT_EQ(f.h.opener->links().size(), 1u);
  EXPECT_TRUE(f.h.opener->links()[0].starts_with("https://id.example/oauth/authorize?"));
}

TEST(SignInStart, ASecondStartReplacesTheFirstWhoseThreadEndsQuietly) {
  SessionFixture f;
  f.start_with_held_thread();
  // A shared pointer of its own keeps the first listener alive after its sign-in is replaced, so
  // is_closed() can still be asked. The inner block gives the lock back before the second start,
  // which works on the same session store.
  std::shared_ptr<LoopbackListener> first;
  {
    SessionStore::Lock held = f.core().session.lock();
    first = held.state().waiting->listener();
  }
  EXPECT_EQ(member(f.start_with_held_thread(), "state"), R"("signing_in")");
  ASSERT_EQ(f.threads.works.size(), 2u);
  // The second start itself closed it, since the first thread's work has not run yet.
  EXPECT_TRUE(first->is_closed());
  f.threads.works[0]();  // the replaced sign-in's thread: ends at its first pass
  EXPECT_TRUE(f.waiting());
  EXPECT_TRUE(f.window->acts().empty());
}

TEST(SignInStart, RefusedWhileATokenIsHeld) {
  SessionFixture f;
  f.hold_token();
  // The refusal leaves no trace: no work is handed over, no page is opened and the state stays
  // TokenHeld.
  EXPECT_EQ(f.start_with_held_thread(), error_envelope(error_message_for_code("sign_in_busy")));
  EXPECT_TRUE(f.threads.works.empty());
  EXPECT_TRUE(f.h.opener->links().empty());
  EXPECT_EQ(f.core().session.session_snapshot().state, SignInState::TokenHeld);
}

TEST(SignInStart, AWaitThreadThatCannotStartEndsTheSignIn) {
  SessionFixture f;
  f.threads.refuse = true;
  EXPECT_EQ(f.start_with_held_thread(), error_envelope(CommandError::internal()));
  // Without a thread nobody would ever end the wait, so the sign-in must be gone, and a later
  // request to reopen its page finds none.
  EXPECT_FALSE(f.waiting());
  EXPECT_EQ(f.call("sign_in_open_browser"), error_envelope(error_message_for_code("no_sign_in_waiting")));
}

TEST(SignInStart, ThroughTheDispatcherTheWaitRunsOnAThreadOfItsOwn) {
  SessionFixture f;
  EXPECT_EQ(member(f.call("sign_in_start"), "state"), R"("signing_in")");
  // The real thread waits on the listener; cancelling ends it without touching the window.
  EXPECT_EQ(member(f.call("sign_in_cancel"), "state"), R"("signed_out")");
  EXPECT_FALSE(f.waiting());
}

TEST(SignInCancel, EndsTheWaitClearsAFailedSignInAndLeavesASessionAlone) {
  enum class Before { Waiting, TimedOut, SignedIn };
  struct CancelCase {
    const char* what;
    Before before;
    std::string state;
    std::optional<std::string_view> notice_after;
  };
  const CancelCase cases[] = {
      {"a waiting sign-in ends", Before::Waiting, R"("signed_out")", std::nullopt},
      {"a timed-out sign-in's notice is cleared", Before::TimedOut, R"("signed_out")", std::nullopt},
      {"a signed-in session is unchanged", Before::SignedIn, R"("supporter")", std::nullopt},
  };
  for (const CancelCase& c : cases) {
    SessionFixture f;
    if (c.before == Before::Waiting) f.start_with_held_thread();
    if (c.before == Before::TimedOut) {
      // The temporary lock lasts until the end of this statement, so it is given back before
      // session_state runs.
      f.core().session.lock().state().notice = error_message_for_code("sign_in_timed_out");
      // A notice alone turns a signed-out session into sign_in_error. Checking it here proves that
      // the cancel below had something to clear.
      EXPECT_EQ(member(f.call("session_state"), "state"), R"("sign_in_error")");
    }
    if (c.before == Before::SignedIn) f.confirm({Channel::Stable});
    const std::string reply = f.call("sign_in_cancel");
    EXPECT_EQ(member(reply, "state"), c.state) << c.what;
    EXPECT_EQ(member(reply, "notice"), "null") << c.what;
    EXPECT_FALSE(f.waiting()) << c.what;
    EXPECT_EQ(f.notice(), c.notice_after) << c.what;
  }
}

TEST(SignInOpenBrowser, OpensTheWaitingSignInsPageAgain) {
  SessionFixture f;
  EXPECT_EQ(f.call("sign_in_open_browser"), error_envelope(error_message_for_code("no_sign_in_waiting")));
  f.start_with_held_thread();
  EXPECT_EQ(f.call("sign_in_open_browser"), R"({"ok":null})");
  ASSERT_EQ(f.h.opener->links().size(), 2u);
  // The very same link, query included, so reopening continues the waiting sign-in and does not
  // begin another.
  EXPECT_EQ(f.h.opener->links()[1], f.h.opener->links()[0]);
  f.h.opener->succeeds = false;
  EXPECT_EQ(f.call("sign_in_open_browser"), error_envelope(error_message_for_code("link_unavailable")));
  EXPECT_TRUE(f.waiting());
  // waiting still holds a value after this, yet the answer is no_sign_in_waiting: the page can be
  // reopened only while the exchange is there.
  f.core().session.lock().state().waiting->drop_exchange();  // the callback came: finishing
  EXPECT_EQ(f.call("sign_in_open_browser"), error_envelope(error_message_for_code("no_sign_in_waiting")));
}

TEST(SignOut, ClearsTheHintsSignsOutAndRevokesOnAThreadOfItsOwn) {
  SessionFixture f;
  f.confirm({Channel::Stable});
  // Both are given values that differ from the expected ones, so the checks after sign-out show a
  // real clearing.
  f.core().apply_hint.set("reload");
  f.core().apply_pending.set(true);
  f.h.transport->answer = [](const testing::ScriptedTransport::Sent&) { return testing::reply(200); };
  EXPECT_EQ(f.sign_out_with_held_thread(), R"({"ok":{"warning":null}})");
  EXPECT_EQ(f.core().apply_hint.copy(), std::nullopt);
  EXPECT_FALSE(f.core().apply_pending.copy());
  EXPECT_EQ(f.core().session.session_snapshot().state, SignInState::SignedOut);
  EXPECT_EQ(f.notice(), "disconnect_pending");
  EXPECT_TRUE(f.h.transport->sent().empty());  // nothing on the network from the main thread
  ASSERT_EQ(f.threads.works.size(), 1u);
  // The notice moves from disconnect_pending to disconnected only when this work gets its 200. The
  // session no longer has the token by then, so the work must carry its own copy, seen as token-1
  // in the request body.
  f.threads.works[0]();
  ASSERT_EQ(f.h.transport->sent().size(), 1u);
  EXPECT_EQ(f.h.transport->sent()[0].address, "https://id.example/oauth/revoke");
  EXPECT_NE(f.h.transport->sent()[0].body.find("token=token-1"), std::string::npos);
  EXPECT_EQ(f.notice(), "disconnected");
}

TEST(SignOut, WithoutATokenNoThreadStartsAndTheStoredTokenIsStillDeleted) {
  SessionFixture f;
  // Nothing in the session needs revoking, but the credential store is asked to delete all the
  // same. Its failure comes back as a warning inside ok, because the sign-out itself still counts
  // as done.
  f.h.tokens->delete_fails = true;
  EXPECT_EQ(f.sign_out_with_held_thread(),
            R"({"ok":{"warning":)" +
                json_write(command_error_json(error_message_for_code("credential_store_unavailable"))) + "}}");
  EXPECT_EQ(f.h.tokens->deletes, 1);
  EXPECT_TRUE(f.threads.works.empty());
}

TEST(SignOut, ARevocationThreadThatCannotStartLeavesTheDisconnectUnconfirmed) {
  SessionFixture f;
  f.confirm({Channel::Stable});
  f.threads.refuse = true;
  EXPECT_EQ(f.sign_out_with_held_thread(), R"({"ok":{"warning":null}})");
  // With no thread to settle it, disconnect_pending would stay for good, so the notice goes
  // straight to the unconfirmed one. The reply carries no warning, since deleting the stored token
  // did not fail.
  EXPECT_EQ(f.notice(), "disconnect_unconfirmed");
  EXPECT_EQ(member(f.call("session_state"), "notice"),
            json_write(command_error_json(error_message_for_code("disconnect_unconfirmed"))));
}

}  // namespace
}  // namespace brenmar
