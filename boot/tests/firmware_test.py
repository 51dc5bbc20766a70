#!/usr/bin/env python3
"""efiexec on the stand-in against efiexec inside real firmware.

  firmware_test.py corpus --run EFIEXEC_RUN --work DIR
      Debian's EFI binaries on the stand-in: each loads (or is refused) as
      the table says, and the loaded image equals one placed and relocated
      here, independently of the module.
  firmware_test.py boot --run EFIEXEC_RUN --firmware RUNNER --apps DIR
                        --refusals TOOL --work DIR
      Runs every image on the stand-in and all of them in one firmware boot
      (plus a boot after each crash); keeps both outputs in DIR.
  firmware_test.py check apps|corpus|refusals|balance --work DIR
      Compares what the boot step kept.
  firmware_test.py cli --firmware RUNNER --apps DIR
      The runner's usage, file and time-limit errors, and its clean-up
      after signals.
  firmware_test.py runner --firmware RUNNER
      The runner's reading of a boot's serial text, without QEMU.
  firmware_test.py limits --firmware RUNNER --apps DIR
      Hanging, forging and large images in real firmware.
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

# Debian's EFI applications that are no boot loaders (package, file, what load gives).
CORPUS = [
    ("ipxe", "/usr/lib/ipxe/ipxe.efi", "loads"),
    ("ipxe", "/usr/lib/ipxe/snponly.efi", "loads"),
    ("memtest86+", "/boot/memtest86+x64.efi", "loads"),
    ("memtest86+", "/boot/memtest86+ia32.efi", "error=21 wrong machine type 332"),
    ("ipxe-qemu", "/usr/lib/ipxe/qemu/efi-virtio.rom", "error=21 not a PE-COFF file"),
]

APPS = ["efi_success", "efi_hello", "efi_mimic", "efi_reloc", "efi_exit_error",
        "efi_foreign_exit", "efi_child_exit", "efi_crash", "efi_reset"]

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def finish():
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


# PE/COFF, read here from the file and placed here, as the format defines it.
class Pe:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        oh = pe + 0x18
        self.magic = struct.unpack_from("<H", data, oh)[0]
        if self.magic == 0x20B:
            self.image_base = struct.unpack_from("<Q", data, oh + 0x18)[0]
            count_at, dirs = oh + 0x6C, oh + 0x70
        else:
            self.image_base = struct.unpack_from("<I", data, oh + 0x1C)[0]
            count_at, dirs = oh + 0x5C, oh + 0x60
        self.image_size, self.header_size = struct.unpack_from("<II", data, oh + 0x38)
        dir_count = struct.unpack_from("<I", data, count_at)[0]
        self.reloc = struct.unpack_from("<II", data, dirs + 5 * 8) if dir_count > 5 else (0, 0)
        table = dirs + 8 * dir_count
        nsections = struct.unpack_from("<H", data, pe + 6)[0]
        self.sections = [struct.unpack_from("<IIII", data, table + 40 * i + 8)
                         for i in range(nsections)]

    def place(self, base):
        image = bytearray(self.image_size)
        image[:self.header_size] = self.data[:self.header_size]
        for vsize, va, raw_size, raw in self.sections:
            image[va:va + vsize] = bytes(vsize)
            image[va:va + raw_size] = self.data[raw:raw + raw_size]
        del image[self.image_size:]
        relocate(image, self.reloc, base - self.image_base)
        return bytes(image)


def relocation_types():
    """type -> (name, width, shift), from the table the fuzz reference shares."""
    table = {}
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           "relocation_types.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                number, name, width, shift = line.split()
                table[int(number)] = (name, int(width), int(shift))
    return table


RELOCATION_TYPES = relocation_types()
WORD = {2: "<H", 4: "<I", 8: "<Q"}


def relocate(image, reloc, delta):
    """Applies the base relocations found in IMAGE itself for DELTA."""
    rva, size = reloc
    table = bytes(image[rva:rva + size])
    pos = 0
    while size and pos + 8 <= len(table):
        page, block = struct.unpack_from("<II", table, pos)
        if block < 8:
            break
        for at in range(pos + 8, min(pos + block, len(table)) - 1, 2):
            entry = struct.unpack_from("<H", table, at)[0]
            kind, target = entry >> 12, page + (entry & 0xFFF)
            _, width, shift = RELOCATION_TYPES[kind]
            if width:
                v = struct.unpack_from(WORD[width], image, target)[0]
                struct.pack_into(WORD[width], image, target,
                                 (v + (delta % 2**64 >> shift)) % 2**(8 * width))
        pos += block


def parse_block(lines):
    """The lines of one image: keyed lines, console text, crash."""
    r = {"console": [], "errors": [], "crashed": False}
    for line in lines:
        key, _, value = line.partition("=")
        if key in ("status", "base", "entry", "pages", "sha256", "exit", "balance") \
                and "=" in line and key not in r:
            r[key] = value
        elif key == "error" and "=" in line:
            r["errors"].append(line)
        elif line == "crashed":
            r["crashed"] = True
        elif "pages" in r and "exit" not in r:
            r["console"].append(line)
    return r


def run_standin(tool, image, dump, start):
    cmd = [tool, image, "--dump", dump] + (["--start"] if start else [])
    p = subprocess.run(cmd, capture_output=True, timeout=60)
    r = parse_block(p.stdout.decode("utf-8", "replace").splitlines())
    r["crashed"] = b"the application crashed" in p.stderr
    r["rc"] = p.returncode
    r["dump"] = dump if os.path.exists(dump) else None
    return r


def corpus(args):
    os.makedirs(args.work, exist_ok=True)
    for package, path, expect in CORPUS:
        if not os.path.isfile(path):
            fail(f"{path} is missing: install {package} (scripts/debian-packages.txt)")
            continue
        dump = os.path.join(args.work, os.path.basename(path) + ".dump")
        r = run_standin(args.run, path, dump, False)
        if expect != "loads":
            if r.get("status") == "0x0000000000000000" or r["errors"] != [expect]:
                fail(f"{path}: {r.get('status')} {r['errors']}, expected {expect}")
            continue
        if r.get("status") != "0x0000000000000000" or r["errors"]:
            fail(f"{path}: status {r.get('status')} {r['errors']}")
            continue
        with open(path, "rb") as f:
            pe = Pe(f.read())
        with open(dump, "rb") as f:
            loaded = f.read()
        base = int(r["base"], 16)
        if base % 0x1000 or int(r["pages"]) * 0x1000 < pe.image_size:
            fail(f"{path}: base {r['base']} with {r['pages']} pages")
        if loaded != pe.place(base):
            first = next(i for i, (a, b) in enumerate(zip(loaded, pe.place(base))) if a != b) \
                if len(loaded) == pe.image_size else None
            fail(f"{path}: the loaded image differs from the file placed at {r['base']}"
                 + (f" (first at RVA 0x{first:x})" if first is not None else
                    f" ({len(loaded)} bytes, SizeOfImage {pe.image_size})"))
        else:
            print(f"ok {path}: base {r['base']}, {len(pe.sections)} sections, "
                  f"relocation table {pe.reloc[1]} bytes")
    return finish()


def boot(args):
    os.makedirs(os.path.join(args.work, "refusals"), exist_ok=True)
    subprocess.run([args.refusals, os.path.join(args.work, "refusals")], check=True)
    refusals = sorted(os.path.join(args.work, "refusals", n)
                      for n in os.listdir(os.path.join(args.work, "refusals")))
    apps = [os.path.join(args.apps, a + ".efi") for a in APPS]
    debian = [path for _, path, _ in CORPUS if os.path.isfile(path)]
    kinds = {}
    for kind, images in (("apps", apps), ("corpus", debian), ("refusals", refusals)):
        for image in images:
            kinds[image] = kind
    standin = {}
    for image, kind in kinds.items():
        dump = os.path.join(args.work, os.path.basename(image) + ".standin")
        standin[image] = run_standin(args.run, image, dump, kind == "apps")

    cmd = [args.firmware, "--start"] + apps + ["--load"] + debian + refusals
    p = subprocess.run(cmd, capture_output=True, timeout=170)
    sys.stdout.write(p.stdout.decode("utf-8", "replace"))
    sys.stderr.write(p.stderr.decode("utf-8", "replace"))
    blocks, current = {}, None
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        # Only the names given start a block: an application may print "image=".
        if line.startswith("image=") and line[len("image="):] in kinds:
            current = line[len("image="):]
            blocks[current] = []
        elif current is not None:
            blocks[current].append(line)
    firmware = {image: parse_block(lines) for image, lines in blocks.items()}
    with open(os.path.join(args.work, "results.json"), "w") as f:
        json.dump({"kinds": kinds, "standin": standin, "firmware": firmware,
                   "rc": p.returncode, "stderr": p.stderr.decode("utf-8", "replace")}, f,
                  indent=1)
    if p.returncode not in (0, 1):
        fail(f"efiexec-firmware ended with status {p.returncode}")
    missing = [i for i in kinds if i not in firmware]
    if missing:
        fail(f"no firmware lines for {missing}")
    if p.returncode != 1:
        fail("efiexec-firmware must say 1: the crash, refusals and failing exits are among the images")
    return finish()


def same_sha256(image, s, f):
    """The file placed and relocated here at the firmware's base hashes as the
    firmware's loaded image."""
    with open(image, "rb") as i:
        pe = Pe(i.read())
    digest = hashlib.sha256(pe.place(int(f["base"], 16))).hexdigest()
    if digest != f.get("sha256"):
        fail(f"{image}: firmware sha256 {f.get('sha256')}, the file placed at "
             f"{f['base']} hashes {digest}")


