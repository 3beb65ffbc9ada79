"""A WebDriver session starts its own program even while another one is running."""

import subprocess
import unittest

from driven_program import ProgramTestCase, descendants, ended, stop_process, wait_until, x_tool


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

    def test_session_starts_beside_a_running_instance(self):
        driver = self.new_driver()
        running = self.start_plain(driver.env)
        window = self.x_window(running.pid)
        x_tool(self.desktop.env, "xdotool", "windowminimize", window)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.x_states(window), "the running instance to iconify")
        # It holds the start: a plain second start hands over to it and ends, and the
        # running instance shows its window again.
        second = subprocess.run([self.program], env=driver.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=30)
        self.assertEqual(second.returncode, 0)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in self.x_states(window), "the running instance to show")
        self.assertIsNone(running.poll())

        session = driver.start()
        self.assertNotIn(driver.program_pid(), (None, running.pid))
        session.open_page()
        self.assertIn("ok", session.invoke("app_info")["envelope"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
