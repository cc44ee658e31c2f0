#!/usr/bin/python3
"""The real-drive path on an emulated drive (tools/cd-drive-emulator): libcdio's
Linux driver opens /dev/sr0, reads its table, CD-TEXT and audio, and meets the
drive's faults, through the device console and through the whole player.

  drive_emulator_test.py CASE DEMO_DIR CONSOLE PLAYER DISC_EXPORT DRIVE_SHIM HIDE_LIBRARY

The sound goes through SDL's disk driver and is compared byte for byte with
the disc; the emulator's request record shows what was asked of the drive.
"""

import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EMULATOR = os.path.join(SOURCE, "tools", "cd-drive-emulator")
SECTOR = 2352
BYTES_PER_SECOND = 44100 * 4
POLL_S = 2.0   # a change must show within the drive's poll and the next refresh


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def wait_for(what, condition, seconds=POLL_S):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failed(f"{what}: not within {seconds} s")
        time.sleep(0.05)


def records(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def reads(record):
    return [r for r in record if r["op"] in ("READ CD", "read-audio")]


class Session:
    """The device console on the emulated drive, one command a line."""

    def __init__(self, ctx, image, faults=(), device=("--device", "/dev/sr0"), launcher=()):
        self.ctx = ctx
        self.record_path = os.path.join(ctx.tmp, f"record-{len(ctx.sessions)}.jsonl")
        self.sound = os.path.join(ctx.tmp, f"sound-{len(ctx.sessions)}.raw")
        self.stderr_path = os.path.join(ctx.tmp, f"stderr-{len(ctx.sessions)}.txt")
        ctx.sessions.append(self)
        env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.sound)
        self.stderr = open(self.stderr_path, "w")
        self.proc = subprocess.Popen(
            [EMULATOR, "--record", self.record_path, *faults, image, "--", *launcher, ctx.console, *device],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr, text=True, env=env)
        self._started = None

    @property
    def started(self):
        """When the emulator started the console, on this process's monotonic clock."""
        if self._started is None:
            def first():
                if os.path.exists(self.record_path):
                    with open(self.record_path, encoding="utf-8") as f:
                        line = f.readline()
                    return line.endswith("\n") and json.loads(line)["monotonic"]
                return None
            self._started = wait_for("the emulator's start", first, 30)
        return self._started

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        check(line, f"the console ended at \"{command}\"; stderr:\n{self.log()}")
        code, _, reply = line.rstrip("\n").partition("\t")
        return int(code), reply

    def ok(self, command):
        code, reply = self.send(command)
        check(code == 0, f"\"{command}\" failed with {code}; stderr:\n{self.log()}")
        return reply

    def query(self, command):
        return self.send(command)[1]

    def log(self):
        with open(self.stderr_path) as f:
            return f.read()

    def close(self):
        self.proc.stdin.close()
        check(self.proc.wait(timeout=30) == 0, f"the console ended with {self.proc.returncode}:\n{self.log()}")
        return records(self.record_path)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Context:
    def __init__(self, demo, console, player, export, shim, hide_library=None):
        self.demo = demo
        self.hide_library = hide_library
        self.console = console
        self.player = player
        self.tmp = tempfile.mkdtemp(prefix="drive-emulator-test.")
        self.sessions = []
        os.environ["TOLVANE_DISC_EXPORT"] = export
        os.environ["TOLVANE_DRIVE_SHIM"] = shim

    def image_sectors(self, image):
        """The disc's sectors from LBA 0 on, as a drive reads them."""
        if image.startswith("sim:"):
            out = os.path.join(self.tmp, "sim-export")
            os.makedirs(out, exist_ok=True)
            subprocess.run([os.environ["TOLVANE_DISC_EXPORT"], image, out], check=True)
            with open(os.path.join(out, "audio.raw"), "rb") as f:
                return f.read()[150 * SECTOR:]
        with open(os.path.join(self.demo, "demo.bin"), "rb") as f:
            return f.read()


def sound_of(path):
    with open(path, "rb") as f:
        return f.read()


def first_sound(data, start=0):
    for i in range(start - start % 4, len(data) - 3, 4):
        if data[i:i + 4] != b"\0\0\0\0":
            return i
    return -1


def heard_from(sound, disc, lba, slack_sectors=2):
    """Where the disc's audio from about `lba` starts in the sound: (sound, disc) offsets."""
    s0 = first_sound(sound)
    check(s0 >= 0, "nothing was heard")
    probe = sound[s0:s0 + 2048]
    lo = max(0, (lba - slack_sectors) * SECTOR)
    at = disc.find(probe, lo, (lba + slack_sectors + 1) * SECTOR + 2048)
    while at >= 0 and at % 4:
        at = disc.find(probe, at + 1, (lba + slack_sectors + 1) * SECTOR + 2048)
    check(at >= 0, f"the first sound heard is not the disc's near sector {lba}")
    return s0, at


