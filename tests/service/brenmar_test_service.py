#!/usr/bin/python3
"""The local test service: the identity host and the API host of the maker's service,
over HTTPS on two 127.0.0.1 ports chosen by the kernel.

At start it makes, inside the state folder: a test CA and the server certificates,
the Ed25519 signing keys (the public trust-key table goes into the ready file), the
request log and the control file's place. When both hosts listen it writes the ready
file (JSON, replaced whole) and prints its path on one line of standard output.

It stops by itself after --idle-timeout seconds without a connection, when its parent
process goes away, or on SIGTERM/SIGINT.

Usage: brenmar_test_service.py --state-dir DIR [--ready-file PATH] [--idle-timeout S]
                               [--environment NAME] [--client-id ID]
"""

import argparse
import json
import os
import signal
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import signing  # noqa: E402
import tls_material  # noqa: E402
from http_host import HttpsHost  # noqa: E402
from service_app import App  # noqa: E402


def write_whole(path, text):
    folder = os.path.dirname(path) or "."
    fd, temp = tempfile.mkstemp(prefix=".ready-", dir=folder)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.rename(temp, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--ready-file")
    parser.add_argument("--idle-timeout", type=float, default=120.0)
    parser.add_argument("--environment", default="production")
    parser.add_argument("--client-id", default="brenmar-ui")
    args = parser.parse_args()

    state = os.path.abspath(args.state_dir)
    os.makedirs(state, exist_ok=True)
    ready_path = os.path.abspath(args.ready_file or os.path.join(state, "ready.json"))
    log_path = os.path.join(state, "requests.jsonl")
    control_path = os.path.join(state, "control.json")
    open(log_path, "w").close()

    keys = signing.Keys(args.environment)
    tls = tls_material.TlsMaterial(state)
    app = App(keys, tls, args.client_id, log_path, control_path)
    hosts = {"identity": HttpsHost("identity", app), "api": HttpsHost("api", app)}
    for host in hosts.values():
        threading.Thread(target=host.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()

    identity_port = hosts["identity"].port
    api_port = hosts["api"].port
    ready = {
        "pid": os.getpid(),
        "stateDir": state,
        "identityPort": identity_port,
        "apiPort": api_port,
        "identityBase": "https://127.0.0.1:%d" % identity_port,
        "apiBase": "https://127.0.0.1:%d" % api_port,
        "clientId": args.client_id,
        "environment": args.environment,
        "caFile": tls.ca_file,
        "requestLog": log_path,
        "controlFile": control_path,
        "trustKeys": keys.trust_table(),
        "releaseKeyId": keys.release.key_id,
        "releasePublicKey": signing.b64(keys.release.public_bytes),
        "attestationKeyId": keys.attestation.key_id,
        "attestationPublicKey": signing.b64(keys.attestation.public_bytes),
        "tokens": {"user": app.token_for("user"), "admin": app.token_for("admin")},
        "builds": app.builds,
        "updatePublicKey": app.updates.key.public_key_text(),
        "updateEndpoint": "https://127.0.0.1:%d/v1/app/linux/latest.json" % api_port,
    }
    write_whole(ready_path, json.dumps(ready, indent=1))

    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    signal.signal(signal.SIGINT, lambda *_: stopping.set())
    print(ready_path, flush=True)

    parent = os.getppid()
    while not stopping.wait(0.2):
        if time.monotonic() - app.last_activity > args.idle_timeout or os.getppid() != parent:
            break
    for host in hosts.values():
        host.shutdown()
        host.server_close()
    # Handler threads may still sleep in a slow answer; they are daemons.
    os._exit(0)


if __name__ == "__main__":
    main()
