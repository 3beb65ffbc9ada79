"""The real program driven over WebDriver on a display of its own.

A Desktop is a private X display (Xvfb), a session bus (dbus-daemon) and a window
manager (openbox: maximize and iconify need one). A Driver is WebKitWebDriver on a free
port with a temporary home of its own, so the program's data folder and the page's
local storage belong to one test; each Session it opens starts the program (with
--automation, which WebDriver passes only when asked). Everything started here is
stopped here, by its own process id, and a driver waits for the program's web and
network processes to end before it reports a session over.

Only the standard library: urllib for the W3C protocol, json, subprocess.
"""

import base64
import ctypes
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

# Waits are polls for a visible state with a deadline; these are the deadlines.
START_SECONDS = 30.0
STATE_SECONDS = 20.0
POLL_SECONDS = 0.05
# The root window's property openbox's start-up command sets.
WM_STARTED_MARK = "BRENMAR_TEST_WM_STARTED"
# A reply larger than this is a fault of the driver (a screenshot is a few MiB).
MAX_REPLY_BYTES = 32 * 1024 * 1024


class WebDriverError(Exception):
    """A WebDriver error reply: its W3C error code and message."""

    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.status = status
        self.error = error
        self.message = message


def wait_until(check, what, seconds=STATE_SECONDS):
    """Polls `check` until it returns a true value, which is returned."""
    deadline = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(POLL_SECONDS)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_line(stream, seconds, what):
    """One line a starting process writes on a pipe, within a deadline."""
    deadline = time.monotonic() + seconds
    text = b""
    while not text.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise AssertionError(f"{what} did not start")
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            raise AssertionError(f"{what} ended before it started")
        text += chunk
        if len(text) > 4096:
            raise AssertionError(f"{what} wrote too much")
    return text.decode().strip()