def expect_played(sound, disc, lba, seconds):
    """Everything heard from `lba` on is the disc, bit for bit, for at least
    `seconds`, and after the first difference only silence follows (the stop)."""
    s0, d0 = heard_from(sound, disc, lba)
    n = min(len(sound) - s0, len(disc) - d0)
    a, b = sound[s0:s0 + n], disc[d0:d0 + n]
    same = n
    if a != b:
        same = next(i for i in range(0, n, 4) if a[i:i + 4] != b[i:i + 4])
    check(same >= seconds * BYTES_PER_SECOND,
          f"heard differs from the disc {same / BYTES_PER_SECOND:.3f} s after sector {lba}")
    check(first_sound(sound, s0 + same) < 0,
          f"something other than the disc was heard {same / BYTES_PER_SECOND:.3f} s after sector {lba}")
    return d0


def speed_requests(record):
    return [r for r in record if r["op"] in ("speed", "SET CD SPEED")]


# --- The table: each format's disc on the drive, played across a boundary ---

def play_across_boundary(ctx, image, title, track2_title):
    s = Session(ctx, image)
    try:
        s.ok("open cdaudio")
        check(s.query("status cdaudio media present") == "true", "no disc seen")
        check(s.query("status cdaudio number of tracks") == "5", "wrong track count")
        check(s.query("info cdaudio title") == title, "disc title")
        check(s.query("info cdaudio title track 2") == track2_title, "track 2 title")
        s.ok("set cdaudio time format milliseconds")
        boundary_ms = int(s.query("status cdaudio position track 2"))
        time.sleep(1.5)  # parked: the drive is asked nothing that turns the disc
        parked_until = time.monotonic() - s.started
        s.ok(f"play cdaudio from {boundary_ms - 1500}")
        wait_for("playing", lambda: s.query("status cdaudio mode") == "playing", 5)
        time.sleep(3.5)
        s.ok("stop cdaudio")
        record = s.close()
    finally:
        s.kill()
    disc = ctx.image_sectors(image)
    start_lba = (boundary_ms - 1500) * 75 // 1000 - 150
    expect_played(sound_of(s.sound), disc, start_lba, 2.5)

    parked = [r for r in record if r["t"] < parked_until]
    check(not reads(parked) and not any(r.get("spinup") for r in parked),
          f"the parked drive was asked to read: {reads(parked)[:3]}")
    speeds = speed_requests(record)
    check(len(speeds) == 1 and 1 <= speeds[0]["speed"] <= 8,
          f"one request for a low speed expected, got {speeds}")
    first_read = reads(record)[0]
    check(speeds[0]["t"] <= first_read["t"] and speeds[0]["t"] >= parked_until,
          "the speed was not asked for as playing started")


def case_format(image_name, title="Tolvane Demo Disc", track2="Reed Waltz"):
    return lambda ctx: play_across_boundary(ctx, os.path.join(ctx.demo, image_name), title, track2)


def case_codes(ctx):
    """The catalogue number and the ISRCs as the drive reads them from the disc's subchannel."""
    s = Session(ctx, os.path.join(ctx.demo, "demo.cue"))
    try:
        s.ok("open cdaudio")
        check(s.query("info cdaudio upc") == "4006381333931", "catalogue number")
        check(s.query("info cdaudio isrc track 1") == "ZZTLV2700001", "track 1's ISRC")
        check(s.query("info cdaudio isrc track 5") == "ZZTLV2700005", "track 5's ISRC")
        check(s.query("info cdaudio identity") == "fKLwxDf479bhihb3OHDY7.0EWrs-", "disc id")
        check(s.query("info cdaudio title track 2") == "Reed Waltz", "track 2 title")
        record = s.close()
    finally:
        s.kill()
    asked = [r for r in record if r.get("op") in ("READ SUBCHANNEL", "mcn")]
    check(asked, "the subchannel was not asked")


def tone_second(hz, amplitude=12000):
    """A second of a cosine tone in both channels, as a disc holds it."""
    out = bytearray()
    for n in range(44100):
        v = round(amplitude * math.cos(2 * math.pi * hz * n / 44100))
        out += struct.pack("<hh", v, v)
    return bytes(out)


def level_db(pcm, start, end):
    """The left channel's level over samples [start, end)."""
    values = struct.unpack(f"<{(end - start) * 2}h", pcm[start * 4:end * 4])[0::2]
    return 10 * math.log10(sum(v * v for v in values) / len(values))


