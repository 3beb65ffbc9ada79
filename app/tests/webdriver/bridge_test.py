"""The command bridge from the page: each kind of answer arrives as itself."""

import unittest

from driven_program import ProgramTestCase


class CommandBridgeTest(ProgramTestCase):
    shared_program = True

    def setUp(self):
        super().setUp()
        self.session.open_page()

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
            "(async () => {"
            "  const first = await post('app_info', {});"
            "  const again = await post('app_info', {});"
            "  const refused = await post('window_control', {act: 'spin'});"
            "  const otherCommand = await post('session_state', {});"
            "  const afterOthers = await post('app_info', {});"
            "  done({again: again === first, refused: refused === first, other: otherCommand === first,"
            "        afterOthers: afterOthers === first, equal: JSON.stringify(afterOthers) === JSON.stringify(first)});"
            "})();")
        self.assertEqual(same, {"again": True, "refused": False, "other": False, "afterOthers": True, "equal": True})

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
        reach = self.session.execute_async(
            "const done = arguments[0];"
            "const frame = document.createElement('iframe');"
            "frame.srcdoc = '<p>inner</p>';"
            "frame.onload = () => done({href: frame.contentWindow.location.href,"
            "                           webkit: typeof frame.contentWindow.webkit});"
            "document.body.append(frame);")
        self.assertEqual(reach, {"href": "about:srcdoc", "webkit": "undefined"})


if __name__ == "__main__":
    unittest.main(verbosity=2)
