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
        self.session.open_page()
        self.session.execute("localStorage.setItem(arguments[0], arguments[1]);", KEY, "kept ✓")
        # The program exits with the session; the next one starts over the same folder.
        self.driver.end(self.session)
        self.assertEqual(self.read_value(self.driver.start()), "kept ✓")

        storage = os.path.join(self.driver.home, "data", "com.brenmar.ui", "web")
        self.assertTrue(os.path.isdir(storage), storage)
        self.assertTrue(any(files for _, _, files in os.walk(storage)), storage)

        # Another data folder is another store.
        self.assertIsNone(self.read_value(self.new_driver().start()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
