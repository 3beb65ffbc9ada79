"""The program's self-update routes of the API host.

GET /v1/app/linux/latest.json answers the release document, or 204 when nothing is
offered; GET /v1/app/linux/files/<name> answers the program file it points to. Both
need no token. The program file is signed in the updater's format, minisign over
Ed25519, by a key made at start; its public key text (base64 of the two-line minisign
public key) goes into the ready file as "updatePublicKey".

The control file's "appUpdate" object sets the offer (absent: 204):
  "version"        the announced version
  "programPath"    a file whose bytes are the program (else "programBase64", else a
                   generated text)
  "platform"       the release document's platform key (default "linux-x86_64")
  "signedVersion"  the version named by the signature (default: the announced one;
                   null: none)
  "stranger"       signed by a key the program does not know, under the right key id
  "wrongKeyId"     the signature names another key id
  "tamper"         the file served differs from the file signed
  "legacy"         the file itself is signed instead of its BLAKE2b-512 hash
  "badBase64"      the signature text is not base64
  "document"       members merged into the release document
Download faults come from the ordinary rules (status, declaredLength, bodySize,
chunked, truncateAfter) matched on the file's path.
"""

import base64
import hashlib
import os

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519

from http_host import Reply, json_reply

DOCUMENT_PATH = "/v1/app/linux/latest.json"
FILES_PREFIX = "/v1/app/linux/files/"


def _b64(data):
    return base64.b64encode(data).decode("ascii")


class MinisignKey:
    def __init__(self):
        self.private = ed25519.Ed25519PrivateKey.generate()
        self.public = self.private.public_key().public_bytes(serialization.Encoding.Raw,
                                                             serialization.PublicFormat.Raw)
        self.key_id = os.urandom(8)

    def public_key_text(self):
        key_id_hex = self.key_id[::-1].hex().upper()
        text = "untrusted comment: minisign public key: %s\n%s\n" % (key_id_hex, _b64(b"Ed" + self.key_id + self.public))
        return _b64(text.encode("ascii"))

    def sign(self, data, version, key_id=None, prehashed=True):
        algorithm = b"ED" if prehashed else b"Ed"
        message = hashlib.blake2b(data, digest_size=64).digest() if prehashed else data
        signature = self.private.sign(message)
        comment = "timestamp:%d\tfile:brenmar-ui" % 1700000000
        if version is not None:
            comment += "\tversion:%s" % version
        global_signature = self.private.sign(signature + comment.encode("utf-8"))
        text = "untrusted comment: signature from minisign secret key\n%s\ntrusted comment: %s\n%s\n" % (
            _b64(algorithm + (key_id or self.key_id) + signature), comment, _b64(global_signature))
        return _b64(text.encode("utf-8"))


class UpdateRoutes:
    def __init__(self):
        self.key = MinisignKey()
        self.stranger = MinisignKey()

    def handles(self, path):
        return path == DOCUMENT_PATH or path.startswith(FILES_PREFIX)

    @staticmethod
    def _program(offer):
        if "programPath" in offer:
            with open(offer["programPath"], "rb") as f:
                return f.read()
        if "programBase64" in offer:
            return base64.b64decode(offer["programBase64"])
        return ("brenmar-ui %s\n" % offer["version"]).encode("utf-8")

    def route(self, request, control):
        offer = control.get("appUpdate")
        if request.method != "GET":
            return json_reply(405, {"error": "method_not_allowed"})
        if not offer or "version" not in offer:
            if request.path == DOCUMENT_PATH:
                return Reply(204, b"", None)
            return json_reply(404, {"error": "not_found"})
        version = offer["version"]
        program = self._program(offer)
        name = "brenmar-ui-%s" % version
        if request.path.startswith(FILES_PREFIX):
            if request.path[len(FILES_PREFIX):] != name:
                return json_reply(404, {"error": "not_found"})
            if offer.get("tamper"):
                program = program + b"\0"
            return Reply(200, program, "application/octet-stream")
        key = self.key
        key_id = None
        if offer.get("stranger"):
            key, key_id = self.stranger, self.key.key_id
        if offer.get("wrongKeyId"):
            key_id = bytes(b ^ 0xFF for b in self.key.key_id)
        signature = key.sign(program, offer.get("signedVersion", version), key_id, not offer.get("legacy"))
        if offer.get("badBase64"):
            signature = "*" + signature
        host = request.header("Host") or "127.0.0.1"
        document = {"version": version, "notes": "Test release", "pub_date": "2026-01-01T00:00:00Z",
                    "platforms": {offer.get("platform", "linux-x86_64"): {
                        "url": "https://%s%s%s" % (host, FILES_PREFIX, name), "signature": signature}}}
        document.update(offer.get("document", {}))
        return json_reply(200, document)