def check(args):
    with open(os.path.join(args.work, "results.json")) as f:
        results = json.load(f)
    checked = 0
    for image, kind in results["kinds"].items():
        if kind != args.kind and args.kind != "balance":
            continue
        s, f = results["standin"][image], results["firmware"].get(image)
        if f is None:
            fail(f"{image}: the firmware printed nothing for it")
            continue
        checked += 1
        if args.kind == "balance":
            if not f["crashed"] and f.get("balance") != "ok":
                fail(f"{image}: balance={f.get('balance')}")
            continue
        if s.get("status") != f.get("status") or s["errors"] != f["errors"]:
            fail(f"{image}: stand-in {s.get('status')} {s['errors']}, "
                 f"firmware {f.get('status')} {f['errors']}")
            continue
        if s.get("status") == "0x0000000000000000":
            same_sha256(image, s, f)
            if int(f["base"], 16) % 0x1000 or s["pages"] != f["pages"] \
                    and kind != "apps":
                fail(f"{image}: firmware base {f['base']}, pages {f['pages']} "
                     f"(stand-in {s['pages']})")
        if kind == "apps":
            if s["crashed"] != f["crashed"]:
                fail(f"{image}: crashed on the stand-in {s['crashed']}, "
                     f"on the firmware {f['crashed']}")
            elif (s["console"], s.get("exit")) != (f["console"], f.get("exit")):
                fail(f"{image}: stand-in console {s['console']} exit {s.get('exit')}, "
                     f"firmware console {f['console']} exit {f.get('exit')}")
    if checked == 0:
        fail(f"no {args.kind} images in the results")
    return finish()


