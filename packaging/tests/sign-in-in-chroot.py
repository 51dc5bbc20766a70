#!/usr/bin/env python3
"""Signs in with the installed orvex of a chroot against the identity tests' local service.

    sign-in-in-chroot.py ROOT IDENTITY_TESTS_DIR

Run it in a network namespace of its own (loopback only): the service listens there on the
identity service's port, the chroot's /etc/hosts sends the service's host name to loopback, and
a test CA goes into the chroot's CA store with the chroot's update-ca-certificates, so orvex
verifies the service's certificate as it would any other. Exit status 0 when the sign-in
succeeded and left the credentials file, 1 otherwise.
"""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile

root, identity_tests = sys.argv[1], sys.argv[2]
sys.path.insert(0, identity_tests)

from fake_services import IdentityService, success_answer, tls_context  # noqa: E402
from harness import ID_HOST, ID_PATH, ID_PORT, _make_ca, _make_server_cert  # noqa: E402


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


work = tempfile.mkdtemp(prefix="sign-in-")
atexit.register(shutil.rmtree, work, True)
ca_key, ca_cert = _make_ca(work, "vantre-test-ca")
cert, key = _make_server_cert(work, "id-server", ca_key, ca_cert, ID_HOST)
ca_dir = os.path.join(root, "usr/local/share/ca-certificates")
os.makedirs(ca_dir, exist_ok=True)
with open(ca_cert) as source, open(os.path.join(ca_dir, "vantre-test-ca.crt"), "w") as target:
    target.write(source.read())
subprocess.run(["chroot", root, "update-ca-certificates"], check=True, stdout=subprocess.DEVNULL)
with open(os.path.join(root, "etc/hosts"), "a") as hosts:
    hosts.write(f"\n127.0.0.1 {ID_HOST}\n")

home = "/root"
credentials = os.path.join(root, home.lstrip("/"), ".config/vantre-id/credentials.yml")
with IdentityService(ID_PORT, tls_context(cert, key), base_path=ID_PATH, polls=[success_answer()]):
    result = subprocess.run(["chroot", root, "env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home, "orvex", "login"],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
print(result.stdout, end="")
print(result.stderr, end="", file=sys.stderr)
if result.returncode != 0:
    fail(f"orvex login exited with status {result.returncode}")
if "Logged in as Alice Example (@alice)" not in result.stdout:
    fail("orvex login did not say who signed in")
try:
    with open(credentials) as f:
        saved = f.read()
except OSError as e:
    fail(f"no credentials file after the sign-in: {e.strerror}")
if saved != "username: alice\ntoken: tok-123\n":
    fail(f"the credentials file holds {saved!r}")
print("sign-in inside the chroot: ok")
