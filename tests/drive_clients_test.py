#!/usr/bin/python3
"""The emulated drive (tools/cd-drive-emulator) as other programs see it:
rippers and libcdio's cd-read read the disc bit for bit through SG_IO, at the
drive's read offset and corrected for it, CDROMREADRAW and CDROMREADAUDIO
answer as the kernel does, mpv plays the disc, udev's monitor hears every
change of medium, and a program with SDL's default output on a machine
without sound runs to its end.

  drive_clients_test.py CASE DEMO_DIR CONSOLE DISC_EXPORT DRIVE_SHIM
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EMULATOR = os.path.join(SOURCE, "tools", "cd-drive-emulator")
SECTOR = 2352
SAMPLE = 4
TRACK1_SECTORS = 2880          # the demo disc's first track (tools/demo_disc.h)
TRACK2 = (2880, 2880 + 3915)   # LBAs of track 2, end exclusive


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


class Context:
    def __init__(self, demo, console, export, shim):
        self.demo, self.console, self.export, self.shim = demo, console, export, shim
        self.tmp = tempfile.mkdtemp(prefix="drive-clients-test.")
        with open(os.path.join(demo, "demo.bin"), "rb") as f:
            self.disc = f.read()

    def env(self, **extra):
        env = dict(os.environ, TOLVANE_DISC_EXPORT=self.export, TOLVANE_DRIVE_SHIM=self.shim)
        env.update(extra)
        return env

    def emulate(self, options, program, timeout=120, env=None, record=None):
        """Runs program on the emulated demo disc: (exit status, output, the request record)."""
        record = record or os.path.join(self.tmp, "record.jsonl")
        done = subprocess.run([EMULATOR, "--record", record, *options, os.path.join(self.demo, "demo.cue"), "--",
                               *program], env=env or self.env(), capture_output=True, text=True, timeout=timeout,
                              cwd=self.tmp)
        with open(record, encoding="utf-8") as f:
            return done.returncode, done.stdout + done.stderr, [json.loads(line) for line in f if line.strip()]

    def audio(self, first, end, offset=0):
        """The disc's audio of LBAs [first, end), as a drive `offset` samples late returns it."""
        lo, hi = first * SECTOR - offset * SAMPLE, end * SECTOR - offset * SAMPLE
        return (bytes(max(0, -lo)) + self.disc[max(0, lo):hi]).ljust(hi - lo, b"\0")


def wav_data(path):
    with open(path, "rb") as f:
        data = f.read()
    check(data[:4] == b"RIFF" and data[36:40] == b"data", f"{path} is not a plain WAV file")
    return data[44:]


def first_difference(a, b):
    if a == b:
        return None
    n = min(len(a), len(b))
    return next((i for i in range(0, n, SAMPLE) if a[i:i + SAMPLE] != b[i:i + SAMPLE]), n) // SAMPLE


# --- Rippers: the second track, bit for bit ---

# (drive's read offset, correction given to the ripper)
RIPS = [
    (0, 0),
    (30, 30),      # corrected: the disc itself
    (30, 0),       # not corrected: the audio 30 samples late
]


def rip(ctx, ripper, rows):
    for offset, correction in rows:
        out = os.path.join(ctx.tmp, f"{ripper}-{offset}-{correction}.wav")
        status, text, record = ctx.emulate(
            ["--read-offset", str(offset)],
            [ripper, "-d", "/dev/sr0", f"--sample-offset={correction}", "-w", "2", out])
        row = f"{ripper}, offset {offset}, corrected by {correction}"
        check(status == 0, f"{row}: ended with {status}:\n{text[-3000:]}")
        got = wav_data(out)
        # What a drive that late gives, corrected by the ripper's shift.
        want = ctx.audio(*TRACK2, offset - correction)
        at = first_difference(got, want)
        check(at is None, f"{row}: the rip differs from the disc at sample {at} ({len(got)} bytes, {len(want)} wanted)")
        check(any(r["op"] == "READ CD" and r["result"] == 0 for r in record), f"{row}: no READ CD answered")
        print(f"ok {row}")


def case_cd_paranoia(ctx):
    rip(ctx, "cd-paranoia", RIPS)


