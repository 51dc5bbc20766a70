#!/usr/bin/env python3
"""Benchmark of `orvex backup add`: uploads large files to a local backup service and
compares with `curl --data-binary @file` to the same service in the same run (the anchor).

Run inside the sandbox (its own loopback network and throwaway root), for instance:
    scripts/sandbox -- python3 bench/backup_add/bench.py build/orvex/orvex WORKDIR [ROUNDS]

orvex sends the file from disk piece by piece, so its memory does not grow with the file.
Prints the throughput of both, their ratio (goal: at least 0.9), and orvex's peak resident
memory for a 1 GiB and a 4 GiB file (goal: under 64 MiB each).

curl's command-line tool refuses --data-binary files of 1 GiB and more ("out of memory": it
caps what it reads into memory at 1 GiB), so the pair runs on a file of 1 GiB less 1 MiB;
orvex then also uploads files of exactly 1 GiB and 4 GiB, for its memory figures (their
rates are shown against curl's rate too). The files are made in WORKDIR (on disk, not in
the sandbox's memory-backed root) and removed at the end.

The service here is a bare sink (one thread, large reads, nothing kept) so that the clients,
not the server, set the pace.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import socket
import threading

MIB = 1 << 20


class Sink:
    """An HTTP/1.1 service on port 8000 that reads each request body and throws it away."""

    def __init__(self):
        self.sizes = []
        self.sock = socket.create_server(("::", 8000), family=socket.AF_INET6, dualstack_ipv6=True)
        self.thread = threading.Thread(target=self.serve, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def serve(self):
        buffer = bytearray(4 * MIB)
        view = memoryview(buffer)
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    head += chunk
                header, _, rest = head.partition(b"\r\n\r\n")
                length = 0
                for line in header.split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value)
                received = len(rest)
                while received < length:
                    n = conn.recv_into(view)
                    if n == 0:
                        break
                    received += n
                self.sizes.append(received)
                body = b"File uploaded successfully"
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                             b"Content-Length: %d\r\n\r\n%s" % (len(body), body))


def run_measured(argv, env):
    """Runs argv; returns (seconds, peak resident bytes, stdout)."""
    start = time.monotonic()
    child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = child.stdout.read()
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{argv[0]} failed ({child.returncode}): {err.decode(errors='replace')}")
    return seconds, usage.ru_maxrss * 1024, out


def main():
    if os.environ.get("VANTRE_SANDBOX") != "1":
        sys.exit("run this inside scripts/sandbox (it serves on port 8000 of its own loopback)")
    orvex = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build/orvex/orvex"
    parent = sys.argv[2] if len(sys.argv) > 2 else None
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    pair_size = 1023 * MIB
    gib = 1024 * MIB
    memory_goal = 64 * MIB

    work = tempfile.mkdtemp(prefix="bench-backup-add-", dir=parent)
    try:
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".config", "vantre-id"))
        with open(os.path.join(home, ".config", "vantre-id", "credentials.yml"), "w") as f:
            f.write("username: bench\ntoken: tok\n")
        block = os.urandom(MIB)

        def make_file(name, length):
            file = os.path.join(work, name)
            with open(file, "wb") as f:
                for _ in range(length // MIB):
                    f.write(block)
            return file

        path = make_file("payload.bin", pair_size)
        env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        url = "http://localhost:8000/upload/bench@tok?filename=payload.bin"
        commands = {
            "orvex": [orvex, "backup", "add", path],
            # Without "Expect: 100-continue", as orvex sends it: the sink never says "continue",
            # and curl would wait a second for it.
            "curl": ["curl", "-sS", "-o", "/dev/null", "-H", "Content-Type: multipart/form-data",
                     "-H", "Expect:", "--data-binary", "@" + path, url],
        }
        best = {name: (float("inf"), 0) for name in commands}
        whole = {}
        with Sink() as sink:
            for _ in range(rounds):
                for name, argv in commands.items():  # alternate, so both see the same conditions
                    seconds, rss, _ = run_measured(argv, env)
                    best[name] = (min(best[name][0], seconds), max(best[name][1], rss))
            assert sink.sizes == [pair_size] * (2 * rounds), "a body arrived incomplete"
            os.remove(path)
            for label, size in (("1 GiB", gib), ("4 GiB", 4 * gib)):
                file = make_file("payload-%d.bin" % (size // MIB), size)
                seconds_best, rss_peak = float("inf"), 0
                for _ in range(rounds):
                    seconds, rss, _ = run_measured([orvex, "backup", "add", file], env)
                    seconds_best, rss_peak = min(seconds_best, seconds), max(rss_peak, rss)
                    assert sink.sizes[-1] == size, "a body arrived incomplete"
                os.remove(file)
                whole[label] = (size, seconds_best, rss_peak)
        rate = {name: pair_size / MIB / best[name][0] for name in commands}
        ratio = rate["orvex"] / rate["curl"]
        print(f"file size            {pair_size / MIB:.0f} MiB, best of {rounds} rounds each")
        print(f"curl --data-binary   {best['curl'][0]:.3f} s  {rate['curl']:.0f} MiB/s  peak {best['curl'][1] / MIB:.0f} MiB")
        print(f"orvex backup add     {best['orvex'][0]:.3f} s  {rate['orvex']:.0f} MiB/s  peak {best['orvex'][1] / MIB:.0f} MiB")
        print(f"throughput ratio     {ratio:.3f} (orvex / curl; goal >= 0.9)  {'PASS' if ratio >= 0.9 else 'FAIL'}")
        for label, (size, seconds, rss) in whole.items():
            file_rate = size / MIB / seconds
            print(f"orvex, {label} file    {seconds:.3f} s  {file_rate:.0f} MiB/s (ratio to curl's rate "
                  f"{file_rate / rate['curl']:.3f})  peak {rss / MIB:.1f} MiB (goal < {memory_goal / MIB:.0f} MiB)  "
                  f"{'PASS' if rss < memory_goal else 'FAIL'}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