def case_deemphasis(ctx):
    """Tones flagged pre-emphasised in the drive's table of contents are heard de-emphasised."""
    tones = [tone_second(1000), tone_second(10000), tone_second(10000)]
    with open(os.path.join(ctx.tmp, "tones.bin"), "wb") as f:
        f.write(b"".join(tones))
    sheet = os.path.join(ctx.tmp, "tones.cue")
    with open(sheet, "w") as f:
        f.write("FILE \"tones.bin\" BINARY\n"
                "  TRACK 01 AUDIO\n    FLAGS PRE\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    FLAGS PRE\n    INDEX 01 00:01:00\n"
                "  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n")
    s = Session(ctx, sheet)
    try:
        s.ok("open cdaudio")
        s.ok("play cdaudio")
        wait_for("the end", lambda: s.query("status cdaudio mode") == "stopped", 30)
        time.sleep(0.5)
        s.close()
    finally:
        s.kill()
    sound = sound_of(s.sound)
    at = first_sound(sound)
    start = at // 4
    check(at >= 0 and len(sound) >= (start + 3 * 44100) * 4, "the tones were not heard whole")
    played = sound[start * 4:(start + 3 * 44100) * 4]
    low, high = level_db(played, 2000, 42100), level_db(played, 46100, 86200)
    check(abs(high - low + 7.2) < 0.2, f"10 kHz {high - low:.2f} dB against 1 kHz, not about -7.2")
    check(played[2 * 44100 * 4:] == tones[2], "the unflagged track is not bit for bit")


# --- Faults ---

def case_default_device(ctx):
    s = Session(ctx, os.path.join(ctx.demo, "demo.cue"), device=())
    try:
        s.ok("open cdaudio")
        check(s.query("status cdaudio number of tracks") == "5", "the drive found holds no disc")
        s.close()
    finally:
        s.kill()


def case_scratch(ctx):
    first, last = 2950, 2962  # LBAs: 13 sectors inside track 1's last second
    s = Session(ctx, os.path.join(ctx.demo, "demo.cue"), ["--scratch", f"{first}-{last}"])
    try:
        s.ok("open cdaudio")
        s.ok("set cdaudio time format milliseconds")
        s.ok("play cdaudio from 38000")  # LBA 2700
        wait_for("playing", lambda: s.query("status cdaudio mode") == "playing", 5)
        time.sleep(4.5)
        check(s.query("status cdaudio mode") == "playing", "playback did not go on after the scratch")
        s.ok("stop cdaudio")
        record = s.close()
    finally:
        s.kill()
    disc = bytearray(ctx.image_sectors("demo"))
    disc[first * SECTOR:(last + 1) * SECTOR] = bytes((last + 1 - first) * SECTOR)
    expect_played(sound_of(s.sound), bytes(disc), 2700, (last + 60 - 2700) / 75)
    check("13 sectors play as silence" in s.log(), f"the scratch was not reported as 13 sectors:\n{s.log()}")
    check(any(r.get("scratch") for r in record), "the scratch was never read")


def case_slow_read(ctx):
    s = Session(ctx, os.path.join(ctx.demo, "demo.cue"), ["--slow-read", "3200:5000"])
    try:
        s.ok("open cdaudio")
        s.ok("play cdaudio from 2")  # LBA 2880: the slow sector comes within a few reads
        wait_for("playing", lambda: s.query("status cdaudio mode") == "playing", 5)
        worst = 0.0
        for _ in range(60):  # 6 s, through the slow read
            t = time.monotonic()
            s.query("status cdaudio mode")
            s.query("status cdaudio position")
            worst = max(worst, time.monotonic() - t)
            time.sleep(0.1)
        s.ok("stop cdaudio")
        record = s.close()
    finally:
        s.kill()
    slow = [r for r in reads(record) if r["lba"] <= 3200 < r["lba"] + r["count"]]
    check(slow and slow[0]["ms"] >= 5000, f"the slow read did not happen: {slow}")
    # A refresh sends two queries; neither waits for the drive.
    check(worst < 1.0, f"a status query waited {worst:.3f} s for the slow read")
    print(f"slowest pair of status queries during a 5 s read: {worst * 1000:.1f} ms")


def expect_no_disc(s, mode):
    wait_for(f"the no-disc look ({mode})", lambda: s.query("status cdaudio media present") != "true")
    check(s.query("status cdaudio mode") == mode, f"mode with the disc gone: {s.query('status cdaudio mode')}")
    check(s.query("status cdaudio number of tracks") in ("", "0"), "tracks of a disc that is gone")
    code, _ = s.send("play cdaudio from 1")
    check(code != 0, "played from a disc that is gone")


def expect_disc(s, tracks):
    wait_for("the disc found again", lambda: s.query("status cdaudio number of tracks") == tracks)
    check(s.query("status cdaudio media present") == "true", "media not present")
    check(s.query("status cdaudio mode") == "stopped", "a disc found again should be stopped")


