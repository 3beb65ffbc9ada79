"""The command bridge from the page: each kind of answer arrives as itself."""

import unittest

from driven_program import ProgramTestCase, WebDriverError, wait_until, x_tool

START = "brenmar://app/index.html"
# A document of the page's origin that runs none of the page's own code, so that no
# poll of the page crosses the bridge between the calls a test makes there.
QUIET = "brenmar://app/no-such-page.html"
FOLDER_DIALOG = "^Pick your World of Warcraft folder\\.$"
# What a player does in the folder dialog: give up, or pick a folder that holds no game.
CANCEL = ("Escape",)
PICK_HOME = ("alt+Home", "Return")
CHOOSE = {"name": "game_choose_folder", "args": {}}
APP_INFO = {"name": "app_info", "args": {}}


class CommandBridgeTest(ProgramTestCase):
    shared_program = True

    def setUp(self):
        super().setUp()
        self.session.open_page()

    def folder_dialogs(self):
        return (x_tool(self.desktop.env, "xdotool", "search", "--name", FOLDER_DIALOG) or "").split()

    def new_folder_dialog(self, known):
        return wait_until(lambda: next((d for d in self.folder_dialogs() if d not in known), None),
                          "a folder dialog to open")

    def answer_dialog(self, dialog, keys):
        """Presses `keys` in a folder dialog until it closes (keys sent while it is still
        being drawn can be lost)."""
        def closed():
            if dialog not in self.folder_dialogs():
                return True
            x_tool(self.desktop.env, "xdotool", "windowactivate", "--sync", dialog, "key", *keys)
            try:
                return wait_until(lambda: dialog not in self.folder_dialogs(), "the dialog to close", 2.0)
            except AssertionError:
                return False

        wait_until(closed, "the folder dialog to take its answer")

    def cancel_dialogs(self):
        for dialog in self.folder_dialogs():
            self.answer_dialog(dialog, CANCEL)

    def post(self, slot, message):
        """Sends `message` through the bridge and keeps its promise in `slot`."""
        self.session.execute(
            "const [slot, message] = arguments;"
            "window[slot] = window.webkit.messageHandlers.invoke.postMessage(message);", slot, message)

    def answer_of(self, slot):
        return self.session.execute_async(
            "const [slot, done] = arguments;"
            "window[slot].then((value) => done({value}), (reason) => done({thrown: String(reason)}));", slot)

    def call(self, slot, message, keys=None):
        """A call; when `keys` are given it opens the folder dialog, which they answer."""
        known = self.folder_dialogs()
        self.post(slot, message)
        if keys is not None:
            self.answer_dialog(self.new_folder_dialog(known), keys)
        return self.answer_of(slot)

    def load(self, address, replace):
        """Replaces the page's document; returns once the new one has its bridge."""
        self.session.execute("window.replacedDocument = true;")
        replace(self.session, address)

        def ready():
            try:
                return self.session.execute(
                    "return window.replacedDocument === undefined && document.readyState === 'complete'"
                    "    && typeof window.webkit === 'object';")
            except WebDriverError:
                return False

        wait_until(ready, "the new document")

    def test_value_error_and_refusal_are_told_apart(self):
        # (name, args, the envelope's one member, a check of what it holds)
        cases = [
            ("app_info", {}, "ok",
             lambda value: value["name"] == "Brenmar UI" and isinstance(value["version"], str) and value["version"]),
            ("window_control", {"act": "spin"}, "error",
             lambda error: error["code"] == "invalid_request" and isinstance(error["message"], str)
             and error["message"] and set(error) == {"code", "message"}),
            ("no_such_command", {}, "reject", lambda text: text == "Command no_such_command not allowed by ACL"),
            ("window_control", {}, "reject",
             lambda text: isinstance(text, str) and text.startswith("invalid args `act` for command `window_control`")),
        ]
        for name, args, member, holds in cases:
            with self.subTest(name=name, args=args):
                answer = self.session.invoke(name, args)
                self.assertIn("envelope", answer, answer)
                envelope = answer["envelope"]
                self.assertEqual(list(envelope), [member], envelope)
                self.assertTrue(holds(envelope[member]), envelope)

    def test_an_answer_that_did_not_change_is_the_value_given_before(self):
        # (what the second call is, whether its answer is the first answer's value)
        same = self.session.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const post = (name, args) => window.webkit.messageHandlers.invoke.postMessage({name, args});"
            # What crosses to the page's world once the first answer is in (beside the
            # page's own polls): the mark for a repeated answer, never its text again.
            "const crossed = [];"
            "document.addEventListener('brenmar-reply', (e) => crossed.push(e.detail.slice(e.detail.indexOf(' ') + 1)));"
            "const reads = (text, value) => { try { return JSON.stringify(JSON.parse(text)) === JSON.stringify(value); }"
            "                                 catch (e) { return false; } };"
            "(async () => {"
            "  const first = await post('app_info', {});"
            "  crossed.length = 0;"
            "  const again = await post('app_info', {});"
            "  const refused = await post('window_control', {act: 'spin'});"
            "  const otherCommand = await post('session_state', {});"
            "  const afterOthers = await post('app_info', {});"
            "  done({again: again === first, refused: refused === first, other: otherCommand === first,"
            "        afterOthers: afterOthers === first, equal: JSON.stringify(afterOthers) === JSON.stringify(first),"
            "        repeatsMarked: !crossed.some((text) => reads(text, first))});"
            "})();")
        self.assertEqual(same, {"again": True, "refused": False, "other": False, "afterOthers": True, "equal": True,
                                "repeatsMarked": True})

    def test_a_new_document_never_gets_an_answer_the_one_before_held(self):
        # The first document leaves a call unanswered (its folder dialog stays open) and is
        # replaced; the new one gets an answer of its own, then the old call is answered
        # (nobody receives it), then the new document's call gets that same answer text.
        reload = lambda session, address: session.execute("location.reload();")
        navigate = lambda session, address: session.navigate(address)
        cancelled = lambda envelope: envelope["error"]["code"] == "cancelled"
        # (what, the new document's address and how it replaces the old one, the call left
        #  unanswered, the new document's first call and the keys of its dialog, then its
        #  last call with a check of its answer)
        cases = [
            ("a single call after a reload", START, reload, CHOOSE, CHOOSE, PICK_HOME, CHOOSE, cancelled),
            ("a batch in another document", QUIET, navigate, {"batch": [CHOOSE, APP_INFO]}, {"batch": [APP_INFO]},
             None, {"batch": [CHOOSE, APP_INFO]},
             lambda envelopes: len(envelopes) == 2 and cancelled(envelopes[0]) and "ok" in envelopes[1]),
        ]
        self.addCleanup(self.cancel_dialogs)
        for what, address, replace, left, first, first_keys, last, holds in cases:
            with self.subTest(what):
                self.session.open_page()
                known = self.folder_dialogs()
                self.post("left", left)
                unanswered = self.new_folder_dialog(known)
                self.load(address, replace)

                own = self.call("first", first, first_keys)
                self.assertIn("value", own, own)
                self.answer_dialog(unanswered, CANCEL)
                answer = self.call("last", last, CANCEL)
                self.assertIn("value", answer, answer)
                self.assertNotEqual(answer["value"], own["value"])
                self.assertTrue(holds(answer["value"]), answer)

    def test_a_receiver_that_changes_an_answer_changes_no_later_one(self):
        # (what is changed, the call, the change, what is read back of the next answer and
        #  its value as the program gave it)
        cases = [
            ("a member of a reply", APP_INFO, "answer.ok.name = 'changed';", "answer.ok.name", "Brenmar UI"),
            ("the array of a batch", {"batch": [APP_INFO]}, "answer.push(null);", "answer.length", 1),
            ("a reply inside a batch", {"batch": [APP_INFO]}, "delete answer[0].ok.name;", "answer[0].ok.name",
             "Brenmar UI"),
        ]
        self.session.navigate(QUIET)
        for what, message, change, read, value in cases:
            with self.subTest(what):
                seen = self.session.execute_async(
                    "'use strict';"
                    "const [message, done] = arguments;"
                    "const post = () => window.webkit.messageHandlers.invoke.postMessage(message);"
                    "(async () => {"
                    "  let answer = await post();"
                    "  let refused = null;"
                    "  try { " + change + " } catch (e) { refused = e.name; }"
                    "  answer = await post();"
                    "  done({refused, read: " + read + "});"
                    "})();", message)
                self.assertEqual(seen, {"refused": "TypeError", "read": value})

    def test_page_code_cannot_replace_the_bridge(self):
        attempts = self.session.execute(
            "'use strict';"
            "const tried = [];"
            "for (const replace of ["
            "    () => { window.webkit = {}; },"
            "    () => { window.webkit.messageHandlers.invoke = {}; },"
            "    () => { window.webkit.messageHandlers.invoke.postMessage = () => null; }]) {"
            "  try { replace(); tried.push('replaced'); } catch (e) { tried.push(e.name); }"
            "}"
            "return tried;")
        self.assertEqual(attempts, ["TypeError"] * 3)
        self.assertIn("ok", self.session.invoke("app_info")["envelope"])

    def test_a_sub_frame_gets_no_bridge(self):
        # (how the frame is made, where it ends up)
        cases = [
            ("frame.srcdoc = '<p>inner</p>';", "about:srcdoc"),
            ("frame.src = 'about:blank';", "about:blank"),
        ]
        for make, href in cases:
            with self.subTest(make):
                reach = self.session.execute_async(
                    "const done = arguments[0];"
                    "const frame = document.createElement('iframe');" + make +
                    "frame.onload = () => done({href: frame.contentWindow.location.href,"
                    "                           webkit: typeof frame.contentWindow.webkit});"
                    "document.body.append(frame);")
                self.assertEqual(reach, {"href": href, "webkit": "undefined"})


if __name__ == "__main__":
    unittest.main(verbosity=2)
