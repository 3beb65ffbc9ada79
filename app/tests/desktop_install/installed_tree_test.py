"""The program installed as a desktop program: `cmake --install` of the build into a
temporary prefix (with a blank in its path, as a player's folder may have), the
desktop's validators over what it put there, and a start from the desktop entry as a
desktop makes it (`gio launch`), whose window must be the one the entry names."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webdriver"))
from driven_program import (Desktop, become_subreaper, descendants, ended, home_environment, wait_until,  # noqa: E402
                            x_tool)

APP_ID = "com.brenmar.ui"
# The sizes desktops, docks and software centres look for.
USUAL_ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def desktop_entry(path):
    """The keys of a desktop entry's [Desktop Entry] group."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, _, value = line.partition("=")
                keys[key.strip()] = value.strip()
    return keys


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def x_property(env, window, name):
    text = x_tool(env, "xprop", "-id", window, name) or ""
    _, _, value = text.partition("=")
    return [part.strip().strip('"') for part in value.split(",") if part.strip()]


class InstalledTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="brenmar-installed-")
        cls.addClassCleanup(shutil.rmtree, cls.root, ignore_errors=True)
        cls.prefix = os.path.join(cls.root, "Brenmar Programs")
        done = subprocess.run([os.environ["BRENMAR_CMAKE"], "--install", os.environ["BRENMAR_BUILD"], "--prefix",
                               cls.prefix], capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError(f"cmake --install failed:\n{done.stdout}{done.stderr}")
        cls.share = os.path.join(cls.prefix, "share")
        cls.entry_path = os.path.join(cls.share, "applications", APP_ID + ".desktop")
        cls.metainfo_path = os.path.join(cls.share, "metainfo", APP_ID + ".metainfo.xml")

    def validate(self, *command):
        done = subprocess.run(command, capture_output=True, text=True, timeout=120)
        print("$ " + " ".join(command) + "\n" + done.stdout + done.stderr, flush=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout + done.stderr

    def test_the_desktop_entry_and_the_metadata_validate(self):
        output = self.validate("desktop-file-validate", self.entry_path)
        self.assertEqual(output.strip(), "", "the desktop entry has warnings")
        self.validate("appstreamcli", "validate", "--no-net", "--explain", self.metainfo_path)

    def test_the_entry_names_the_installed_program_its_icon_and_window(self):
        entry = desktop_entry(self.entry_path)
        self.assertEqual(entry.get("Categories"), "Game;")
        self.assertEqual(entry.get("StartupWMClass"), APP_ID)
        self.assertEqual(entry.get("Icon"), APP_ID)
        launcher = os.path.join(self.prefix, "bin", "brenmar-ui")
        self.assertEqual(entry.get("Exec"), '"' + launcher + '"')
        for name in ("brenmar-ui", "brenmar-ui-window"):
            self.assertTrue(os.access(os.path.join(self.prefix, "bin", name), os.X_OK), name)

    def test_the_metadata_names_the_installed_entry(self):
        component = ElementTree.parse(self.metainfo_path).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        launchable = component.find("launchable[@type='desktop-id']")
        self.assertIsNotNone(launchable)
        self.assertTrue(os.path.isfile(os.path.join(self.share, "applications", launchable.text)), launchable.text)

    def test_the_icon_is_in_the_theme_at_each_usual_size(self):
        apps = os.path.join(self.share, "icons", "hicolor", "{0}x{0}", "apps", APP_ID + ".png")
        for size in USUAL_ICON_SIZES:
            self.assertEqual(png_size(apps.format(size)), (size, size), size)

    def test_the_entry_starts_the_installed_program_and_names_its_window(self):
        become_subreaper()
        desktop = Desktop()
        self.addCleanup(desktop.stop)
        env = home_environment(desktop, os.path.join(self.root, "home"))
        env["XDG_DATA_DIRS"] = self.share + ":/usr/share"
        # The program inherits gio's output: a file, not a pipe that stays open with it.
        with tempfile.TemporaryFile() as errors:
            launched = subprocess.run(["gio", "launch", self.entry_path], env=env, stdout=subprocess.DEVNULL,
                                      stderr=errors, timeout=60)
            errors.seek(0)
            self.assertEqual(launched.returncode, 0, errors.read(4096).decode(errors="replace"))

        def main_window():
            for window in (x_tool(env, "xdotool", "search", "--name", "^Brenmar UI$") or "").split():
                if x_property(env, window, "WM_WINDOW_ROLE") == ["main"]:
                    return window
            return None

        window_program = os.path.join(self.prefix, "bin", "brenmar-ui-window")

        def installed_program():
            # gio hands the program to this process (the subreaper) as it ends.
            for pid in descendants(os.getpid()):
                try:
                    if os.readlink(f"/proc/{pid}/exe") == window_program:
                        return pid
                except OSError:
                    pass
            return None

        window = wait_until(main_window, "the installed program's window", 90)
        pid = wait_until(installed_program, "the installed window program's process")
        running = [pid] + descendants(pid)

        def stop():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            wait_until(lambda: ended(running), "the installed program's processes to end")

        self.addCleanup(stop)
        entry = desktop_entry(self.entry_path)
        self.assertEqual(x_property(env, window, "WM_CLASS"), [entry["StartupWMClass"]] * 2)
        # Wayland compositors match the app id to the entry's file name.
        self.assertEqual(x_property(env, window, "_GTK_APPLICATION_ID"),
                         [os.path.basename(self.entry_path).removesuffix(".desktop")])


if __name__ == "__main__":
    unittest.main(verbosity=2)