def play_then(ctx, faults, during):
    s = Session(ctx, os.path.join(ctx.demo, "demo.cue"), faults)
    try:
        s.ok("open cdaudio")
        s.ok("play cdaudio from 2")
        wait_for("playing", lambda: s.query("status cdaudio mode") == "playing", 5)
        during(s)
        return s.close()
    finally:
        s.kill()


def case_tray_by_hand(ctx):
    def during(s):
        time.sleep(max(0, s.started + 4 - time.monotonic()))
        expect_no_disc(s, "open")
        time.sleep(max(0, s.started + 7 - time.monotonic()))
        expect_disc(s, "5")
        s.ok("play cdaudio from 3")
        wait_for("playing again", lambda: s.query("status cdaudio mode") == "playing", 5)
    play_then(ctx, ["--open-tray-at", "4", "--close-tray-at", "7"], during)


def case_swap(ctx):
    def during(s):
        time.sleep(max(0, s.started + 4 - time.monotonic()))
        expect_disc(s, "2")
        check(s.query("info cdaudio title") == "Tolvane Mixed Mode Disc", "the new disc's title")
        time.sleep(1)
        check(s.query("status cdaudio mode") == "stopped", "the old table went on playing")
    record = play_then(ctx, ["--swap-at", f"4:{os.path.join(ctx.demo, 'mixed.cue')}"], during)
    swapped = next(r["t"] for r in record if r["op"] == "disc-swapped")
    late = [r for r in reads(record) if r["t"] > swapped + POLL_S]
    check(not late, f"sectors read from the old table after the swap: {late[:3]}")


def case_unplug(ctx):
    def during(s):
        time.sleep(max(0, s.started + 4 - time.monotonic()))
        expect_no_disc(s, "not ready")
        time.sleep(max(0, s.started + 7 - time.monotonic()))
        expect_disc(s, "5")
    record = play_then(ctx, ["--unplug-at", "4", "--replug-at", "7"], during)
    gone = next(r["t"] for r in record if r["op"] == "unplugged")
    back = next(r["t"] for r in record if r["op"] == "replugged")
    # Meanwhile the player asked after no node: udev's "add" told it of the
    # drive's return, which expect_disc saw within the poll's time.
    asked = [r for r in record if gone + POLL_S < r["t"] < back and r["op"] not in ("unplugged", "replugged")]
    check(not asked, f"the player looked for the unplugged drive: {asked[:3]}")
    check(any(r["op"] == "toc-header" and r["t"] > back for r in record), "the disc was not read again")


def case_eject(ctx):
    def during(s):
        s.ok("set cdaudio door open")
        expect_no_disc(s, "open")
        s.ok("set cdaudio door closed")
        expect_disc(s, "5")
    record = play_then(ctx, [], during)
    ops = [r["op"] for r in record]
    check("eject" in ops and "close-tray" in ops, f"the tray was not moved: {sorted(set(ops))}")


def case_busy(ctx):
    s = Session(ctx, os.path.join(ctx.demo, "demo.cue"), ["--busy", "0-3"])
    try:
        code, _ = s.send("open cdaudio")
        check(code != 0, "opened a drive another program holds")
        check("busy" in s.log(), f"no reason given:\n{s.log()}")
        s.send("close cdaudio")
        time.sleep(max(0, s.started + 3.5 - time.monotonic()))
        s.ok("open cdaudio")
        check(s.query("status cdaudio number of tracks") == "5", "no disc once the drive was free")
        s.close()
    finally:
        s.kill()
    # Without --device: the drive is there, only busy, and says so.
    s = Session(ctx, os.path.join(ctx.demo, "demo.cue"), ["--busy", "0-60"], device=())
    try:
        code, _ = s.send("open cdaudio")
        check(code != 0, "opened a drive another program holds")
        check("/dev/sr0: the drive is busy" in s.log() and "no CD drive found" not in s.log(),
              f"not told that the drive is busy:\n{s.log()}")
        s.send("close cdaudio")
    finally:
        s.kill()


# --- Faults while playing, heard against the disc ---
#
# A disc of noise-like sectors (each differs from every other), played from a
# sector while the drive stumbles: what is heard must be the disc bit for bit
# from the first sound on, the unreadable sectors as silence in their place
# and nothing else missing, and the log names each unreadable run once, by
# its first sector and its length.

NOISE = "sim:60000,60000"       # two tracks of a minute: track 2 at LBA 4500
NOISE_END = 9000                # the lead-out's LBA


def msf(lba):
    f = lba + 150
    return f"{f // 4500:02d}:{f // 75 % 60:02d}:{f % 75:02d}"


