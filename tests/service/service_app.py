"""The routes and the state of the test service.

Identity host: /oauth/authorize, /oauth/token (authorization code with a real PKCE
S256 check), /oauth/revoke. API host: /v1/me, /v1/addons, /v1/plan/<family>,
/v1/plan/files/<sha256>, the /v1/curseforge/ routes and the /v1/admin/ routes.

The control file (JSON, replaced whole by the tests, read again on every request)
changes answers and injects faults; see README.md.
"""

import base64
import hashlib
import io
import json
import os
import re
import secrets
import threading
import time
import zipfile

import signing
from update_routes import UpdateRoutes
from http_host import Reply, json_reply, pattern_bytes

URL_SAFE = re.compile(r"^[A-Za-z0-9_-]{43}$")
VERIFIER = re.compile(r"^[A-Za-z0-9._~-]{43,128}$")
FAMILIES = ("retail", "forever")
CHANNELS = ("stable", "beta")
FLAVOR_NAMES = {"retail": "Retail", "forever": "Forever"}
# Members of a rule that make it answer in place of the route.
REPLACING = ("status", "body", "bodyBase64", "json", "bodySize")


def new_url_safe_token():
    return signing.b64url_nopad(secrets.token_bytes(32))


def zip_of(files):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            z.writestr(name, data)
    return out.getvalue()


def own_addon_zip(folder, mark):
    toc = "## Interface: 110000\r\n## Title: %s\r\n%s\r\n%s.lua\r\n" % (folder, mark, folder)
    return zip_of([("%s/%s.toc" % (folder, folder), toc), ("%s/%s.lua" % (folder, folder), "-- %s\n" % folder)])


def default_accounts():
    return {
        "user": {"account": {"login": "tester", "displayName": "Test User"},
                 "access": {"channels": ["stable"], "creator": False}},
        "admin": {"account": {"login": "creator", "displayName": "Creator"},
                  "access": {"channels": ["stable", "beta"], "creator": True}},
    }