def case_cdparanoia(ctx):
    status, text, _ = ctx.emulate([], ["cdparanoia", "-d", "/dev/sr0", "-v", "-Q"])
    check(status == 0 and "sensed: TOLVANE EMULATED CD-ROM 1.0" in text and "Drive is MMC style" in text,
          f"the drive's vendor and model (INQUIRY) and its CD-DA commands (MODE SENSE) not seen:\n{text[-3000:]}")
    check(" 5." in text and "TOTAL   15753" in text, f"the table as cdparanoia reads it:\n{text[-2000:]}")
    rip(ctx, "cdparanoia", RIPS)


def case_cd_read(ctx):
    """libcdio's cd-read, in each of its access modes, across the first track's end."""
    first, count = TRACK1_SECTORS - 50, 100
    for mode in ("IOCTL", "READ_CD", "MMC_RDWR"):
        out = os.path.join(ctx.tmp, f"cd-read-{mode}.bin")
        status, text, _ = ctx.emulate([], ["cd-read", "-a", mode, "--mode=audio", f"--start={first}",
                                           f"--number={count}", f"--output-file={out}", "--no-header",
                                           "--no-hexdump", "-i", "/dev/sr0"])
        check(status == 0, f"cd-read -a {mode} ended with {status}:\n{text[-2000:]}")
        with open(out, "rb") as f:
            got = f.read()
        at = first_difference(got, ctx.audio(first, first + count))
        check(at is None, f"cd-read -a {mode}: differs from the disc at sample {at}")


# --- The kernel's own reads: CDROMREADRAW (one sector at an MSF), CDROMREADAUDIO ---

KERNEL_READER = r"""
import ctypes, errno, fcntl, os, struct, sys
CDROMREADRAW, CDROMREADAUDIO, CDROM_LBA, CDROM_MSF = 0x5314, 0x530E, 1, 2
fd = os.open("/dev/sr0", os.O_RDONLY | os.O_NONBLOCK)
out = open(sys.argv[1], "wb")
for word in sys.argv[2:]:
    how, lba, count = word.split(":")
    lba, count = int(lba), int(count)
    f = lba + 150
    msf = struct.pack("BBBx", f // 4500, f // 75 % 60, f % 75)
    if how == "raw":
        buf = bytearray(msf.ljust(2352, b"\0"))
        fcntl.ioctl(fd, CDROMREADRAW, buf)
        out.write(buf)
        continue
    data = bytearray(count * 2352)
    holder = (ctypes.c_char * len(data)).from_buffer(data)
    addr = struct.pack("<i", lba) if how == "lba" else msf
    arg = bytearray(addr + struct.pack("<B3xi4xQ", CDROM_LBA if how == "lba" else CDROM_MSF, count,
                                       ctypes.addressof(holder)))
    try:
        fcntl.ioctl(fd, CDROMREADAUDIO, arg)
        out.write(data)
    except OSError as e:
        print("refused", word, errno.errorcode[e.errno])
"""

# how:LBA:count; the last is one more than the kernel reads at once
KERNEL_READS = ["raw:0:1", "raw:1:1", f"raw:{TRACK1_SECTORS - 1}:1", f"raw:{TRACK1_SECTORS}:1", "raw:15752:1",
                "lba:0:75", f"msf:{TRACK1_SECTORS - 10}:20", "lba:15740:13", "lba:100:76"]


def case_kernel_reads(ctx):
    script = os.path.join(ctx.tmp, "kernel.py")
    with open(script, "w") as f:
        f.write(KERNEL_READER)
    for offset in (0, 13, -13):
        out = os.path.join(ctx.tmp, f"kernel-{offset}.bin")
        status, text, record = ctx.emulate(["--read-offset", str(offset)],
                                           [sys.executable, script, out, *KERNEL_READS])
        check(status == 0, f"the kernel's reads failed (offset {offset}):\n{text[-2000:]}")
        with open(out, "rb") as f:
            got = f.read()
        at = 0
        for word in KERNEL_READS[:-1]:
            how, lba, count = word.split(":")
            lba, count = int(lba), int(count)
            check(got[at:at + count * SECTOR] == ctx.audio(lba, lba + count, offset),
                  f"{word} at offset {offset} is not the disc's")
            at += count * SECTOR
        check(f"refused {KERNEL_READS[-1]} EINVAL" in text, f"{KERNEL_READS[-1]} was not refused:\n{text}")
        ops = [r["op"] for r in record]
        check(ops.count("read-raw") == 5 and ops.count("read-audio") == 4, f"requests: {ops}")


