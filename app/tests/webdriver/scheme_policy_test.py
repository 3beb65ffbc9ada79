"""The page comes from the program's own scheme, under its content policy, and stays there."""

import http.server
import os
import struct
import threading
import unittest

from driven_program import ProgramTestCase, WebDriverError, wait_until

START = "brenmar://app/index.html"


class ForeignServer:
    """An HTTP server of another origin that records every request it gets."""

    def __init__(self):
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(b"answered")

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}/"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("the screenshot is not a PNG")
    return struct.unpack(">II", data[16:24])


class SchemeAndPolicyTest(ProgramTestCase):
    shared_program = True

    def setUp(self):
        super().setUp()
        self.foreign = ForeignServer()
        self.addCleanup(self.foreign.close)
        self.session.open_page(START)

    def test_page_is_served_from_its_own_scheme_with_its_scripts_and_styles(self):
        url, origin, secure = self.session.execute("return [document.URL, location.origin, window.isSecureContext];")
        self.assertEqual((url, origin, secure), (START, "brenmar://app", True))
        self.assertEqual(self.session.url(), START)

        # The window buttons: drawn by the page's script, laid out by its style sheet.
        for button in ("#minimize", "#maximize", "#close"):
            with self.subTest(button=button):
                self.assertTrue(self.session.displayed(self.session.find(button)))
        self.assertEqual(self.session.execute(
            "return getComputedStyle(document.querySelector('.window-buttons')).display;"), "flex")
        # A module the page loads only when asked comes over the same scheme.
        licences = self.session.execute_async(
            "const done = arguments[0];"
            "import('./licences.js').then((m) => done(m.LICENCES.length), (e) => done(String(e)));")
        self.assertIsInstance(licences, int)
        self.assertGreater(licences, 0)

        shot = self.session.screenshot()
        width, height = self.session.execute(
            "return [innerWidth * devicePixelRatio, innerHeight * devicePixelRatio];")
        self.assertEqual(png_size(shot), (width, height))
        if self.out_folder:
            with open(os.path.join(self.out_folder, "page.png"), "wb") as f:
                f.write(shot)

    def test_content_policy_refuses_what_the_page_did_not_ship(self):
        # (what is tried, the directive that refuses it); `target` is the other origin.
        cases = [
            ("fetch(target).then(() => report(), () => report());", "connect-src"),
            ("const image = new Image(); image.onload = image.onerror = () => report();"
             "image.src = target + 'image.png';", "img-src"),
            ("const script = document.createElement('script'); script.onload = script.onerror = () => report();"
             "script.src = target + 'script.js'; document.head.append(script);", "script-src"),
            ("const script = document.createElement('script'); script.textContent = 'window.inlineRan = true;';"
             "document.head.append(script); report();", "script-src"),
        ]
        for attempt, directive in cases:
            with self.subTest(directive=directive, attempt=attempt[:40]):
                outcome = self.session.execute_async(
                    "const [target, done] = arguments;"
                    "const refused = [];"
                    "document.addEventListener('securitypolicyviolation', (e) => refused.push(e.violatedDirective));"
                    "const report = () => setTimeout(() => done({refused, inlineRan: window.inlineRan === true}), 0);"
                    + attempt, self.foreign.url)
                self.assertEqual(len(outcome["refused"]), 1, outcome)
                self.assertTrue(outcome["refused"][0].startswith(directive), outcome)
                self.assertFalse(outcome["inlineRan"])
        self.assertEqual(self.foreign.requests, [])

    def test_an_address_the_page_lacks_is_not_found(self):
        self.session.navigate("brenmar://app/no-such-page.html")
        self.assertEqual(self.session.execute("return [document.contentType, document.body.textContent];"),
                         ["text/plain", "Not found"])

    def test_navigation_to_another_origin_never_leaves_the_page(self):
        # The driver's own navigations are refused before they are requested: none loads.
        for address in (self.foreign.url, "brenmar://apple/index.html", "brenmar://app.evil/index.html"):
            with self.subTest(address=address):
                self.session.set_timeouts(page_load_ms=1000)
                with self.assertRaises(WebDriverError) as refused:
                    self.session.navigate(address)
                self.assertEqual(refused.exception.error, "timeout")
                # The driver reads the address once the navigation is settled, which on a
                # loaded machine may come after the short wait above.
                self.session.set_timeouts(page_load_ms=30000)
                self.assertEqual(self.session.url(), START)

        # The page's own attempts: a location change, then a new window.
        self.session.execute("location.href = arguments[0];", self.foreign.url + "moved")
        opened = self.session.execute("return window.open(arguments[0]) === null;", self.foreign.url + "opened")
        self.assertTrue(opened)
        self.assertEqual(len(self.session.window_handles()), 1)
        # A navigation the page may make goes through after them, so theirs were decided.
        self.session.navigate(START + "?after")
        self.assertEqual(self.session.url(), START + "?after")
        self.assertEqual(self.foreign.requests, [])

    def test_the_top_document_does_not_stay_a_blank_one(self):
        # A frame of the page's own making may be about:blank or about:srcdoc; the top
        # document may not: the window would show nothing and ask the program nothing
        # (no install of an update while it sits in the tray). It comes back as the page.
        attempts = [
            "location.href = 'about:blank';",
            "location.replace('about:srcdoc');",
            "window.open('about:blank', '_self');",
            "const link = document.createElement('a'); link.href = 'about:blank'; document.body.append(link);"
            "link.click();",
        ]
        for attempt in attempts:
            with self.subTest(attempt):
                self.session.open_page(START)
                self.session.execute("window.left = false;" + attempt)

                def page_again():
                    try:
                        return self.session.execute(
                            "return window.left === undefined && document.URL === arguments[0]"
                            "    && document.querySelector('#minimize svg') !== null;", START)
                    except WebDriverError:
                        return False  # between documents

                wait_until(page_again, "the page to come back")
                self.assertEqual(self.session.url(), START)
                self.assertIn("ok", self.session.invoke("app_info")["envelope"])

    def test_the_page_is_never_shown_in_a_frame(self):
        # Each framed copy would run the page's script again beside the real one. A
        # refused frame gets no load event, so the frame is watched for a while: a copy
        # let in draws the window buttons well within it.
        cases = [
            ("frame.src = 'brenmar://app/index.html';", "the page by its address"),
            ("frame.src = 'index.html?framed';", "the page by a relative address"),
            ("frame.src = 'brenmar://app/no-such-page.html';", "a document the page lacks"),
            ("frame.srcdoc = '<p>made</p>';"
             "frame.addEventListener('load', () => frame.contentWindow.location.replace('index.html'), {once: true});",
             "a frame of the page's own making, sent to the page"),
        ]
        for attempt, what in cases:
            with self.subTest(what):
                outcome = self.session.execute_async(
                    "const done = arguments[0];"
                    "const frame = document.createElement('iframe');"
                    "const seen = () => {"
                    "  const inside = frame.contentDocument;"
                    "  return {url: inside ? inside.URL : null, scripts: inside ? inside.scripts.length : 0,"
                    "          drawn: inside !== null && inside.querySelector('#minimize') !== null};"
                    "};"
                    "const started = Date.now();"
                    "const look = setInterval(() => {"
                    "  const now = seen();"
                    "  if (now.drawn || Date.now() - started > 5000) {"
                    "    clearInterval(look); frame.remove(); done(now);"
                    "  }"
                    "}, 100);" + attempt + "document.body.append(frame);")
                self.assertFalse(outcome["drawn"], outcome)
                self.assertEqual(outcome["scripts"], 0, outcome)
                self.assertFalse(str(outcome["url"]).startswith("brenmar://app"), outcome)
        # The page itself is untouched and still answered.
        self.assertEqual(self.session.url(), START)
        self.assertIn("ok", self.session.invoke("app_info")["envelope"])

    def test_page_may_use_the_clipboard(self):
        # The page copies its support details itself; the view lets it read back too.
        copied = self.session.execute_async(
            "const done = arguments[0];"
            "navigator.clipboard.writeText('Brenmar UI 1.0').then(() => navigator.clipboard.readText())"
            "    .then((text) => done(text), (e) => done(e.name));")
        self.assertEqual(copied, "Brenmar UI 1.0")

    def test_base_object_prototype_is_frozen(self):
        outcome = self.session.execute(
            "'use strict';"
            "let assigned;"
            "try { Object.prototype.polluted = 1; assigned = 'assigned'; } catch (e) { assigned = e.name; }"
            "return [Object.isFrozen(Object.prototype), assigned, ({}).polluted === undefined];")
        self.assertEqual(outcome, [True, "TypeError", True])


if __name__ == "__main__":
    unittest.main(verbosity=2)