class Fault:
    def __init__(self, start, seconds, faults=(), scratch=None, until_end=False):
        self.start = start          # LBA played from
        self.seconds = seconds      # heard at least, bit for bit
        self.faults = list(faults)
        self.scratch = scratch      # (first, last) LBAs that cannot be read
        self.until_end = until_end  # the play reaches the disc's end
        if scratch:
            self.faults += ["--scratch", f"{scratch[0]}-{scratch[1]}"]


FAULTS = {
    # A read that takes 1.5 s (its 0.25 s at 4x and 1.25 s more) as the sound
    # starts (the first read after the cushion), and one later on.
    "slow_early": Fault(300, 6, ["--slow-read", "450:1250"]),
    "slow_late": Fault(300, 9, ["--slow-read", "900:1250"]),
    # 50 unreadable sectors at the start of a play, across a track boundary
    # (and the boundary of two reads), and at the end of the disc.
    "scratch_start": Fault(300, 6, scratch=(310, 359)),
    "scratch_boundary": Fault(4125, 7, scratch=(4480, 4529)),
    "scratch_end": Fault(NOISE_END - 450, 6, scratch=(NOISE_END - 20, NOISE_END - 1), until_end=True),
    # Another program holds the node for a while: nothing is lost.
    "busy": Fault(300, 6, ["--busy", "3-4.5"]),
}


def play_with_fault(ctx, fault):
    s = Session(ctx, NOISE, fault.faults)
    try:
        s.ok("open cdaudio")
        s.ok("set cdaudio time format milliseconds")
        s.ok(f"play cdaudio from {(fault.start + 150) * 1000 // 75 + 1}")
        wait_for("playing", lambda: s.query("status cdaudio mode") == "playing", 10)
        deadline = time.monotonic() + fault.seconds + 2
        while time.monotonic() < deadline:
            mode = s.query("status cdaudio mode")
            if fault.until_end and mode == "stopped":
                break
            check(mode == "playing", f"the play broke off: {mode}")
            time.sleep(0.2)
        check(s.query("status cdaudio media present") == "true", "the disc was lost")
        s.ok("stop cdaudio")
        record = s.close()
    finally:
        s.kill()
    disc = bytearray(ctx.image_sectors(NOISE))
    told = [line.partition(": ")[2] for line in s.log().splitlines() if "cannot read the disc" in line]
    if fault.scratch:
        first, last = fault.scratch
        disc[first * SECTOR:(last + 1) * SECTOR] = bytes((last + 1 - first) * SECTOR)
        want = [f"cannot read the disc at {msf(first)}; {last + 1 - first} sectors play as silence"]
        check(told == want, f"the scratch was told as {told}, not {want}")
        check(any(r.get("scratch") for r in record), "the scratch was never read")
    else:
        check(not told, f"a read error was told: {told}")
    seconds = (NOISE_END - fault.start) / 75 - 0.1 if fault.until_end else fault.seconds
    expect_played(sound_of(s.sound), bytes(disc), fault.start, seconds)
    return record


def case_fault(name):
    return lambda ctx: play_with_fault(ctx, FAULTS[name])


def case_eject_during_slow_read(ctx):
    """The tray opened while the drive is inside a 5 s read: answered at
    once, the disc shown gone at once; the tray moves once the read is back."""
    s = Session(ctx, NOISE, ["--slow-read", "600:5000"])
    try:
        s.ok("open cdaudio")
        s.ok("set cdaudio time format milliseconds")
        s.ok(f"play cdaudio from {(300 + 150) * 1000 // 75 + 1}")
        wait_for("playing", lambda: s.query("status cdaudio mode") == "playing", 10)
        # The read of sector 600 comes about 2 s into the sound; wait for it.
        record_path = s.record_path
        wait_for("the slow read", lambda: any(r["lba"] <= 600 < r["lba"] + r["count"] for r in reads(records(record_path))),
                 10)
        time.sleep(0.5)
        t = time.monotonic()
        s.ok("set cdaudio door open")
        answered = time.monotonic() - t
        check(s.query("status cdaudio media present") != "true", "the disc is still shown after the eject")
        check(s.query("status cdaudio mode") == "open", "the tray is not shown open")
        check(answered < 1.0, f"the eject waited {answered:.3f} s for the slow read")
        wait_for("the tray moved", lambda: any(r["op"] == "eject" for r in records(record_path)), 10)
        record = s.close()
    finally:
        s.kill()
    slow = next(r for r in reads(record) if r["lba"] <= 600 < r["lba"] + r["count"])
    eject = next(r for r in record if r["op"] == "eject")
    check(eject["t"] >= slow["t"] + slow["ms"] / 1000 - 0.05, "the tray moved inside the read")
    print(f"eject answered in {answered * 1000:.1f} ms during a 5 s read")


