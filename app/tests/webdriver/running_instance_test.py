"""A WebDriver session's program is the one instance on its data: its start is refused
while another instance runs, and a later plain start hands over to it."""

import subprocess
import unittest

from driven_program import ProgramTestCase, descendants, ended, stop_process, wait_until, x_tool

REFUSED = b"Brenmar UI could not start: another instance is running\n"


class RunningInstanceTest(ProgramTestCase):
    def setUp(self):
        pass  # the test starts its programs itself, in order

    def start_plain(self, env):
        program = subprocess.Popen([self.program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def stop():
            running = descendants(program.pid)
            stop_process(program)
            wait_until(lambda: ended(running), "the running instance's processes to end")

        self.addCleanup(stop)
        return program

    def test_a_sessions_start_is_refused_while_an_instance_runs(self):
        driver = self.new_driver()
        running = self.start_plain(driver.env)
        window = self.x_window(running.pid)
        # The start WebDriver makes; two instances on one data folder could install
        # into one game folder at once. (WebKitWebDriver itself does not notice that
        # its program ended, so the start is made here as it makes it.)
        refused = subprocess.run([self.program, "--automation"], env=driver.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, timeout=30)
        self.assertEqual((refused.returncode, refused.stderr), (101, REFUSED))
        self.assertIsNone(running.poll())
        self.assertTrue(self.x_mapped(window))

    def test_a_plain_start_hands_over_to_a_sessions_program(self):
        driver = self.new_driver()
        session = driver.start()
        session.open_page()
        window = self.x_window(driver.program_pid())
        x_tool(self.desktop.env, "xdotool", "windowminimize", window)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.x_states(window), "the window to iconify")
        second = subprocess.run([self.program], env=driver.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=30)
        self.assertEqual(second.returncode, 0)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in self.x_states(window), "the session's window to show")
        self.assertIn("ok", session.invoke("app_info")["envelope"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