def stop_process(process, seconds=5.0):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _parent_of(pid):
    """The parent id and run state of a process; None once it has ended."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read(4096).decode(errors="replace")
    except OSError:
        return None
    # The command name is in parentheses and may hold spaces: read after the last ")".
    fields = stat[stat.rfind(")") + 2:].split()
    return int(fields[1]), fields[0]


def descendants(root):
    """The ids of every process below `root`, zombies included."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            parent = _parent_of(int(entry))
            if parent is not None:
                children.setdefault(parent[0], []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def ended(pids):
    """True when none of `pids` runs. Zombies have ended: those left to this process
    (see become_subreaper) are reaped here, any other is the reaper's to collect."""
    for pid in pids:
        state = _parent_of(pid)
        if state is None:
            continue
        if state[1] == "Z" and state[0] == os.getpid():
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass
            continue
        if state[1] != "Z":
            return False
    return True


def become_subreaper():
    """Makes the processes the program leaves behind (its web and network processes, the
    bus's helpers) this process's children once their parents end, so that they are
    waited for and reaped here rather than left as zombies of the container's init."""
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_child_subreaper = 36
    libc.prctl(pr_set_child_subreaper, 1, 0, 0, 0)


def x_tool(env, *args):
    done = subprocess.run(args, env=env, capture_output=True, text=True, timeout=STATE_SECONDS)
    return done.stdout if done.returncode == 0 else None


class Desktop:
    """Xvfb + a session bus + openbox; `env` reaches them."""

    def __init__(self):
        self._processes = []
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        self.env.update({"NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11"})
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        read, write = os.pipe()
        with os.fdopen(read, "rb", buffering=0) as display:
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
                pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write)
            self._processes.append(xvfb)
            self.env["DISPLAY"] = ":" + read_line(display, START_SECONDS, "Xvfb")

        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout, START_SECONDS, "dbus-daemon")

        # openbox marks the root window once it has started: a window mapped while it
        # starts, even after it announces itself, can be lost to it.
        mark = f"xprop -root -f {WM_STARTED_MARK} 32c -set {WM_STARTED_MARK} 1"
        self._processes.append(
            subprocess.Popen(["openbox", "--sm-disable", "--startup", mark], env=self.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: f"{WM_STARTED_MARK}(CARDINAL) = 1" in (x_tool(self.env, "xprop", "-root", WM_STARTED_MARK)
                                                                  or ""),
                   "openbox to manage the display", START_SECONDS)

    def stop(self):
        for process in reversed(self._processes):
            stop_process(process)
            if process.stdout is not None:
                process.stdout.close()
        self._processes.clear()
        # The bus's helpers (the accessibility bus) end with it.
        wait_until(lambda: ended(descendants(os.getpid())), "the desktop's processes to end")


class Session:
    """One W3C session: one run of the program."""

    def __init__(self, driver, session_id):
        self._driver = driver
        self.id = session_id

    def _call(self, method, path, body=None):
        return self._driver.request(method, f"/session/{self.id}{path}", body)

    def navigate(self, url):
        self._call("POST", "/url", {"url": url})

    def url(self):
        return self._call("GET", "/url")

    def window_handles(self):
        return self._call("GET", "/window/handles")

    def set_timeouts(self, page_load_ms):
        self._call("POST", "/timeouts", {"pageLoad": page_load_ms})

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with a callback as its last argument; returns what it is given."""
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)})

    def find(self, css):
        found = self._call("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def find_all(self, xpath):
        found = self._call("POST", "/elements", {"using": "xpath", "value": xpath})
        return [next(iter(element.values())) for element in found]

    def displayed(self, element):
        return self._call("GET", f"/element/{element}/displayed")

    def attribute(self, element, name):
        return self._call("GET", f"/element/{element}/attribute/{name}")

    def click(self, element):
        self._call("POST", f"/element/{element}/click", {})

    def screenshot(self):
        """The view as PNG bytes, after two animation frames (a click's paint lands late)."""
        self.execute_async("const done = arguments[0];"
                           "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        return base64.b64decode(self._call("GET", "/screenshot"))

    def invoke(self, name, args=None):
        """A call through the page's bridge: {"envelope": ...} or {"thrown": text}."""
        return self.execute_async(
            "const [name, args, done] = arguments;"
            "window.webkit.messageHandlers.invoke.postMessage({name, args}).then("
            "  (envelope) => done({envelope}), (reason) => done({thrown: String(reason)}));", name,
            {} if args is None else args)

    def close_question(self, answer):
        """Presses the page's close button; the button `answer` of the question it asks."""
        self.click(self.find("#close"))
        return wait_until(lambda: self.find_all(f"//*[@role='dialog']//button[normalize-space(.)='{answer}']"),
                          "the close question")[0]

    def open_page(self, url="brenmar://app/index.html"):
        """Shows the page and waits until its script has drawn the window buttons."""
        self.navigate(url)
        wait_until(lambda: self.execute("return document.querySelector('#minimize svg') !== null;"),
                   "the page's script to run")


def home_environment(desktop, home):
    """The desktop's environment with `home` and the XDG folders in it (made as needed)."""
    env = dict(desktop.env)
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_RUNTIME_DIR": runtime,
    })
    return env


class Driver:
    """WebKitWebDriver on a free port for one program, with a temporary home."""

    def __init__(self, desktop, program, home):
        self.program = program
        self.home = home
        self.env = home_environment(desktop, home)
        self.port = free_port()
        self._process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=self.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(self._ready, "WebKitWebDriver to answer", START_SECONDS)
        except BaseException:
            stop_process(self._process)
            raise
        self._sessions = []

    def _ready(self):
        if self._process.poll() is not None:
            raise AssertionError("WebKitWebDriver ended at start")
        try:
            return self.request("GET", "/status").get("ready", False)
        except (OSError, WebDriverError):
            return False

    def request(self, method, path, body=None, seconds=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=seconds) as answer:
                status, text = answer.status, answer.read(MAX_REPLY_BYTES + 1)
        except urllib.error.HTTPError as failed:
            status, text = failed.code, failed.read(MAX_REPLY_BYTES + 1)
        if len(text) > MAX_REPLY_BYTES:
            raise AssertionError(f"{method} {path}: the reply is too large")
        value = json.loads(text or b"{}").get("value")
        if status >= 400:
            value = value if isinstance(value, dict) else {}
            raise WebDriverError(status, value.get("error", "unknown error"), value.get("message", ""))
        return value

    def start(self):
        """A new session: the program starts and shows its view."""
        options = {"binary": self.program, "args": ["--automation"]}
        created = self.request("POST", "/session",
                               {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}},
                               seconds=120)
        session = Session(self, created["sessionId"])
        self._sessions.append(session)
        return session

    def program_pid(self):
        """The program this driver started (its direct child)."""
        for pid in descendants(self._process.pid):
            if _parent_of(pid)[0] == self._process.pid:
                return pid
        return None

    def end(self, session):
        """Deletes the session; returns once the program and its web processes are gone."""
        running = descendants(self._process.pid)
        self._sessions.remove(session)
        self.request("DELETE", f"/session/{session.id}")
        wait_until(lambda: ended(running), "the program's processes to end")

    def quit_from_page(self, session):
        """Quits through the page's close question; returns once the program and its web
        processes are gone."""
        running = descendants(self._process.pid)
        quit_button = session.close_question("Quit")
        try:
            session.click(quit_button)
        except WebDriverError:
            pass  # the program may end before the driver has seen the click through
        wait_until(lambda: ended(running), "the program's processes to end")
        self._sessions.remove(session)
        try:
            self.request("DELETE", f"/session/{session.id}")
        except WebDriverError:
            pass  # the driver may have closed it with its program

    def stop(self):
        """Ends what is left: open sessions, the driver, then any program it left behind."""
        running = descendants(self._process.pid)
        for session in list(self._sessions):
            try:
                self.end(session)
            except (OSError, WebDriverError, AssertionError):
                pass
        stop_process(self._process)
        # A driver told to stop leaves its program running; its web processes follow it.
        for pid in running:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        wait_until(lambda: ended(running), "the program's processes to end")
        # Web processes of a program that ended earlier are no longer below the driver;
        # they still carry its home, and may still write there.
        wait_until(lambda: ended(self._left_behind()), "the processes left in the home to end")

    def _left_behind(self):
        mark = f"HOME={self.home}".encode()
        found = []
        for pid in descendants(os.getpid()):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if mark in f.read(1024 * 1024).split(b"\0"):
                        found.append(pid)
            except OSError:
                pass
        return found