def case_swap_heard(ctx):
    """A disc swapped while playing: nothing of the new disc is ever heard
    as the old one; what was heard is the old disc, then silence."""
    s = Session(ctx, NOISE, ["--swap-at", f"5:{os.path.join(ctx.demo, 'demo.cue')}"])
    try:
        s.ok("open cdaudio")
        s.ok("set cdaudio time format milliseconds")
        s.ok(f"play cdaudio from {(300 + 150) * 1000 // 75 + 1}")
        wait_for("playing", lambda: s.query("status cdaudio mode") == "playing", 10)
        time.sleep(max(0, s.started + 5 - time.monotonic()))
        expect_disc(s, "5")
        time.sleep(2)
        check(s.query("status cdaudio mode") == "stopped", "the old table went on playing")
        record = s.close()
    finally:
        s.kill()
    sound = sound_of(s.sound)
    swapped = next(r["t"] for r in record if r["op"] == "disc-swapped")
    # Played up to the swap, then only silence: expect_played fails on
    # anything heard that is not the noise disc in its place.
    expect_played(sound, ctx.image_sectors(NOISE), 300, max(0.5, swapped - reads(record)[0]["t"] - 3))
    demo = ctx.image_sectors("demo")
    start = first_sound(sound)
    for at in range(start, len(sound) - 2048, BYTES_PER_SECOND // 10):
        probe = sound[at:at + 2048]
        check(not any(probe) or demo.find(probe) < 0, f"the new disc was heard {at / BYTES_PER_SECOND:.2f} s in")


def case_without_udev(ctx):
    """Without libudev the drive is polled once a second: the tray opened by
    hand is still seen."""
    # Hidden from the console alone, after the emulator's own preloads.
    hide = ["sh", "-c", f'LD_PRELOAD="$LD_PRELOAD:{ctx.hide_library}" TOLVANE_HIDDEN_LIBRARY=libudev.so.1 exec "$@"', "sh"]
    s = Session(ctx, NOISE, ["--open-tray-at", "4"], launcher=hide)
    try:
        s.ok("open cdaudio")
        time.sleep(max(0, s.started + 4 - time.monotonic()))
        expect_no_disc(s, "open")
        record = s.close()
    finally:
        s.kill()
    polls = [r for r in record if r["op"] == "drive-status" and 1 < r["t"] < 4]
    check(2 <= len(polls) <= 4, f"{len(polls)} status requests in 3 s, not one a second")


def case_parked(ctx):
    """Parked with a disc for 30 s: not one request to the drive; the tray
    opened by hand then is still seen, from udev's event."""
    s = Session(ctx, NOISE, ["--open-tray-at", "31"])
    try:
        s.ok("open cdaudio")
        opened = time.monotonic() - s.started
        for _ in range(60):  # a refresh's queries twice a second
            s.query("status cdaudio mode")
            s.query("status cdaudio position")
            s.query("status cdaudio media present")
            time.sleep(0.5)
        time.sleep(max(0, s.started + 31 - time.monotonic()))
        expect_no_disc(s, "open")
        record = s.close()
    finally:
        s.kill()
    parked = [r for r in record if opened + 0.5 < r["t"] < 31 and r["op"] != "start"]
    check(not parked, f"the parked drive was asked {len(parked)} times: {parked[:3]}")
    tray = next(r["t"] for r in record if r["op"] == "tray-opened-by-hand")
    check(any(r["op"] == "drive-status" and r["t"] > tray for r in record), "the tray was not asked after")


# --- The whole player ---

def case_player(ctx):
    """tolvane -play with no --device on an X server: plays the drive's disc
    bit-exact, shows the tray opened by hand as no disc, finds it again."""
    sound = os.path.join(ctx.tmp, "player.raw")
    record_path = os.path.join(ctx.tmp, "player.jsonl")
    home = os.path.join(ctx.tmp, "home")
    os.makedirs(home)
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound,
               HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=home,
               QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "xcb" if os.environ.get("DISPLAY") else "offscreen"))
    env.pop("SESSION_MANAGER", None)
    player = subprocess.Popen([EMULATOR, "--record", record_path, "--open-tray-at", "6", "--close-tray-at", "9",
                               os.path.join(ctx.demo, "demo.cue"), "--", ctx.player, "-play"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    def mpris(*what):
        done = subprocess.run(["playerctl", "-p", "tolvane", *what], capture_output=True, text=True, env=env)
        return done.stdout.strip() if done.returncode == 0 else ""

    def alive():
        check(player.poll() is None, f"the player ended: {player.stderr.read() if player.poll() is not None else ''}")

    heard_before = b""
    try:
        t0 = wait_for("the emulator's start", lambda: os.path.exists(record_path) and records(record_path)[:1]
                      and records(record_path)[0]["monotonic"], 30)
        wait_for("playing", lambda: mpris("status") == "Playing", 6)
        check(mpris("metadata", "xesam:album") == "Tolvane Demo Disc", "the drive's CD-TEXT is not shown")
        time.sleep(max(0, t0 + 6 + POLL_S - time.monotonic()))
        alive()
        # The tray opened by hand: the no-disc look, nothing to play.
        wait_for("the no-disc look", lambda: mpris("status") == "Stopped" and not mpris("metadata", "xesam:album"), 1)
        time.sleep(max(0, t0 + 9 + POLL_S - time.monotonic()))
        alive()
        wait_for("the disc found again", lambda: mpris("metadata", "xesam:album") == "Tolvane Demo Disc", 1)
        # The pause look (the tray went without Eject, so the player did not
        # park); Play goes on with the disc found again.
        check(mpris("status") in ("Stopped", "Paused"), f"a disc found again shows {mpris('status')}")
        # Kept now: the sound device, let go 5 s after the tray opened, may
        # start a new file for the play that follows.
        heard_before = sound_of(sound)
        mpris("play")
        wait_for("playing the disc found again", lambda: mpris("status") == "Playing", 5)
    finally:
        player.terminate()
        try:
            _, err = player.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            player.kill()
            raise Failed("the player did not end when asked")
    record = records(record_path)
    # Played from the disc's start up to the tray, bit for bit.
    expect_played(heard_before, ctx.image_sectors("demo"), 0, 2.0)
    opened = next(r["t"] for r in record if r["op"] == "tray-opened-by-hand")
    closed = next(r["t"] for r in record if r["op"] == "tray-closed-by-hand")
    check(not [r for r in reads(record) if opened + POLL_S < r["t"] < closed], "read with the tray open")
    # Found again: the table was read once more after the tray closed.
    check(any(r["op"] == "toc-header" and r["t"] > closed for r in record), "the disc was not read again")
    # One speed request for each disc, as it starts playing.
    speeds = speed_requests(record)
    check(len([r for r in speeds if r["t"] < opened]) == 1 and len([r for r in speeds if r["t"] > closed]) == 1,
          f"speed requests: {speeds}")


def case_mpris_seek(ctx):
    """The desktop over the player's seeks on the emulated drive (the spin-up
    of the first play, a seek on each Next): the Can* controls are never
    taken back, the metadata keeps a track, and a Next that comes while the
    last one's seek is under way is taken."""
    import threading
    from gi.repository import Gio, GLib

    home = os.path.join(ctx.tmp, "home")
    os.makedirs(home)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=home,
               QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "xcb" if os.environ.get("DISPLAY") else "offscreen"))
    env.pop("SESSION_MANAGER", None)

    def mpris(*what):
        return subprocess.run(["playerctl", "-p", "tolvane", *what], capture_output=True, text=True, env=env)

    # Every PropertiesChanged of the player, as a desktop applet hears it.
    changes = []
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def heard(_connection, _sender, _path, _interface, _signal, parameters, *_):
        interface, changed, _ = parameters.unpack()
        if interface == "org.mpris.MediaPlayer2.Player":
            changes.append(changed)

    bus.signal_subscribe(None, "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/mpris/MediaPlayer2",
                         None, Gio.DBusSignalFlags.NONE, heard)
    loop = GLib.MainLoop()
    threading.Thread(target=loop.run, daemon=True).start()

    record_path = os.path.join(ctx.tmp, "mpris.jsonl")
    player = subprocess.Popen([EMULATOR, "--record", record_path, os.path.join(ctx.demo, "demo.cue"), "--",
                               ctx.player], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        wait_for("the parked player on the bus", lambda: mpris("status").stdout.strip() == "Stopped", 30)
        del changes[:]
        check(mpris("play").returncode == 0, "play refused")
        wait_for("playing", lambda: mpris("status").stdout.strip() == "Playing", 10)
        time.sleep(1.5)
        # Two Nexts, the second within the first one's seek.
        for _ in range(2):
            done = mpris("next")
            check(done.returncode == 0 and not done.stderr.strip(), f"next refused: {done.stderr.strip()}")
            time.sleep(0.3)
        wait_for("track 3", lambda: mpris("metadata", "xesam:trackNumber").stdout.strip() == "3", 5)
        time.sleep(1.5)
        check(player.poll() is None, f"the player ended: {player.stderr.read() if player.poll() is not None else ''}")
    finally:
        player.terminate()
        try:
            player.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            player.kill()
            raise Failed("the player did not end when asked")
        loop.quit()
    spins = [r for r in records(record_path) if r.get("spinup")]
    print(f"{len(changes)} changes heard; {len(spins)} spin-up(s) of the drive")
    check(spins, "the drive never spun up: the case would not cover it")
    check(changes, "nothing was heard of the player")
    for changed in changes:
        for name in ("CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"):
            check(changed.get(name, True), f"{name} went false: {changed}")
        if "Metadata" in changed:
            check(changed["Metadata"].get("xesam:trackNumber"), f"the metadata lost its track: {changed}")
        check(changed.get("PlaybackStatus") != "Stopped", f"the player looked stopped: {changed}")


def case_desktop(ctx):
    """The desktop entry as the desktop runs it for an inserted disc (its Exec
    line, %U the disc's cdda:// URI): a second start while a parked player
    runs ends at once and the running player plays the disc."""
    with open(os.path.join(SOURCE, "data", "tolvane.desktop"), encoding="utf-8") as f:
        exec_line = next(line.split("=", 1)[1].strip() for line in f if line.startswith("Exec="))
    words = exec_line.split()
    check(words[0] == "tolvane" and words[-1] == "%U", f"unexpected Exec line: {exec_line}")
    launch = [ctx.player, *words[1:-1], "cdda://sr0/"]
    home = os.path.join(ctx.tmp, "home")
    os.makedirs(home)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=home,
               QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "xcb" if os.environ.get("DISPLAY") else "offscreen"))
    script = ctx.tmp + "/desktop.sh"
    with open(script, "w") as f:
        f.write(f"""set -u
status() {{ playerctl -p tolvane status 2>/dev/null; }}
"{ctx.player}" >/dev/null 2>&1 &
first=$!
for _ in $(seq 100); do [ "$(status)" = Stopped ] && break; sleep 0.1; done
[ "$(status)" = Stopped ] || {{ echo "the first player is not parked: $(status)"; exit 1; }}
start=$(date +%s%N)
{" ".join(f'"{w}"' for w in launch)} >{ctx.tmp}/second.out 2>&1
rc=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ $rc -eq 0 ] || {{ echo "the second start ended with $rc"; exit 1; }}
[ $ms -lt 5000 ] || {{ echo "the second start took $ms ms"; exit 1; }}
[ ! -s {ctx.tmp}/second.out ] || {{ echo "the second start said: $(cat {ctx.tmp}/second.out)"; exit 1; }}
for _ in $(seq 100); do [ "$(status)" = Playing ] && break; sleep 0.1; done
[ "$(status)" = Playing ] || {{ echo "the running player did not play the disc: $(status)"; exit 1; }}
# A drive that does not open leaves the running player on its disc, and the
# second start says why and fails; a plain one only raises the player.
"{ctx.player}" -play cdda://sr7/ >{ctx.tmp}/missing.out 2>&1
rc=$?
[ $rc -ne 0 ] || {{ echo "a second start naming a missing drive ended with 0"; exit 1; }}
grep -q "did not open" {ctx.tmp}/missing.out || {{ echo "the second start did not say why: $(cat {ctx.tmp}/missing.out)"; exit 1; }}
"{ctx.player}" >{ctx.tmp}/plain.out 2>&1 || {{ echo "a plain second start failed: $(cat {ctx.tmp}/plain.out)"; exit 1; }}
sleep 1.5
[ "$(status)" = Playing ] || {{ echo "the running player left its disc: $(status)"; exit 1; }}
kill -0 $first || {{ echo "the first player is gone"; exit 1; }}
kill -TERM $first; wait $first
echo "second start: $ms ms"
""")
    done = subprocess.run([EMULATOR, os.path.join(ctx.demo, "demo.cue"), "--", "bash", script],
                          env=env, capture_output=True, text=True, timeout=90)
    print(done.stdout, end="")
    check(done.returncode == 0, done.stdout + done.stderr)