# --- mpv plays the disc ---

def case_mpv(ctx):
    seconds = 20
    status, text, record = ctx.emulate([], ["mpv", "--no-config", "--no-video", "--ao=null", "--ao-null-untimed",
                                            "--cdrom-device=/dev/sr0", f"--length={seconds}", "cdda://"])
    check(status == 0, f"mpv ended with {status}:\n{text[-3000:]}")
    check("AO: [null] 44100Hz stereo 2ch s16" in text, f"mpv opened no sound output for the disc:\n{text[-2000:]}")
    reads = [r for r in record if r["op"] == "READ CD"]
    check(reads and all(r["result"] == 0 for r in reads), f"mpv's reads failed: {[r for r in reads if r['result']][:3]}")
    covered, wanted = set(), seconds * 75
    for r in reads:
        covered.update(range(r["lba"], r["lba"] + r["count"]))
    missing = [lba for lba in range(wanted) if lba not in covered]
    check(not missing, f"sectors mpv never read in its first {seconds} s: {missing[:5]}...")


# --- udev's monitor ---

MONITOR = r"""
import ctypes, fcntl, os, select, sys, time
u = ctypes.CDLL("libudev.so.1")
for name, res, args in [
        ("udev_new", ctypes.c_void_p, []),
        ("udev_monitor_new_from_netlink", ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_char_p]),
        ("udev_monitor_filter_add_match_subsystem_devtype", ctypes.c_int,
         [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]),
        ("udev_monitor_enable_receiving", ctypes.c_int, [ctypes.c_void_p]),
        ("udev_monitor_get_fd", ctypes.c_int, [ctypes.c_void_p]),
        ("udev_monitor_receive_device", ctypes.c_void_p, [ctypes.c_void_p]),
        ("udev_device_get_action", ctypes.c_char_p, [ctypes.c_void_p]),
        ("udev_device_get_devnode", ctypes.c_char_p, [ctypes.c_void_p]),
        ("udev_device_get_property_value", ctypes.c_char_p, [ctypes.c_void_p, ctypes.c_char_p])]:
    getattr(u, name).restype, getattr(u, name).argtypes = res, args
mon = u.udev_monitor_new_from_netlink(u.udev_new(), b"udev")
u.udev_monitor_filter_add_match_subsystem_devtype(mon, b"block", b"disk")
assert u.udev_monitor_enable_receiving(mon) == 0
fd = u.udev_monitor_get_fd(mon)
drive = os.open("/dev/sr0", os.O_RDONLY | os.O_NONBLOCK)
start = time.monotonic()
ejected = False
while time.monotonic() < start + float(sys.argv[1]):
    if not ejected and time.monotonic() > start + float(sys.argv[2]):
        fcntl.ioctl(drive, 0x5309)   # CDROMEJECT
        ejected = True
    if select.select([fd], [], [], 0.1)[0]:
        dev = u.udev_monitor_receive_device(mon)
        if dev:
            get = lambda key: (u.udev_device_get_property_value(dev, key.encode()) or b"").decode()
            print(u.udev_device_get_action(dev).decode(), u.udev_device_get_devnode(dev).decode(),
                  get("DISK_MEDIA_CHANGE") or "-", get("ID_CDROM_MEDIA") or "-",
                  get("ID_CDROM_MEDIA_TRACK_COUNT_AUDIO") or "-", flush=True)
"""

# (fault, what the monitor hears: action, media changed, medium in, audio tracks)
UEVENTS = [
    (["--open-tray-at", "1"], ("change", "1", "-", "-")),
    (["--close-tray-at", "1.5"], ("change", "1", "1", "5")),
    (["--swap-at", "2:{demo}/mixed.cue"], ("change", "1", "1", "1")),
    (["--unplug-at", "2.5"], ("remove", "-", "-", "-")),
    (["--replug-at", "3"], ("add", "-", "1", "1")),
    ([], ("change", "1", "-", "-")),   # the program's own eject at 3.5 s
]


