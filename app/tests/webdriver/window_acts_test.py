"""The page's window buttons and window commands act on the real window "main"."""

import unittest

from driven_program import ProgramTestCase, ended, wait_until

MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}


class WindowActsTest(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.session.open_page()
        self.window = self.x_window()

    def act(self, act):
        return self.session.invoke("window_control", {"act": act})["envelope"]

    def wait_for_window(self, holds, what):
        wait_until(lambda: holds(self.x_states(self.window)), what)

    def test_maximize_button_toggles_the_window(self):
        self.assertEqual(self.act("state"), {"ok": False})
        maximize = self.session.find("#maximize")
        # (the button's label after a click, whether the window is then maximized)
        for label, maximized in (("Restore", True), ("Maximize", False), ("Restore", True)):
            with self.subTest(label=label):
                self.session.click(maximize)
                self.wait_for_window(lambda states: (MAXIMIZED <= states) == maximized,
                                     f"the window maximized={maximized}")
                # The page asks the state again when its view resizes; a WebDriver view has a
                # window of its own, so its resize is sent here.
                self.session.execute("window.dispatchEvent(new Event('resize'));")
                wait_until(lambda: self.session.attribute(maximize, "aria-label") == label, f"the {label} label")
                self.assertEqual(self.act("state"), {"ok": maximized})

    def test_toggle_answers_the_asked_state_at_once(self):
        # Maximizing is the window manager's to finish: the reply is the state asked for.
        self.assertEqual(self.act("toggle_maximize"), {"ok": True})
        self.wait_for_window(lambda states: MAXIMIZED <= states, "the window to maximize")
        self.assertEqual(self.act("toggle_maximize"), {"ok": False})
        self.wait_for_window(lambda states: not MAXIMIZED & states, "the window to restore")
        self.assertEqual(self.act("state"), {"ok": False})

    def test_minimize_button_iconifies_the_window(self):
        self.session.click(self.session.find("#minimize"))
        self.wait_for_window(lambda states: "_NET_WM_STATE_HIDDEN" in states, "the window to iconify")
        self.assertEqual(self.act("state"), {"ok": False})

    def test_close_button_asks_and_keeping_hides_the_window(self):
        self.session.click(self.session.close_question("Keep running"))
        wait_until(lambda: self.x_mapped(self.window) is False, "the window to hide")
        self.assertIn("ok", self.session.invoke("app_info")["envelope"])
        # The answer was remembered: the next close hides without asking.
        self.assertEqual(self.session.invoke("window_close")["envelope"], {"ok": "hidden"})

    def test_close_button_asks_and_quitting_ends_the_program(self):
        program = self.driver.program_pid()
        self.driver.quit_from_page(self.session)
        self.assertTrue(ended([program]))

if __name__ == "__main__":
    unittest.main(verbosity=2)
