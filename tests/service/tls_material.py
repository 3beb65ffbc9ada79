"""The test CA and the server certificates, made when the service starts.

"good" is signed by the test CA for 127.0.0.1 and localhost; the others are the
certificate faults a client must refuse: "untrusted" (signed by a CA the client does
not know), "wrong_host" (the test CA, but for another name), "expired". Each also comes
in a form that offers HTTP/2 first in the TLS handshake.
"""

import datetime
import ipaddress
import os
import ssl

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

CERT_KINDS = ("good", "untrusted", "wrong_host", "expired")


def _name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def _make_ca(common_name, now):
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder()
            .subject_name(_name(common_name))
            .issuer_name(_name(common_name))
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                         crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
            .sign(key, hashes.SHA256()))
    return key, cert


def _make_leaf(ca_key, ca_cert, names, ips, not_before, not_after):
    key = ec.generate_private_key(ec.SECP256R1())
    alt = [x509.DNSName(n) for n in names] + [x509.IPAddress(ipaddress.ip_address(i)) for i in ips]
    cert = (x509.CertificateBuilder()
            .subject_name(_name(names[0] if names else ips[0]))
            .issuer_name(ca_cert.subject)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(not_before)
            .not_valid_after(not_after)
            .add_extension(x509.SubjectAlternativeName(alt), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
            .sign(ca_key, hashes.SHA256()))
    return key, cert


def _write_pem(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)


def _cert_pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def _key_pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


class TlsMaterial:
    """Writes the CA bundle and the server chains into `folder`; keeps one server
    context per certificate kind."""

    def __init__(self, folder):
        now = datetime.datetime.now(datetime.timezone.utc)
        ca_key, ca_cert = _make_ca("Brenmar Test CA", now)
        other_key, other_cert = _make_ca("Unknown Test CA", now)
        self.ca_file = os.path.join(folder, "test-ca.pem")
        _write_pem(self.ca_file, _cert_pem(ca_cert))
        ok_from = now - datetime.timedelta(days=1)
        ok_until = now + datetime.timedelta(days=7)
        leaves = {
            "good": _make_leaf(ca_key, ca_cert, ["localhost"], ["127.0.0.1"], ok_from, ok_until),
            "untrusted": _make_leaf(other_key, other_cert, ["localhost"], ["127.0.0.1"], ok_from, ok_until),
            "wrong_host": _make_leaf(ca_key, ca_cert, ["wrong.example"], ["10.255.255.1"], ok_from, ok_until),
            "expired": _make_leaf(ca_key, ca_cert, ["localhost"], ["127.0.0.1"],
                                  now - datetime.timedelta(days=10), now - datetime.timedelta(days=2)),
        }
        self.contexts = {}
        self.legacy_contexts = {}
        for kind, (key, cert) in leaves.items():
            cert_path = os.path.join(folder, "server-%s.pem" % kind)
            key_path = os.path.join(folder, "server-%s.key" % kind)
            _write_pem(cert_path, _cert_pem(cert))
            _write_pem(key_path, _key_pem(key))
            for offer_http2 in (False, True):
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.load_cert_chain(cert_path, key_path)
                if offer_http2:
                    # The server prefers h2, which this service cannot speak: a client
                    # that accepts it fails its exchange.
                    ctx.set_alpn_protocols(["h2", "http/1.1"])
                self.contexts[(kind, offer_http2)] = ctx
            # A server of the past that speaks only TLS 1.0; a client must refuse it.
            legacy = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            legacy.load_cert_chain(cert_path, key_path)
            legacy.set_ciphers("DEFAULT:@SECLEVEL=0")
            legacy.minimum_version = ssl.TLSVersion.TLSv1
            legacy.maximum_version = ssl.TLSVersion.TLSv1
            self.legacy_contexts[kind] = legacy

    def legacy_context(self, kind):
        return self.legacy_contexts.get(kind, self.legacy_contexts["good"])

    def context(self, kind, offer_http2=False):
        return self.contexts.get((kind, bool(offer_http2)), self.contexts[("good", bool(offer_http2))])
