"""The page's local storage is kept in the program's data folder across a restart."""

import os
import unittest

from driven_program import ProgramTestCase

KEY = "brenmar-smoke"


class LocalStorageTest(ProgramTestCase):
    def read_value(self, session):
        session.open_page()
        return session.execute("return localStorage.getItem(arguments[0]);", KEY)

    def test_value_survives_a_restart_in_the_same_data_folder_only(self):
        # (how the program ends, a value set just before)
        endings = [
            ("the session ends", lambda session: self.driver.end(session), "kept ✓"),
            ("quit from the page", lambda session: self.driver.quit_from_page(session), "quit ✓"),
        ]
        session = self.session
        for ending, end, value in endings:
            with self.subTest(ending=ending):
                session.open_page()
                session.execute("localStorage.setItem(arguments[0], arguments[1]);", KEY, value)
                end(session)
                # The next start over the same folder reads it.
                session = self.driver.start()
                self.assertEqual(self.read_value(session), value)

        storage = os.path.join(self.driver.home, "data", "com.brenmar.ui", "web")
        self.assertTrue(os.path.isdir(storage), storage)
        self.assertTrue(any(files for _, _, files in os.walk(storage)), storage)

        # Another data folder is another store (one instance runs at a time).
        self.driver.end(session)
        self.assertIsNone(self.read_value(self.new_driver().start()))

if __name__ == "__main__":
    unittest.main(verbosity=2)