def _temp_home(add_cleanup):
    home = tempfile.mkdtemp(prefix="brenmar-webdriver-")
    add_cleanup(shutil.rmtree, home, ignore_errors=True)
    return home


class ProgramTestCase(unittest.TestCase):
    """One desktop for the class. Each test gets a program of its own (`self.driver`,
    with a fresh home, and its started `self.session`), or, with `shared_program`, every
    test of the class drives the one program started for it."""

    shared_program = False
    program = os.environ.get("BRENMAR_PROGRAM", "")
    out_folder = os.environ.get("BRENMAR_WEBDRIVER_OUT", "")

    @classmethod
    def setUpClass(cls):
        if not os.access(cls.program, os.X_OK):
            raise AssertionError(f"BRENMAR_PROGRAM is not a program: {cls.program!r}")
        become_subreaper()
        cls.desktop = Desktop()
        cls.addClassCleanup(cls.desktop.stop)
        if cls.shared_program:
            cls.driver = Driver(cls.desktop, cls.program, _temp_home(cls.addClassCleanup))
            cls.addClassCleanup(cls.driver.stop)
            cls.session = cls.driver.start()

    def setUp(self):
        if not self.shared_program:
            self.driver = self.new_driver()
            self.session = self.driver.start()

    def new_driver(self, home=None):
        """A driver with a home of its own, unless given one; stopped after the test."""
        driver = Driver(self.desktop, self.program, home or _temp_home(self.addCleanup))
        self.addCleanup(driver.stop)
        return driver

    def x_window(self, pid=None):
        """The id of a program's window "main" on the display (of process `pid` if given)."""
        search = ["xdotool", "search"] + (["--pid", str(pid)] if pid is not None else []) + ["--name", "^Brenmar UI$"]

        def find():
            for window in (x_tool(self.desktop.env, *search) or "").split():
                if 'WM_WINDOW_ROLE(STRING) = "main"' in (x_tool(self.desktop.env, "xprop", "-id", window,
                                                                  "WM_WINDOW_ROLE") or ""):
                    return window
            return None

        return wait_until(find, "the window \"main\"")

    def x_mapped(self, window):
        """Whether a window is shown on the display ("IsViewable"); None once it is gone."""
        text = x_tool(self.desktop.env, "xwininfo", "-id", window)
        return None if text is None else "Map State: IsViewable" in text

    def x_states(self, window):
        """The window manager's _NET_WM_STATE atoms of a window."""
        text = x_tool(self.desktop.env, "xprop", "-id", window, "_NET_WM_STATE") or ""
        _, _, atoms = text.partition("=")
        return {atom.strip() for atom in atoms.split(",") if atom.strip()}
