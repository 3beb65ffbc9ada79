"""Test signing keys, canonical JSON and the signed statements of the service.

Written apart from the program's code: the forms follow the service's documents as
the program reads them, so that a mistake shared by both sides cannot hide.

A statement is a JSON text with "purpose", "environment", "keyId" and "schema"
members, signed with Ed25519 over its exact bytes. A channel attestation is a
canonical JSON statement, signed with an attestation key, that binds a release
(number and SHA-256 of its manifest text) to a flavor and a channel for at most five
minutes.
"""

import base64
import datetime
import hashlib
import json

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519

RELEASE_PURPOSE = "brenmar-ui/release/v1"
ADDONS_PURPOSE = "brenmar-ui/addons/v1"
ATTESTATION_PURPOSE = "brenmar-ui/channel-attestation/v1"


def _utf16_key(text):
    return text.encode("utf-16-be")


def canonical_json(value):
    """RFC 8785 text of a value made of dicts, lists, str, int, bool and None."""
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, int):
        if abs(value) > 2**53 - 1:
            raise ValueError("integer out of the exact range")
        return str(value)
    if isinstance(value, float):
        if value.is_integer() and abs(value) <= 2**53 - 1:
            return str(int(value))
        return json.dumps(value)
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, (list, tuple)):
        return "[" + ",".join(canonical_json(v) for v in value) + "]"
    if isinstance(value, dict):
        keys = sorted(value.keys(), key=_utf16_key)
        return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + canonical_json(value[k]) for k in keys) + "}"
    raise TypeError("not a JSON value: %r" % (value,))


def b64(data):
    return base64.b64encode(data).decode("ascii")


def b64url_nopad(data):
    return base64.urlsafe_b64encode(data).decode("ascii").rstrip("=")


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


def rfc3339(ms):
    """"YYYY-MM-DDTHH:MM:SSZ", with ".mmm" before the "Z" when there are milliseconds."""
    t = datetime.datetime.fromtimestamp(ms // 1000, tz=datetime.timezone.utc)
    if ms % 1000:
        return t.strftime("%Y-%m-%dT%H:%M:%S") + ".%03dZ" % (ms % 1000)
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


def http_date(ms):
    t = datetime.datetime.fromtimestamp(ms // 1000, tz=datetime.timezone.utc)
    return t.strftime("%a, %d %b %Y %H:%M:%S GMT")


class SigningKey:
    """An Ed25519 key of one list ("release" or "attestation") of one environment."""

    def __init__(self, list_name, environment, status="active"):
        self.private = ed25519.Ed25519PrivateKey.generate()
        self.public_bytes = self.private.public_key().public_bytes(
            serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        self.list_name = list_name
        self.environment = environment
        self.status = status
        self.key_id = "%s-%s-%s" % (list_name, environment, hashlib.sha256(self.public_bytes).hexdigest()[:12])

    def sign(self, data):
        return self.private.sign(data)

    def table_entry(self):
        return {"keyId": self.key_id, "publicKey": b64(self.public_bytes), "since": "2025-01-01",
                "status": self.status}


class Keys:
    """The service's signing keys and the trust-key table the program must carry."""

    def __init__(self, environment):
        self.environment = environment
        self.release = SigningKey("release", environment)
        self.attestation = SigningKey("attestation", environment)
        # Known to nobody: a key the program's table does not list.
        self.stranger = SigningKey("release", environment)
        self.stranger_attestation = SigningKey("attestation", environment)

    def trust_table(self):
        return canonical_json({self.environment: {
            "attestation": [self.attestation.table_entry()],
            "release": [self.release.table_entry()]}})


def _flip(signature):
    return bytes([signature[0] ^ 0x01]) + signature[1:]


def sign_statement(keys, purpose, members, faults):
    """The statement text, its key id and its signature text.

    Faults (all optional): "environment", "schema", "purpose", "keyId" (the member),
    "signingKey": "stranger", "badReleaseSignature", "tamperManifest", "releaseKeyId"
    (the key id given beside the signature), "statementLayout": "pretty".
    """
    key = keys.stranger if faults.get("signingKey") == "stranger" else keys.release
    statement = {"purpose": faults.get("purpose", purpose),
                 "environment": faults.get("environment", keys.environment),
                 "keyId": faults.get("keyId", keys.release.key_id),
                 "schema": faults.get("schema", 1)}
    statement.update(members)
    if faults.get("statementLayout") == "pretty":
        text = json.dumps(statement, indent=2, ensure_ascii=False)
    else:
        text = canonical_json(statement)
    signature = key.sign(text.encode("utf-8"))
    if faults.get("badReleaseSignature"):
        signature = _flip(signature)
    if faults.get("tamperManifest"):
        text = text + " "
    return text, faults.get("releaseKeyId", keys.release.key_id), b64(signature)


def sign_attestation(keys, flavor, channel, release, manifest_text, now_ms, faults):
    """A channel attestation object {"statement", "keyId", "signature"}.

    Faults: "attestationFlavor", "attestationChannel", "attestationRelease",
    "attestationSha256", "attestationOffsetMs", "attestationWindowMs",
    "attestationEnvironment", "attestationKeyIdMember", "attestationSigningKey":
    "stranger", "badAttestationSignature", "attestationKeyId", "nonCanonicalAttestation".
    """
    issued = (now_ms + int(faults.get("attestationOffsetMs", 0))) // 1000 * 1000
    expires = issued + int(faults.get("attestationWindowMs", 300_000))
    key = keys.stranger_attestation if faults.get("attestationSigningKey") == "stranger" else keys.attestation
    body = {"purpose": ATTESTATION_PURPOSE,
            "environment": faults.get("attestationEnvironment", keys.environment),
            "keyId": faults.get("attestationKeyIdMember", keys.attestation.key_id),
            "issuedAt": rfc3339(issued),
            "expiresAt": rfc3339(expires),
            "flavor": faults.get("attestationFlavor", flavor),
            "channel": faults.get("attestationChannel", channel),
            "release": faults.get("attestationRelease", release),
            "releaseSha256": faults.get("attestationSha256", sha256_hex(manifest_text.encode("utf-8")))}
    text = canonical_json(body)
    if faults.get("nonCanonicalAttestation"):
        text = text.replace(":", ": ", 1)
    signature = key.sign(text.encode("utf-8"))
    if faults.get("badAttestationSignature"):
        signature = _flip(signature)
    return {"statement": text, "keyId": faults.get("attestationKeyId", keys.attestation.key_id),
            "signature": b64(signature)}