class App:
    def __init__(self, keys, tls, client_id, log_path, control_path):
        self.keys = keys
        self.tls = tls
        self.client_id = client_id
        self.log_path = log_path
        self.control_path = control_path
        self.lock = threading.RLock()
        self.seq = 0
        self.last_activity = time.monotonic()
        self.control_text = None
        self.control = {}
        self.rule_uses = {}
        self.tokens = {new_url_safe_token(): "user", new_url_safe_token(): "admin"}
        self.revoked = set()
        self.codes = {}
        self.files = {}
        self.builds = []
        for key, folder, mark, admin in (("brenmarui", "BrenmarUI", "## X-BrenmarUI-Install: 1", False),
                                         ("brenmarcreator", "BrenmarCreator", "## X-BrenmarCreator-Install: 1", True)):
            data = own_addon_zip(folder, mark)
            digest = signing.sha256_hex(data)
            self.files[digest] = data
            self.builds.append({"id": key, "packLua": [6], "build": 1, "minApp": "0.1.0", "admin": admin,
                                "file": {"size": len(data), "contentType": "application/zip", "sha256": digest}})
        sample = zip_of([("SampleAddon/SampleAddon.toc", "## Interface: 110000\r\n## Title: Sample\r\n"),
                         ("SampleAddon/Sample.lua", "-- sample\n")])
        self.curseforge_files = {(1001, 2001): sample}
        self.releases = {family: [] for family in FAMILIES}
        self.updates = UpdateRoutes()

    # --- bookkeeping -------------------------------------------------------------

    def touch(self):
        self.last_activity = time.monotonic()

    def now_ms(self):
        return int(time.time() * 1000) + int(self.current_control().get("clockOffsetMs", 0))

    def http_date(self, offset_ms):
        return signing.http_date(self.now_ms() + offset_ms)

    def token_for(self, account):
        for token, name in self.tokens.items():
            if name == account:
                return token
        return None

    def log_request(self, request):
        with self.lock:
            self.seq += 1
            line = json.dumps(request.log_entry(self.seq), ensure_ascii=False) + "\n"
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(line)

    def current_control(self):
        """The control file's object; read again when its text changed (counts of
        rules with "times" start again then)."""
        try:
            with open(self.control_path, "r", encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            text = ""
        with self.lock:
            if text != self.control_text:
                self.control_text = text
                self.rule_uses = {}
                try:
                    self.control = json.loads(text) if text.strip() else {}
                except ValueError:
                    self.control = {}
            return self.control

    def tls_context(self, host_name):
        control = self.current_control()
        cert = control.get("cert", "good")
        if isinstance(cert, dict):
            cert = cert.get(host_name, "good")
        if control.get("tlsVersion") == "1.0":
            return self.tls.legacy_context(cert)
        return self.tls.context(cert, control.get("offerHttp2", False))

    # --- control rules -----------------------------------------------------------

    def match_rule(self, request):
        control = self.current_control()
        with self.lock:
            for index, rule in enumerate(control.get("rules", [])):
                if rule.get("host", "any") not in ("any", request.host):
                    continue
                if "method" in rule and rule["method"] != request.method:
                    continue
                if "path" in rule and rule["path"] != request.path:
                    continue
                if "pathPrefix" in rule and not request.path.startswith(rule["pathPrefix"]):
                    continue
                if "target" in rule and rule["target"] != request.target:
                    continue
                if "times" in rule:
                    used = self.rule_uses.get(index, 0)
                    if used >= int(rule["times"]):
                        continue
                    self.rule_uses[index] = used + 1
                return rule
        return None

    @staticmethod
    def rule_replaces(rule):
        return any(k in rule for k in REPLACING)

    @staticmethod
    def rule_reply(rule):
        if "json" in rule:
            reply = json_reply(int(rule.get("status", 200)), rule["json"])
        elif "bodyBase64" in rule:
            reply = Reply(int(rule.get("status", 200)), base64.b64decode(rule["bodyBase64"]),
                          "application/octet-stream")
        elif "bodySize" in rule:
            reply = Reply(int(rule.get("status", 200)), pattern_bytes(int(rule["bodySize"])),
                          "application/octet-stream")
        else:
            reply = Reply(int(rule.get("status", 200)), rule.get("body", ""), "application/json")
        return reply

    # --- routing -----------------------------------------------------------------

    def route(self, request, rule):
        faults = dict(self.current_control().get("signing", {}))
        faults.update(rule.get("signing", {}))
        try:
            if request.host == "identity":
                return self.identity_route(request)
            return self.api_route(request, faults)
        except (ValueError, KeyError, TypeError) as e:
            return json_reply(400, {"error": "invalid_request", "detail": str(e)})

    def identity_route(self, request):
        if request.path == "/oauth/authorize" and request.method == "GET":
            return self.authorize(request)
        if request.path == "/oauth/token" and request.method == "POST":
            return self.token(request)
        if request.path == "/oauth/revoke" and request.method == "POST":
            return self.revoke(request)
        return json_reply(404, {"error": "not_found"})

    def api_route(self, request, faults):
        path = request.path
        if not path.startswith("/v1/"):
            return json_reply(404, {"error": "not_found"})
        # The program's updater sends no token.
        if self.updates.handles(path):
            return self.updates.route(request, self.current_control())
        account = self.bearer_account(request)
        if account is None:
            return json_reply(401, {"error": "unauthorized"}, [("WWW-Authenticate", "Bearer")])
        name, profile = account
        query = dict(request.query_pairs())
        parts = path.split("/")[2:]
        if request.method == "GET" and path == "/v1/me":
            return json_reply(200, profile)
        if request.method == "GET" and path == "/v1/addons":
            return self.addon_line(profile, query.get("channel"), faults)
        if request.method == "GET" and len(parts) == 3 and parts[:2] == ["plan", "files"]:
            data = self.files.get(parts[2])
            if data is None:
                return json_reply(404, {"error": "not_found"})
            return Reply(200, data, "application/zip")
        if request.method == "GET" and len(parts) == 2 and parts[0] == "plan":
            return self.plan(profile, parts[1], query.get("channel"), faults)
        if parts and parts[0] == "curseforge":
            return self.curseforge(request, parts[1:], query)
        if parts and parts[0] == "admin":
            if not profile.get("access", {}).get("creator"):
                return json_reply(403, {"error": "forbidden"})
            return self.admin(request, parts[1:], faults)
        return json_reply(404, {"error": "not_found"})

    def bearer_account(self, request):
        value = request.header("Authorization") or ""
        if not value.startswith("Bearer "):
            return None
        token = value[len("Bearer "):]
        with self.lock:
            name = self.tokens.get(token)
            if name is None or token in self.revoked:
                return None
        accounts = default_accounts()
        accounts.update(self.current_control().get("accounts", {}))
        return name, accounts.get(name, accounts["user"])

    # --- identity host -----------------------------------------------------------

    def authorize(self, request):
        q = dict(request.query_pairs())
        redirect = q.get("redirect_uri", "")
        if (q.get("response_type") != "code" or q.get("client_id") != self.client_id
                or q.get("code_challenge_method") != "S256" or not URL_SAFE.match(q.get("code_challenge", ""))
                or not q.get("state") or not re.match(r"^http://127\.0\.0\.1:[0-9]{1,5}/callback$", redirect)):
            return json_reply(400, {"error": "invalid_request"})
        control = self.current_control().get("authorize", {})
        state = q["state"]
        if control.get("error"):
            location = "%s?error=%s&error_description=refused&state=%s" % (redirect, control["error"], state)
        else:
            code = new_url_safe_token()
            with self.lock:
                self.codes[code] = {"challenge": q["code_challenge"], "redirect_uri": redirect,
                                    "account": control.get("account", "user"), "at": time.monotonic()}
            location = "%s?code=%s&state=%s" % (redirect, code, state)
        return json_reply(302, {"redirect": location}, [("Location", location)])

    def token(self, request):
        form = dict(request.form_pairs())
        if form.get("grant_type") != "authorization_code":
            return json_reply(400, {"error": "unsupported_grant_type"})
        if form.get("client_id") != self.client_id:
            return json_reply(401, {"error": "invalid_client"})
        with self.lock:
            grant = self.codes.pop(form.get("code", ""), None)
        verifier = form.get("code_verifier", "")
        if (grant is None or time.monotonic() - grant["at"] > 600 or form.get("redirect_uri") != grant["redirect_uri"]
                or not VERIFIER.match(verifier)
                or signing.b64url_nopad(hashlib.sha256(verifier.encode("ascii")).digest()) != grant["challenge"]):
            return json_reply(400, {"error": "invalid_grant"})
        token = new_url_safe_token()
        with self.lock:
            self.tokens[token] = grant["account"]
        return json_reply(200, {"access_token": token, "token_type": "Bearer", "expires_in": 3600},
                          [("Cache-Control", "no-store")])

    def revoke(self, request):
        form = dict(request.form_pairs())
        if form.get("client_id") != self.client_id:
            return json_reply(401, {"error": "invalid_client"})
        with self.lock:
            self.revoked.add(form.get("token", ""))
        return json_reply(200, {})

    # --- signed documents ----------------------------------------------------------

    def addon_line(self, profile, channel, faults):
        if channel not in CHANNELS:
            return json_reply(400, {"error": "invalid_channel"})
        if channel not in profile.get("access", {}).get("channels", []):
            return json_reply(403, {"error": "channel_not_allowed"})
        control = self.current_control().get("addonLine", {})
        release = int(control.get("release", 1))
        members = {"release": {"number": release}, "builds": control.get("builds", self.builds)}
        members.update(control.get("statement", {}))
        manifest, key_id, signature = signing.sign_statement(self.keys, signing.ADDONS_PURPOSE, members, faults)
        document = {"line": "addons", "channel": channel, "manifest": manifest, "release": release}
        self.attach_signatures(document, "addons", channel, release, manifest, key_id, signature, faults)
        document.update(control.get("document", {}))
        return json_reply(200, document)

    def plan(self, profile, family, channel, faults):
        if family not in FAMILIES:
            return json_reply(404, {"error": "unknown_flavor"})
        if channel not in CHANNELS:
            return json_reply(400, {"error": "invalid_channel"})
        if channel not in profile.get("access", {}).get("channels", []):
            return json_reply(403, {"error": "channel_not_allowed"})
        control = self.current_control().get("plans", {}).get("%s/%s" % (family, channel), {})
        release = int(control.get("release", 1))
        members = {
            "release": {"number": release, "publishedAt": "2025-01-01T00:00:00Z", "notes": None},
            "flavor": {"id": family, "name": FLAVOR_NAMES[family]},
            "variants": [{"id": "default", "label": "Default"}],
            "addons": [{"id": "sample", "name": "Sample", "required": True, "sort": 1, "dependsOn": [],
                        "delivery": "manual", "websiteUrl": "https://example.org/sample"}],
            "profiles": [],
            "layouts": [],
        }
        members.update(control.get("statement", {}))
        manifest, key_id, signature = signing.sign_statement(self.keys, signing.RELEASE_PURPOSE, members, faults)
        document = {"flavor": family, "channel": channel, "manifest": manifest, "release": release,
                    "sources": control.get("sources", [])}
        self.attach_signatures(document, family, channel, release, manifest, key_id, signature, faults)
        document.update(control.get("document", {}))
        return json_reply(200, document)

    def attach_signatures(self, document, flavor, channel, release, manifest, key_id, signature, faults):
        if not faults.get("omitAttestation"):
            document["attestation"] = signing.sign_attestation(self.keys, flavor, channel, release, manifest,
                                                               self.now_ms(), faults)
        if not faults.get("omitReleaseSignature"):
            document["releaseSignature"] = {"keyId": key_id, "signature": signature}

    # --- CurseForge ------------------------------------------------------------------

    def curseforge(self, request, parts, query):
        data = self.current_control().get("curseforge", {})
        method = request.method
        if method == "POST" and parts == ["fingerprints"]:
            form = dict(request.form_pairs())
            values = [v for v in form.get("values", "").split(",") if v != ""]
            if not all(v.isdigit() for v in values):
                return json_reply(400, {"error": "invalid_fingerprints"})
            known = data.get("fingerprints", {})
            return json_reply(200, {"matches": {v: known[v] for v in values if v in known}})
        if method == "GET" and len(parts) == 2 and parts[0] == "latest":
            projects = [p for p in query.get("projects", "").split(",") if p]
            latest = data.get("latest", {}).get(parts[1], self.default_latest())
            return json_reply(200, {"resolved": {p: latest[p] for p in projects if p in latest}})
        if method == "GET" and len(parts) == 3 and parts[0] == "files":
            key = "%s/%s" % (parts[1], parts[2])
            if key in data.get("files", {}):
                return Reply(200, base64.b64decode(data["files"][key]), "application/zip")
            blob = self.curseforge_files.get((int(parts[1]), int(parts[2])))
            if blob is None:
                return json_reply(404, {"error": "not_found"})
            return Reply(200, blob, "application/zip")
        if method == "GET" and parts == ["names"]:
            projects = [p for p in query.get("projects", "").split(",") if p]
            names = data.get("names", {"1001": "Sample"})
            return json_reply(200, {"names": {p: names[p] for p in projects if p in names}})
        if method == "GET" and len(parts) == 2 and parts[0] == "icons":
            icons = data.get("icons", {})
            if parts[1] not in icons:
                return json_reply(404, {"error": "not_found"})
            icon = icons[parts[1]]
            return Reply(200, base64.b64decode(icon["base64"]), icon.get("contentType", "image/png"))
        if method == "GET" and len(parts) == 2 and parts[0] == "link":
            links = data.get("links", {})
            if "project" in query:
                number = query["project"]
            else:
                number = data.get("slugs", {}).get(query.get("slug", ""))
            if number is None or (links and str(number) not in links):
                return json_reply(404, {"error": "link_not_found"})
            return json_reply(200, {"project": int(number)})
        return json_reply(404, {"error": "not_found"})

    def default_latest(self):
        blob = self.curseforge_files[(1001, 2001)]
        return {"1001": {"file": 2001, "size": len(blob), "version": "1.0.0",
                         "modules": [{"name": "SampleAddon", "fingerprint": 0}]}}

    # --- admin -----------------------------------------------------------------------

    def admin(self, request, parts, faults):
        method = request.method
        if len(parts) >= 2 and parts[0] == "releases" and parts[1] in FAMILIES and method == "GET":
            with self.lock:
                releases = list(self.releases[parts[1]])
            if len(parts) == 2:
                listed = [{"number": r["number"], "publishedAt": r["publishedAt"], "channels": r["channels"],
                           "beenOnStable": r["beenOnStable"]} for r in sorted(releases, key=lambda r: -r["number"])]
                return json_reply(200, {"releases": listed})
            if len(parts) == 3:
                for r in releases:
                    if str(r["number"]) == parts[2]:
                        return json_reply(200, {"manifest": r["manifest"], "keyId": r["keyId"],
                                                "signature": r["signature"]})
                return json_reply(404, {"error": "not_found"})
        if len(parts) == 3 and parts[0] == "channels" and parts[1] in FAMILIES and parts[2] == "stable" \
                and method == "PUT":
            number = json.loads(request.body.decode("utf-8"))["release"]
            with self.lock:
                found = [r for r in self.releases[parts[1]] if r["number"] == number]
                if not found or not found[0]["beenOnBeta"]:
                    return json_reply(409, {"error": "not_on_beta_yet"})
                for r in self.releases[parts[1]]:
                    if "stable" in r["channels"]:
                        r["channels"].remove("stable")
                found[0]["channels"].append("stable")
                found[0]["beenOnStable"] = True
            return json_reply(200, {})
        if len(parts) == 3 and parts[0] == "publish" and parts[1] in FAMILIES and parts[2] == "pack" \
                and method == "POST":
            body = json.loads(request.body.decode("utf-8"))
            number = body["number"]
            if not isinstance(number, int) or number < 1 or not isinstance(body.get("pack"), dict):
                return json_reply(400, {"error": "publish_refused"})
            family = parts[1]
            members = {"release": {"number": number, "publishedAt": signing.rfc3339(self.now_ms())},
                       "flavor": {"id": family}, "pack": body["pack"]}
            manifest, key_id, signature = signing.sign_statement(self.keys, signing.RELEASE_PURPOSE, members, faults)
            with self.lock:
                if any(r["number"] >= number for r in self.releases[family]):
                    return json_reply(409, {"error": "number_taken"})
                for r in self.releases[family]:
                    if "beta" in r["channels"]:
                        r["channels"].remove("beta")
                self.releases[family].append({"number": number, "publishedAt": signing.rfc3339(self.now_ms()),
                                              "channels": ["beta"], "beenOnStable": False, "beenOnBeta": True,
                                              "manifest": manifest, "keyId": key_id, "signature": signature})
            return json_reply(201, {"number": number})
        return json_reply(404, {"error": "not_found"})