def case_uevents(ctx):
    script = os.path.join(ctx.tmp, "monitor.py")
    with open(script, "w") as f:
        f.write(MONITOR)
    options = [o.format(demo=ctx.demo) for fault, _ in UEVENTS for o in fault]
    status, text, record = ctx.emulate(options, [sys.executable, script, "4.5", "3.5"])
    check(status == 0, f"the monitor ended with {status}:\n{text[-2000:]}")
    heard = [tuple(line.split()) for line in text.splitlines() if line.startswith(("change ", "add ", "remove "))]
    wanted = [(action, "/dev/sr0", *rest) for _, (action, *rest) in UEVENTS]
    check(heard == wanted, "udev's monitor heard:\n  " + "\n  ".join(map(" ".join, heard)) +
          "\nwanted:\n  " + "\n  ".join(map(" ".join, wanted)))
    sent = [r for r in record if r["op"] == "uevent"]
    check(len(sent) == len(UEVENTS) and all(r["listeners"] == 1 for r in sent), f"the record's events: {sent}")


# --- SDL's default output with no sound card ---

def case_default_sound_output(ctx):
    """ALSA probing for a card opens many missing nodes; under umockdev each
    failed open used to stay filed until the program aborted."""
    status, text, _ = ctx.emulate([], [sys.executable, "-c", (
        "import os\n"
        "for i in range(200):\n"
        "    try: os.close(os.open('/dev/snd/controlC%d' % i, os.O_RDONLY))\n"
        "    except FileNotFoundError: pass\n"
        "os.close(os.open('/dev/sr0', os.O_RDONLY | os.O_NONBLOCK))\n"
        "print('still here')\n")])
    check(status == 0 and "still here" in text, f"200 failed opens ended the program ({status}):\n{text[-2000:]}")

    env = ctx.env()
    env.pop("SDL_AUDIODRIVER", None)
    # ALSA keeps its configuration for the life of the process.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
    console = subprocess.Popen([EMULATOR, os.path.join(ctx.demo, "demo.cue"), "--", ctx.console, "--device",
                                "/dev/sr0"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)

    def send(command):
        console.stdin.write(command + "\n")
        console.stdin.flush()
        return console.stdout.readline().rstrip("\n")
    try:
        replies = [send("open cdaudio"), send("play cdaudio from 1")]
        deadline = time.monotonic() + 10
        while send("status cdaudio mode") != "0\tplaying" and time.monotonic() < deadline:
            time.sleep(0.1)
        replies += [send("status cdaudio mode"), send("stop cdaudio")]
        console.stdin.close()
        status = console.wait(timeout=30)
    finally:
        if console.poll() is None:
            console.kill()
    check(status == 0, f"the console with SDL's default output ended with {status}:\n{console.stderr.read()}")
    check(replies == ["0\t", "0\t", "0\tplaying", "0\t"], f"the console's replies: {replies}")


# --- The programs it needs, found in the build without being named ---

def case_finds_build(ctx):
    env = {k: v for k, v in ctx.env().items() if k not in ("TOLVANE_DISC_EXPORT", "TOLVANE_DRIVE_SHIM")}
    done = subprocess.run([EMULATOR, os.path.join(ctx.demo, "demo.cue"), "--", ctx.console, "--device", "/dev/sr0",
                           "open cdaudio", "status cdaudio number of tracks"],
                          env=env, capture_output=True, text=True, timeout=60, cwd="/")
    check(done.returncode == 0 and done.stdout.split("\n")[:2] == ["0\t", "0\t5"],
          f"the emulator without its programs named ({done.returncode}):\n{done.stdout}{done.stderr}")


CASES = {
    "cd_paranoia": case_cd_paranoia,
    "cdparanoia": case_cdparanoia,
    "cd_read": case_cd_read,
    "kernel_reads": case_kernel_reads,
    "mpv": case_mpv,
    "uevents": case_uevents,
    "default_sound_output": case_default_sound_output,
    "finds_build": case_finds_build,
}


def main():
    name = sys.argv[1]
    ctx = Context(*(os.path.abspath(a) for a in sys.argv[2:6]))
    try:
        CASES[name](ctx)
    except Failed as e:
        print(f"FAIL {name}: {e}\n(files kept in {ctx.tmp})")
        return 1
    shutil.rmtree(ctx.tmp, ignore_errors=True)
    print(f"ok {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