def small_pe(image_size):
    """A PE32+ application whose one section (code that returns 0, then
    zeros) fills IMAGE_SIZE bytes of image from a file of 1 KiB."""
    head = bytearray(0x400)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x40)
    head[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", head, 0x44, 0x8664, 1, 0, 0, 0, 0xF0, 0x22)
    oh = 0x58
    struct.pack_into("<HBBIIIII", head, oh, 0x20B, 0, 0, 0x200, 0, 0, 0x1000, 0x1000)
    struct.pack_into("<QII", head, oh + 0x18, 0x140000000, 0x1000, 0x200)
    struct.pack_into("<II", head, oh + 0x38, image_size, 0x200)
    struct.pack_into("<H", head, oh + 0x44, 10)
    struct.pack_into("<I", head, oh + 0x6C, 16)
    section = oh + 0xF0
    head[section:section + 8] = b".text\0\0\0"
    struct.pack_into("<IIII", head, section + 8, image_size - 0x1000, 0x1000, 0x200, 0x200)
    struct.pack_into("<I", head, section + 36, 0x60000020)
    head[0x200:0x203] = b"\x31\xc0\xc3"
    return bytes(head)


def processes_under(path):
    """The processes whose command line names PATH."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if os.fsencode(path) in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def cli(args):
    cases = [
        ([], 2, "usage:"),
        (["--frobnicate", "x.efi"], 2, "unknown option --frobnicate"),
        (["/nonexistent/x.efi"], 2, "cannot open /nonexistent/x.efi: no such file"),
        (["--timeout", "0", "x.efi"], 2, "--timeout takes a number of seconds"),
        (["--timeout", "1", args.firmware], 3, "did not reach the host within 1 s"),
    ]
    for argv, status, text in cases:
        p = subprocess.run([args.firmware] + argv, capture_output=True, timeout=60)
        err = p.stderr.decode("utf-8", "replace")
        if p.returncode != status or text not in err:
            fail(f"efiexec-firmware {' '.join(argv)}: status {p.returncode}, {err!r}; "
                 f"expected {status} and {text!r}")
    # A signal while the firmware runs: the runner ends with 128 + its number and
    # leaves neither QEMU nor its temporary files behind.
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT):
        tmp = tempfile.mkdtemp(prefix="efiexec-firmware-test.")
        p = subprocess.Popen([args.firmware, args.firmware], env=dict(os.environ, TMPDIR=tmp),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(1.5)
        p.send_signal(sig)
        try:
            p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        left = processes_under(tmp)
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        if p.returncode != 128 + sig or left or os.listdir(tmp):
            fail(f"{sig.name}: status {p.returncode}, processes {left}, "
                 f"left in TMPDIR {os.listdir(tmp)}")
        shutil.rmtree(tmp)
    # A runner killed outright takes QEMU with it (its folder stays: no
    # handler sees SIGKILL), also while an image hangs.
    tmp = tempfile.mkdtemp(prefix="efiexec-firmware-test.")
    p = subprocess.Popen([args.firmware, "--start", os.path.join(args.apps, "efi_hang.efi")],
                         env=dict(os.environ, TMPDIR=tmp),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    started = processes_under(tmp)
    p.kill()
    p.wait()
    for _ in range(50):
        left = processes_under(tmp)
        if not left:
            break
        time.sleep(0.1)
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    if not started or left:
        fail(f"SIGKILL: QEMU {started} while it ran, {left} left behind")
    shutil.rmtree(tmp)
    # Early and repeated signals: whenever one comes, nothing is left.
    # SIGINT too, which Python itself answers with a traceback until the
    # runner holds it (from its first line; only the interpreter's own few
    # milliseconds of start-up come before that).
    term, intr = signal.SIGTERM, signal.SIGINT
    for delay, twice, sig in [(d, False, term) for d in (0, 0.01, 0.025, 0.035, 0.05, 0.08, 0.2)] \
            + [(d, True, term) for d in (0.01, 0.03, 0.045, 0.1, 0.3, 0.6)] \
            + [(d, False, intr) for d in (0.02, 0.025, 0.03, 0.045)]:
        tmp = tempfile.mkdtemp(prefix="efiexec-firmware-test.")
        p = subprocess.Popen([args.firmware, args.firmware], env=dict(os.environ, TMPDIR=tmp),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(delay)
        p.send_signal(sig)
        if twice:
            time.sleep(0.002)
            p.send_signal(sig)
        try:
            p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        left = processes_under(tmp)
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        err = p.stderr.read().decode("utf-8", "replace")
        # Before the runner's handlers are in place (while Python starts) the
        # signal ends it at once, with nothing made yet.
        if p.returncode not in (128 + sig, -sig) or left \
                or os.listdir(tmp) or "Traceback" in err:
            fail(f"{sig.name} after {delay} s{' twice' if twice else ''}: status {p.returncode}, "
                 f"processes {left}, left in TMPDIR {os.listdir(tmp)}, {err!r}")
        shutil.rmtree(tmp)
    # A hang-up the caller ignores (nohup) does not end the run.
    tmp = tempfile.mkdtemp(prefix="efiexec-firmware-test.")
    p = subprocess.Popen([args.firmware, args.firmware], env=dict(os.environ, TMPDIR=tmp),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    for delay in (0.05, 1.5):
        time.sleep(delay)
        p.send_signal(signal.SIGHUP)
    try:
        out, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
    if p.returncode in (128 + signal.SIGHUP, -signal.SIGHUP) or b"\nbalance=" not in out \
            or os.listdir(tmp):
        fail(f"SIGHUP ignored by the caller: status {p.returncode}, {out!r}, {err!r}")
    shutil.rmtree(tmp)
    # Output to a pipe nobody reads any more: the runner ends quietly, as a
    # writer to a closed pipe does, and leaves nothing behind.
    tmp = tempfile.mkdtemp(prefix="efiexec-firmware-test.")
    read, write = os.pipe()
    os.close(read)
    p = subprocess.Popen([args.firmware, args.firmware], env=dict(os.environ, TMPDIR=tmp),
                         stdout=write, stderr=subprocess.PIPE)
    os.close(write)
    try:
        err = p.communicate(timeout=60)[1].decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        p.kill()
        err = p.communicate()[1].decode("utf-8", "replace")
    if p.returncode != 128 + signal.SIGPIPE or err or os.listdir(tmp) \
            or processes_under(tmp):
        fail(f"closed output: status {p.returncode}, {err!r}, left in TMPDIR {os.listdir(tmp)}")
    shutil.rmtree(tmp)
    # No standard output at all: a message, status 2, nothing started.
    tmp = tempfile.mkdtemp(prefix="efiexec-firmware-test.")
    p = subprocess.run([args.firmware, args.firmware], env=dict(os.environ, TMPDIR=tmp),
                       stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1), timeout=60)
    err = p.stderr.decode("utf-8", "replace")
    if p.returncode != 2 or "standard output is closed" not in err or "Traceback" in err \
            or os.listdir(tmp):
        fail(f"closed standard output: status {p.returncode}, {err!r}")
    shutil.rmtree(tmp)
    # A temporary folder with no room for the drive: a message and status 2
    # (a folder of its own in a mount namespace of its own, so nothing of
    # the machine's changes).
    if os.geteuid() == 0 and shutil.which("unshare"):
        tmp = tempfile.mkdtemp(prefix="efiexec-firmware-test.")
        script = ('mount --make-rprivate / && mount -t tmpfs -o size=8k tmpfs "$1" && '
                  'TMPDIR="$1" "$2" "$2"; status=$?; ls -A "$1"; exit $status')
        p = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", tmp, args.firmware],
                           capture_output=True, timeout=60)
        err = p.stderr.decode("utf-8", "replace")
        if p.returncode != 2 or "cannot make the drive" not in err or "Traceback" in err \
                or p.stdout:
            fail(f"full temporary folder: status {p.returncode}, {err!r}, left {p.stdout!r}")
        shutil.rmtree(tmp)
    p = subprocess.run([args.firmware, "--help"], capture_output=True, timeout=10)
    if p.returncode != 0 or b"Exit status" not in p.stdout:
        fail(f"--help: status {p.returncode}")
    return finish()


def blocks_of(text, names):
    """The runner's lines of each image named, in order."""
    blocks, current = {}, None
    for line in text.splitlines():
        if line.startswith("image=") and line[len("image="):] in names:
            current = line[len("image="):]
            blocks.setdefault(current, []).append([])
        elif current is not None:
            blocks[current][-1].append(line)
    return blocks


def limits(args):
    """Images the firmware must survive and images it must not trust: a hang
    is that image's timeout and the machine boots again for the rest; what
    an application writes past the host (through the firmware's console or
    the serial port) is its text and never a result; an image of 500 MiB
    loads; a file over the host's 512 MiB limit is its file error."""
    work = tempfile.mkdtemp(prefix="efiexec-firmware-limits.")
    try:
        hang = os.path.join(args.apps, "efi_hang.efi")
        forge = os.path.join(args.apps, "efi_forge.efi")
        big = os.path.join(work, "big.efi")
        with open(big, "wb") as f:
            f.write(small_pe(500 * 1024 * 1024))
        cmd = [args.firmware, "--timeout", "20", "--start", hang, forge]
        p = subprocess.run(cmd, capture_output=True, timeout=170)
        out = p.stdout.decode("utf-8", "replace")
        err = p.stderr.decode("utf-8", "replace")
        sys.stdout.write(out)
        sys.stderr.write(err)
        blocks = blocks_of(out, [hang, forge])
        if p.returncode != 1 or "Traceback" in err:
            fail(f"hang, forge: status {p.returncode}, expected 1: {err!r}")
        for image, last, what in ((hang, "timeout", "a timeout"),
                                  (forge, "balance=ok", "its own block")):
            got = blocks.get(image, [])
            if len(got) != 1 or not got[0] or got[0][-1] != last:
                fail(f"{image}: expected one block ending in {last!r} ({what}), got {got}")
        forged = blocks.get(forge, [[]])[0]
        exits = [line for line in forged if line.startswith("exit=")]
        if not exits or exits[-1] != "exit=0x8000000000000001":
            fail(f"{forge}: the host's exit line is not the last: {forged}")
        if "image=zz" not in forged:
            fail(f"{forge}: its serial text is not shown as its own: {forged}")

        # Images that all load, run and balance: status 0.
        success = os.path.join(args.apps, "efi_success.efi")
        p = subprocess.run([args.firmware, "--start", big, success], capture_output=True,
                           timeout=170)
        out = p.stdout.decode("utf-8", "replace")
        blocks = blocks_of(out, [big, success])
        if p.returncode != 0:
            fail(f"500 MiB image and efi_success: status {p.returncode}, expected 0: {out!r} "
                 f"{p.stderr.decode('utf-8', 'replace')!r}")
        for image in (big, success):
            got = blocks.get(image, [])
            if len(got) != 1 or "status=0x0000000000000000" not in got[0] \
                    or got[0][-2:] != ["exit=0x0000000000000000", "balance=ok"]:
                fail(f"{image}: expected one block that loads, runs and balances, got {got}")

        # Pages the application keeps are its failure, although it returns 0.
        leak = os.path.join(args.apps, "efi_leak.efi")
        p = subprocess.run([args.firmware, "--start", leak], capture_output=True, timeout=170)
        got = blocks_of(p.stdout.decode("utf-8", "replace"), [leak]).get(leak, [[]])[0]
        if p.returncode != 1 or "exit=0x0000000000000000" not in got \
                or "balance=LoaderData" not in " ".join(got):
            fail(f"{leak}: status {p.returncode}, expected 1 for its balance: {got}")

        over = os.path.join(work, "over.efi")
        with open(over, "wb") as f:
            f.write(small_pe(0x2000))
            f.truncate(512 * 1024 * 1024 + 1)
        p = subprocess.run([args.firmware, over], capture_output=True, timeout=170)
        out = p.stdout.decode("utf-8", "replace")
        if p.returncode != 2 or "file-error=0.efi has no size or is larger than 536870912 bytes" \
                not in out:
            fail(f"image over 512 MiB: status {p.returncode}, expected 2: {out!r} "
                 f"{p.stderr.decode('utf-8', 'replace')!r}")
    finally:
        shutil.rmtree(work)
    return finish()


class FakeQemu:
    """A QEMU that has written TEXT to its serial port and ended."""

    def __init__(self, text):
        self.stdout = tempfile.TemporaryFile()
        self.stdout.write(text)
        self.stdout.seek(0)
        self.returncode = None

    def wait(self):
        self.returncode = 0
        return 0


def runner(args):
    """The runner's reading of a boot, fed a transcript: only lines with the
    run's token are the host's, anything else is the running image's text,
    and every image named needs exactly one complete block."""
    import importlib.machinery
    import io
    firmware = importlib.machinery.SourceFileLoader("efiexec_firmware",
                                                    args.firmware).load_module()
    names = ["a.efi", "b.efi", "c.efi"]
    images = [(i, (n, True)) for i, n in enumerate(names)]
    out = io.BytesIO()
    ended = {}
    boot = firmware.Boot(images, {"timeout": 30.0}, names, out, ended)
    t = boot.token
    lines = [
        "BdsDxe: starting Boot0001",          # the firmware, before the host
        f"{t} efiexec-host: ready",
        f"{t} image=0.efi",
        f"{t} status=0x0000000000000000",
        "exit=0x0000000000000000",            # the application, past the host
        "efiexec-host: done",
        f"abc{t} exit=0x8000000000000001",    # its text, then the host's line
        f"{t} balance=ok",
        f"{t} end",
        f"{t} image=zz",                      # no image of this run
        f"{t} image=1.efi",
        f"{t} status=0x0000000000000000",
        f"{t} image=0.efi",                   # a second block for a.efi
        f"{t} end",
        f"{t} efiexec-host: done",
        f"{t} image=2.efi",                   # after the end: ignored
    ]
    text = "".join(line + "\r\n" for line in lines).encode()
    qemu = FakeQemu(text)
    try:
        result = boot.watch(qemu, None)
    except Exception as e:  # the runner must read any text without a traceback
        fail(f"the runner failed on the transcript: {e!r}")
        return finish()
    finally:
        qemu.stdout.close()
    shown = out.getvalue().decode()
    expected = ["image=a.efi", "status=0x0000000000000000", "exit=0x0000000000000000",
                "efiexec-host: done", "abc", "exit=0x8000000000000001", "balance=ok"]
    if result is not None or shown.splitlines()[:len(expected)] != expected:
        fail(f"watch gave {result}, printed {shown!r}")
    if not boot.failed or not boot.file_error:
        fail(f"failed {boot.failed}, file error {boot.file_error}: the exit status and "
             f"the unknown image line must count")
    messages = list(firmware.incomplete(names, ended))
    if messages != ["more than one result for a.efi", "no complete result for b.efi",
                    "no complete result for c.efi"]:
        fail(f"incomplete blocks: {messages} ({ended})")

    # Text without end of line (8 MiB of it) goes out in pieces the runner
    # can hold, and the host's line right after it is still the host's.
    out = io.BytesIO()
    ended = {}
    boot = firmware.Boot(images[:1], {"timeout": 30.0}, names, out, ended)
    t = boot.token
    flood = 8 * 1024 * 1024
    text = (f"{t} efiexec-host: ready\r\n{t} image=0.efi\r\n{t} status=0x0000000000000000\r\n"
            + "x" * flood + f"{t} exit=0x0000000000000000\r\n{t} balance=ok\r\n{t} end\r\n"
            f"{t} efiexec-host: done\r\n").encode()
    qemu = FakeQemu(text)
    try:
        result = boot.watch(qemu, None)
        shown = out.getvalue().split(b"\n")
        pieces = [line for line in shown if line.startswith(b"x")]
        if result is not None or ended != {0: "end"} or boot.failed \
                or b"".join(pieces) != b"x" * flood \
                or max(map(len, pieces)) > 1024 * 1024 \
                or shown[-3:] != [b"exit=0x0000000000000000", b"balance=ok", b""]:
            fail(f"text without end of line: {result}, {ended}, {len(pieces)} pieces, "
                 f"{shown[-3:]}")
    except Exception as e:
        fail(f"text without end of line: {e!r}")
    finally:
        qemu.stdout.close()

    # No folder for the drive: a message, not a traceback.
    boot = firmware.Boot(images[:1], {"timeout": 30.0, "debug": False, "bench": False},
                         names, io.BytesIO(), {})
    saved = tempfile.tempdir
    tempfile.tempdir = "/nonexistent/efiexec-firmware-test"
    try:
        boot.run()
        fail("a run without a temporary folder went on")
    except firmware.Failure as e:
        if e.status != 2 or "temporary folder" not in str(e):
            fail(f"no temporary folder: status {e.status}, {e}")
    except Exception as e:
        fail(f"no temporary folder: {e!r}")
    finally:
        tempfile.tempdir = saved

    # Memory for an image whose headers lie far into its file.
    work = tempfile.mkdtemp(prefix="efiexec-firmware-runner.")
    try:
        far = os.path.join(work, "far.efi")
        head = bytearray(0x2100)
        head[0:2] = b"MZ"
        struct.pack_into("<I", head, 0x3C, 0x2000)
        head[0x2000:0x2004] = b"PE\0\0"
        struct.pack_into("<I", head, 0x2000 + 0x18 + 0x38, 1536 * 1024 * 1024)
        with open(far, "wb") as f:
            f.write(head)
        mib = firmware.memory_mib([(0, (far, True))], {"bench": False})
        if mib < firmware.MEMORY_BASE_MIB + 1536 * 5 // 4:
            fail(f"an image of 1.5 GiB with its headers at 0x2000 gets {mib} MiB")
    finally:
        shutil.rmtree(work)

    # The drive holds each image as it is, whatever its name: mtools would
    # take "-n.efi" for options and "a:x.efi" for a drive letter.
    work = tempfile.mkdtemp(prefix="efiexec-firmware-runner.")
    here = os.getcwd()
    try:
        os.chdir(work)
        named = ["-n.efi", "a:x.efi", "plain.efi"]
        for i, name in enumerate(named):
            with open(name, "wb") as f:
                f.write(bytes([i]) * (1000 + i))
        drive = firmware.make_drive(work, [(i, (n, False)) for i, n in enumerate(named)],
                                    {"debug": False, "bench": False}, "0" * 32)
        part = f"{drive}@@{firmware.PARTITION_START * 512}"
        for i, name in enumerate(named):
            back = os.path.join(work, f"back{i}")
            subprocess.run([firmware.MCOPY, "-i", part, f"::/efiexec/{i}.efi", back],
                           check=True, capture_output=True)
            with open(back, "rb") as f, open(name, "rb") as g:
                if f.read() != g.read():
                    fail(f"{name}: the drive holds other bytes")
        # A tool that cannot be started is the drive's failure, not a traceback.
        tool = os.path.join(work, "mkfs.fat")
        with open(tool, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(tool, 0o644)
        firmware.MKFS = tool
        try:
            firmware.make_drive(work, [(0, ("plain.efi", False))],
                                {"debug": False, "bench": False}, "0" * 32)
            fail("a mkfs.fat that cannot run made a drive")
        except firmware.Failure as e:
            if e.status != 2 or "cannot make the drive" not in str(e):
                fail(f"a mkfs.fat that cannot run: status {e.status}, {e}")
        except Exception as e:
            fail(f"a mkfs.fat that cannot run: {e!r}")
    except Exception as e:
        fail(f"the drive: {e!r}")
    finally:
        os.chdir(here)
        shutil.rmtree(work)
    return finish()


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="command", required=True)
    c = sub.add_parser("corpus")
    c.add_argument("--run", required=True)
    c.add_argument("--work", required=True)
    b = sub.add_parser("boot")
    for opt in ("--run", "--firmware", "--apps", "--refusals", "--work"):
        b.add_argument(opt, required=True)
    k = sub.add_parser("check")
    k.add_argument("kind", choices=["apps", "corpus", "refusals", "balance"])
    k.add_argument("--work", required=True)
    l = sub.add_parser("cli")
    l.add_argument("--firmware", required=True)
    l.add_argument("--apps", required=True)
    r = sub.add_parser("runner")
    r.add_argument("--firmware", required=True)
    m = sub.add_parser("limits")
    m.add_argument("--firmware", required=True)
    m.add_argument("--apps", required=True)
    args = ap.parse_args()
    return {"corpus": corpus, "boot": boot, "check": check, "cli": cli,
            "limits": limits, "runner": runner}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