CASES = {
    "cue": case_format("demo.cue"),
    "toc": case_format("demo.toc"),
    "nrg": case_format("demo.nrg"),
    "codes": case_codes,
    "deemphasis": case_deemphasis,
    "default_device": case_default_device,
    "scratch": case_scratch,
    "slow_read": case_slow_read,
    "tray_by_hand": case_tray_by_hand,
    "swap": case_swap,
    "unplug": case_unplug,
    "eject": case_eject,
    "busy": case_busy,
    "player": case_player,
    "mpris_seek": case_mpris_seek,
    "desktop": case_desktop,
    **{f"fault_{name}": case_fault(name) for name in FAULTS},
    "eject_during_slow_read": case_eject_during_slow_read,
    "swap_heard": case_swap_heard,
    "parked": case_parked,
    "without_udev": case_without_udev,
}


def main():
    name = sys.argv[1]
    ctx = Context(*(os.path.abspath(a) for a in sys.argv[2:8]))
    try:
        CASES[name](ctx)
    except Failed as e:
        print(f"FAIL {name}: {e}")
        for s in ctx.sessions:
            print(f"--- stderr of session {ctx.sessions.index(s)}:\n{s.log()}")
        print(f"(records and sound kept in {ctx.tmp})")
        return 1
    shutil.rmtree(ctx.tmp, ignore_errors=True)
    print(f"ok {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
