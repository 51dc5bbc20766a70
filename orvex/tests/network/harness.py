"""Set-up shared by the identity and backup tests. They run inside scripts/sandbox (their own
network namespace with loopback only and a throwaway root): there the deployment host of the
identity service is made to resolve to 127.0.0.1 and a test CA made here with openssl is put
into the system's CA store, so the production orvex binary is tested as built, with
certificate verification on. Nothing here may run on the host itself.

Configuration comes from the environment that CTest sets: ORVEX (the binary), ID_BASE_URL,
BACKUP_BASE_URL.
"""

import os
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse

ORVEX = os.environ.get("ORVEX", "")
ID_BASE_URL = os.environ.get("ID_BASE_URL", "https://id.vantre.example/v2/")
BACKUP_BASE_URL = os.environ.get("BACKUP_BASE_URL", "http://localhost:8000/")

ID_URL = urllib.parse.urlsplit(ID_BASE_URL)
ID_HOST = ID_URL.hostname
ID_PORT = ID_URL.port or 443
ID_PATH = ID_URL.path
BACKUP_PORT = urllib.parse.urlsplit(BACKUP_BASE_URL).port

ESC = "\x1b"
BOLD, UNDERLINE, RESET = ESC + "[1m", ESC + "[4m", ESC + "[0m"
RED, GREEN, YELLOW, BLUE, CYAN = ESC + "[31m", ESC + "[32m", ESC + "[33m", ESC + "[34m", ESC + "[36m"
DEFAULT_FG = ESC + "[39m"

CA_DIR = "/usr/local/share/ca-certificates"

SHORT_LIMITS_ORVEX = os.environ.get("ORVEX_SHORT_LIMITS", "")  # the test build: short time limits
TEST_STALL_LIMIT = int(os.environ.get("TEST_STALL_LIMIT", "3"))
TEST_CONNECT_TIMEOUT = int(os.environ.get("TEST_CONNECT_TIMEOUT", "2"))
TEST_REQUEST_DEADLINE = int(os.environ.get("TEST_REQUEST_DEADLINE", "8"))


def escaped(text):
    """Service text as orvex shows it: C0 and C1 controls and DEL escaped, the rest unchanged."""
    names = {"\n": "\\n", "\r": "\\r", "\t": "\\t", "\0": "\\0"}
    out = []
    for ch in text:
        code = ord(ch)
        if ch in names:
            out.append(names[ch])
        elif code < 0x20 or 0x7F <= code <= 0x9F:
            out.append("\\u{%x}" % code)
        else:
            out.append(ch)
    return "".join(out)


_work = None
_pki = {}


def _run(*argv, **kw):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def _make_ca(directory, name):
    key, cert = os.path.join(directory, name + ".key"), os.path.join(directory, name + ".crt")
    _run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
         "-days", "2", "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, cert


def _make_server_cert(directory, name, ca_key, ca_cert, host):
    key, csr, cert = (os.path.join(directory, name + ext) for ext in (".key", ".csr", ".crt"))
    ext = os.path.join(directory, name + ".ext")
    with open(ext, "w") as f:
        f.write(f"subjectAltName=DNS:{host}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + host)
    _run("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
         "-out", cert, "-days", "2", "-extfile", ext)
    return cert, key


def set_up_machine():
    """Once per test process: test CA into the sandbox's CA store, deployment host to
    loopback, and a second CA that is not trusted (for the verification test)."""
    global _work
    if _work is not None:
        return
    if os.environ.get("VANTRE_SANDBOX") != "1":
        raise unittest.SkipTest("these tests change /etc/hosts and the CA store: run them inside scripts/sandbox")
    if not ORVEX or not os.access(ORVEX, os.X_OK):
        raise RuntimeError("ORVEX must name the orvex binary")
    _work = tempfile.mkdtemp(prefix="orvex-identity-")
    ca_key, ca_cert = _make_ca(_work, "vantre-test-ca")
    _pki["trusted"] = _make_server_cert(_work, "id-server", ca_key, ca_cert, ID_HOST)
    _pki["ca"] = ca_key, ca_cert
    rogue_key, rogue_cert = _make_ca(_work, "rogue-ca")
    _pki["untrusted"] = _make_server_cert(_work, "rogue-server", rogue_key, rogue_cert, ID_HOST)
    shutil.copy(ca_cert, os.path.join(CA_DIR, "vantre-test-ca.crt"))
    _run("update-ca-certificates")
    with open("/etc/hosts", "a") as hosts:
        hosts.write(f"\n127.0.0.1 {ID_HOST}\n")


def orvex_for_any_user():
    """A copy of the binary that any user id can run, wherever the build tree lies."""
    directory = os.path.join(_work, "bin")
    if not os.path.isdir(directory):
        os.mkdir(directory)
        os.chmod(_work, 0o755)
        os.chmod(directory, 0o755)
        shutil.copy(ORVEX, os.path.join(directory, "orvex"))
        # The network commands may live in a module that the program loads from beside itself.
        for name in os.listdir(os.path.dirname(ORVEX)):
            if name.endswith(".so"):
                shutil.copy(os.path.join(os.path.dirname(ORVEX), name), directory)
    return os.path.join(directory, "orvex")


def server_tls(which="trusted"):
    from fake_services import tls_context

    cert, key = _pki[which]
    return tls_context(cert, key)


def server_tls_named(common_name):
    """A certificate of the trusted CA whose only name is the subject's `common_name` (no
    subject alternative name): the client refuses it and names that subject in its error."""
    from fake_services import tls_context

    ca_key, ca_cert = _pki["ca"]
    directory = tempfile.mkdtemp(prefix="named-", dir=_work)
    key, csr, cert = (os.path.join(directory, "server" + ext) for ext in (".key", ".csr", ".crt"))
    _run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-utf8",
         "-subj", "/CN=" + common_name)
    _run("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
         "-out", cert, "-days", "2")
    return tls_context(cert, key)


class Result:
    def __init__(self, completed):
        self.status = completed.returncode
        self.out_bytes = completed.stdout
        self.err_bytes = completed.stderr
        self.out = completed.stdout.decode("utf-8", "replace")
        self.err = completed.stderr.decode("utf-8", "replace")

    def __repr__(self):
        return f"<status {self.status} out {self.out!r} err {self.err!r}>"


class OrvexCase(unittest.TestCase):
    """A test with a fresh home directory of its own."""

    @classmethod
    def setUpClass(cls):
        set_up_machine()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="home-", dir=_work)
        self.addCleanup(shutil.rmtree, self.home, True)

    @property
    def credentials_path(self):
        return os.path.join(self.home, ".config", "vantre-id", "credentials.yml")

    def write_credentials(self, text):
        os.makedirs(os.path.dirname(self.credentials_path), exist_ok=True)
        mode = "wb" if isinstance(text, bytes) else "w"
        with open(self.credentials_path, mode) as f:
            f.write(text)

    def orvex(self, *args, cwd=None, env=None, timeout=60, binary=None, prefix=(), **kw):
        """Runs orvex (or `binary`) with `args`, started through `prefix` (such as prlimit)."""
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home}
        if env is not None:
            environment.update(env)
        environment = {k: v for k, v in environment.items() if v is not None}
        completed = subprocess.run([*prefix, binary or ORVEX, *args], cwd=cwd or self.home, env=environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=timeout, **kw)
        return Result(completed)
