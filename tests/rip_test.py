#!/usr/bin/python3
"""tolvane-rip as a user runs it: on disc images and on the emulated drive
(tools/cd-drive-emulator), against a stand-in for AccurateRip on loopback
built from an independent reference (accuraterip_reference.py), and the
stand-in for MusicBrainz and the Cover Art Archive.

  rip_test.py CASE RIP DISC_EXPORT DRIVE_SHIM DEMO_DIR

The files written are read back through the project's own cue-sheet reader
(tolvane-disc-export on the rip's cue sheet) and compared byte for byte with
the disc. Exit status 77: the case needs what this machine lacks.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import accuraterip_reference as ar  # noqa: E402

EMULATOR = os.path.join(os.path.dirname(HERE), "tools", "cd-drive-emulator")
SECTOR = 2352
# A small disc: a hidden track of 2 s, then tracks of 9 s and 7 s.
SIM = "sim:h2000,9000,7000"
AGENT_PREFIX = "Tolvane/"


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


class Disc:
    """A disc as tolvane-disc-export writes it: its table and every sector."""

    def __init__(self, ctx, image, name):
        out = os.path.join(ctx.tmp, name)
        os.makedirs(out)
        subprocess.run([ctx.export, image, out], check=True)
        with open(os.path.join(out, "disc.json"), encoding="utf-8") as f:
            self.table = json.load(f)
        with open(os.path.join(out, "audio.raw"), "rb") as f:
            self.audio = f.read()
        self.leadout = self.table["leadout"]
        self.starts = [(t["start"], t["audio"]) for t in self.table["tracks"]]

    def ids(self):
        return ar.disc_ids(self.starts, self.leadout)

    def track_audio(self, index):
        start = self.starts[index][0]
        end = self.starts[index + 1][0] if index + 1 < len(self.starts) else self.leadout
        return self.audio[start * SECTOR:end * SECTOR]

    def checksums(self):
        audio = [i for i, (_, a) in enumerate(self.starts) if a]
        return [ar.checksums(self.track_audio(i), i == audio[0], i == audio[-1]) for i in audio]


class Database:
    """The AccurateRip stand-in: /<answer>/accuraterip/<dBAR path> and
    /<answer>/accuraterip/DriveOffsets.bin. Logs every request."""

    def __init__(self):
        self.entries = {}   # answer -> bytes of the dBAR file
        self.drives = b""
        self.requests = []
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.requests.append({"t": time.monotonic(), "path": self.path,
                                       "agent": self.headers.get("User-Agent", "")})
                parts = self.path.split("/", 3)
                answer = parts[1] if len(parts) > 1 else ""
                if self.path.endswith("/DriveOffsets.bin"):
                    return self.send(200, outer.drives)
                if answer == "notfound":
                    return self.send(404, b"")
                if answer == "error":
                    return self.send(500, b"oops")
                if answer == "busyonce" and not getattr(outer, "was_busy", False):
                    outer.was_busy = True
                    return self.send(503, b"", [("Retry-After", "1")])
                if answer == "huge":
                    return self.send(200, b"\0" * (1 << 20))
                if answer == "elsewhere":
                    return self.send(302, b"", [("Location", "http://localhost:9/x.bin")])
                if answer in outer.entries:
                    return self.send(200, outer.entries[answer])
                return self.send(404, b"")

            def send(self, status, body, headers=()):
                self.send_response(status)
                for k, v in headers:
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, answer):
        return f"http://127.0.0.1:{self.server.server_port}/{answer}/accuraterip/"

    def close(self):
        self.server.shutdown()


def drive_list(entries):
    """DriveOffsets.bin: 69-byte records, offset then "VENDOR - MODEL"."""
    out = b""
    for name, offset in entries:
        out += struct.pack("<h", offset) + name.encode().ljust(32, b"\0") + bytes(35)
    return out


class Context:
    def __init__(self, rip, export, shim, demo):
        self.rip, self.export, self.demo = rip, export, demo
        self.tmp = tempfile.mkdtemp(prefix="rip-test-")
        os.environ["TOLVANE_DISC_EXPORT"] = export
        os.environ["TOLVANE_DRIVE_SHIM"] = shim
        self.runs = 0

    def run(self, device, args=(), emulator=None, cache=None):
        """Runs a rip into a fresh folder; returns (exit status, stdout, stderr, folder)."""
        self.runs += 1
        out = os.path.join(self.tmp, f"out-{self.runs}")
        os.makedirs(out)
        env = dict(os.environ, XDG_CACHE_HOME=cache or os.path.join(self.tmp, f"cache-{self.runs}"))
        command = [self.rip, "--device", device, "--out", out, *args]
        if emulator is not None:
            command = [EMULATOR, *emulator, "--", *command]
        p = subprocess.run(command, capture_output=True, text=True, env=env, timeout=240)
        return p.returncode, p.stdout, p.stderr, out

    def ripped(self, out, name):
        """What the rip's cue sheet plays, read by the project's cue reader."""
        cues = [f for f in os.listdir(out) if f.endswith(".cue")]
        check(len(cues) == 1, f"expected one cue sheet in {os.listdir(out)}")
        return Disc(self, os.path.join(out, cues[0]), name)


def verdicts(stdout):
    return {int(line[6:8]): line[10:] for line in stdout.splitlines() if line.startswith("track ")}


def expect_same_audio(ripped, disc, silent_tail=0):
    """The rip plays what the disc holds; the last `silent_tail` bytes before
    the lead-out lie beyond what the drive reads and are silence."""
    check(ripped.table["tracks"] == disc.table["tracks"] and ripped.leadout == disc.leadout,
          f"the rip's table differs:\n{ripped.table}\n{disc.table}")
    end = disc.leadout * SECTOR - silent_tail
    if ripped.audio[:end] != disc.audio[:end]:
        at = next(i for i in range(end) if ripped.audio[i] != disc.audio[i])
        raise Failed(f"the rip differs from the disc at byte {at} (sector {at // SECTOR})")
    check(ripped.audio[end:disc.leadout * SECTOR] == bytes(silent_tail), "the samples past the lead-out are not silence")


def flac_tags(path):
    """The Vorbis comments and whether a picture block is there."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:4] == b"fLaC", f"{path} is not FLAC")
    at, tags, picture = 4, {}, False
    while True:
        kind, size = data[at] & 0x7F, int.from_bytes(data[at + 1:at + 4], "big")
        body = data[at + 4:at + 4 + size]
        if kind == 4:
            n = int.from_bytes(body[:4], "little")
            p = 4 + n
            count = int.from_bytes(body[p:p + 4], "little")
            p += 4
            for _ in range(count):
                n = int.from_bytes(body[p:p + 4], "little")
                key, _, value = body[p + 4:p + 4 + n].decode().partition("=")
                tags[key.upper()] = value
                p += 4 + n
        if kind == 6:
            picture = True
        if data[at] & 0x80:
            return tags, picture
        at += 4 + size


def read_log(out):
    logs = [f for f in os.listdir(out) if f.endswith(".log")]
    check(len(logs) == 1, f"no one log in {os.listdir(out)}")
    with open(os.path.join(out, logs[0]), encoding="utf-8") as f:
        return f.read()


def entry(disc, blocks):
    return ar.dbar(disc.ids(), blocks)


def case_image(ctx):
    """A cue image ripped offline: bit-exact, the hidden track kept, the files named and tagged."""
    image = os.path.join(ctx.demo, "hidden.cue")
    disc = Disc(ctx, image, "disc")
    status, stdout, stderr, out = ctx.run(image, ["--offline"])
    check(status == 0, f"exit status {status}:\n{stdout}{stderr}")
    expect_same_audio(ctx.ripped(out, "ripped"), disc)
    files = sorted(f for f in os.listdir(out) if f.endswith(".flac"))
    check(files == ["00.flac", "01 - After The Hidden One.flac", "02 - Second Thoughts.flac"], f"files: {files}")
    tags, _ = flac_tags(os.path.join(out, files[1]))
    for key, value in [("TITLE", "After The Hidden One"), ("ARTIST", "Flute Circuit"), ("ALBUM", "Tolvane Hidden Track Disc"),
                       ("TRACKNUMBER", "1"), ("TRACKTOTAL", "2")]:
        check(tags.get(key) == value, f"{key} is {tags.get(key)!r}, not {value!r}: {tags}")
    check(len(tags.get("MUSICBRAINZ_DISCID", "")) == 28, f"no disc id in {tags}")
    log = read_log(out)
    ids = "%03d-%08x-%08x-%08x" % disc.ids()
    check(ids in log and "3 of 3 tracks read exactly" in log, f"the log lacks the disc id {ids} or the count:\n{log}")
    check(verdicts(stdout)[1].startswith("not verified"), f"offline, yet verified:\n{stdout}")
    # The same disc as each image format libcdio reads.
    demo = Disc(ctx, os.path.join(ctx.demo, "demo.cue"), "demo")
    for name in ["demo.cue", "demo.toc", "demo.nrg"]:
        status, stdout, stderr, out = ctx.run(os.path.join(ctx.demo, name), ["--offline"])
        check(status == 0, f"{name}: exit status {status}:\n{stdout}{stderr}")
        expect_same_audio(ctx.ripped(out, f"ripped-{name}"), demo)
    # Only the tracks asked for; a file being written never shows under its own name.
    status, stdout, stderr, out = ctx.run(image, ["--offline", "--tracks", "2"])
    check(status == 0 and sorted(os.listdir(out)) == ["02 - Second Thoughts.flac", "Tolvane Hidden Track Disc.cue",
                                                      "Tolvane Hidden Track Disc.log"], f"--tracks 2 wrote {os.listdir(out)}")


def case_titles(ctx):
    """Titles and the cover from the MusicBrainz and Cover Art stand-in go into the tags."""
    stand_in = subprocess.Popen([sys.executable, os.path.join(HERE, "musicbrainz_stand_in.py"),
                                 os.path.join(ctx.tmp, "mb-requests")], stdout=subprocess.PIPE, text=True)
    try:
        port = int(stand_in.stdout.readline())
        db = Database()
        image = os.path.join(ctx.demo, "demo.cue")
        status, stdout, stderr, out = ctx.run(image, [
            "--musicbrainz", f"http://127.0.0.1:{port}/found/5/ws/2/", "--coverart", f"http://127.0.0.1:{port}/cover/",
            "--accuraterip", db.url("notfound")])
        db.close()
    finally:
        stand_in.kill()
    check(status == 0, f"exit status {status}:\n{stdout}{stderr}")
    files = sorted(f for f in os.listdir(out) if f.endswith(".flac"))
    check(len(files) == 5, f"files: {files}")
    tags, picture = flac_tags(os.path.join(out, files[0]))
    check(picture, "no cover in the file")
    check(tags.get("MUSICBRAINZ_ALBUMID") == "5b11f4ce-a62d-471e-81fc-a69a8278c7da", f"no release id: {tags}")
    check(all(v == "not in the database" for v in verdicts(stdout).values()), f"verdicts:\n{stdout}")


def database_case(ctx, answer, blocks, expect, wanted_status=0, disc_image=None):
    image = disc_image or os.path.join(ctx.demo, "demo.cue")
    disc = Disc(ctx, image, f"disc-{answer}-{ctx.runs}")
    db = Database()
    try:
        if blocks is not None:
            db.entries[answer] = blocks(disc) if callable(blocks) else blocks
        status, stdout, stderr, out = ctx.run(image, ["--musicbrainz", db.url("mb"), "--accuraterip", db.url(answer)])
    finally:
        db.close()
    check(status == wanted_status, f"{answer}: exit status {status}:\n{stdout}{stderr}")
    got = verdicts(stdout)
    for track, text in expect.items():
        check(got.get(track, "").startswith(text), f"{answer}: track {track} says {got.get(track)!r}, not {text!r}")
    check(db.requests and all(r["agent"].startswith(AGENT_PREFIX) for r in db.requests),
          f"{answer}: requests without the User-Agent: {db.requests}")
    return db, stdout, stderr


def case_database(ctx):
    """Each kind of answer the database gives, as each track's verdict."""
    def sums(disc):
        return disc.checksums()

    def good(confidence, version=1):
        return lambda disc: entry(disc, [[(confidence, s[version - 1]) for s in sums(disc)]])

    five = {t: "accurate (confidence 7)" for t in range(1, 6)}
    database_case(ctx, "found", good(7), five)
    database_case(ctx, "foundv2", good(7, 2), five)
    # Several pressings: the one this copy matches counts, with its own confidence.
    database_case(ctx, "several", lambda disc: entry(disc, [
        [(3, s[0] ^ 1) for s in sums(disc)], [(12, s[1]) for s in sums(disc)], [(2, s[0]) for s in sums(disc)]]),
        {t: "accurate (confidence 12)" for t in range(1, 6)})
    # Another pressing only: this rip is not the database's; a track it lacks (confidence 0) is not in it.
    database_case(ctx, "other", lambda disc: entry(disc, [[(0 if i == 2 else 4, s[0] ^ 0xFF) for i, s in
                                                           enumerate(sums(disc))]]),
                  {1: "not accurate", 2: "not accurate", 3: "not in the database", 4: "not accurate"})
    database_case(ctx, "notfound", None, {t: "not in the database" for t in range(1, 6)})
    for bad in ["garbage", "wrongdisc", "short", "huge", "error", "elsewhere"]:
        blocks = {"garbage": b"<html>not here</html>",
                  "wrongdisc": lambda disc: ar.dbar((5, 1, 2, 3), [[(1, 0)] * 5]),
                  "short": lambda disc: good(7)(disc)[:-4]}.get(bad)
        database_case(ctx, bad, blocks, {t: "not verified" for t in range(1, 6)})
    # A busy database is asked once more, after the delay it asks for.
    db, _, _ = database_case(ctx, "busyonce", good(3), {t: "accurate (confidence 3)" for t in range(1, 6)})
    asked = [r["t"] for r in db.requests if "dBAR" in r["path"]]
    check(len(asked) == 2 and asked[1] - asked[0] >= 0.95, f"busy: asked at {asked}")


def case_cache(ctx):
    """The database's answer is kept: a second rip verifies offline."""
    image = os.path.join(ctx.demo, "demo.cue")
    disc = Disc(ctx, image, "disc")
    db = Database()
    db.entries["found"] = entry(disc, [[(9, s[0]) for s in disc.checksums()]])
    cache = os.path.join(ctx.tmp, "kept")
    status, stdout, _, _ = ctx.run(image, ["--musicbrainz", db.url("mb"), "--accuraterip", db.url("found")], cache=cache)
    db.close()
    check(status == 0 and verdicts(stdout)[5] == "accurate (confidence 9)", stdout)
    status, stdout, _, _ = ctx.run(image, ["--offline"], cache=cache)
    check(status == 0 and verdicts(stdout)[5] == "accurate (confidence 9)", f"offline from the cache:\n{stdout}")
    # A month on, the entry is asked for again: the database's newer one counts, and
    # when the database does not answer, the one kept.
    entries = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(cache, "tolvane", "accuraterip"))
               for f in fs if f.startswith("dBAR") and f.endswith(".bin")]
    check(len(entries) == 1, f"the cache holds {entries}")
    month_ago = time.time() - 31 * 24 * 3600
    for answer, confidence in [("error", 9), ("found", 11)]:
        os.utime(entries[0], (month_ago, month_ago))
        db = Database()
        db.entries["found"] = entry(disc, [[(11, s[0]) for s in disc.checksums()]])
        status, stdout, _, _ = ctx.run(image, ["--musicbrainz", db.url("mb"), "--accuraterip", db.url(answer)],
                                       cache=cache)
        db.close()
        check(any("dBAR" in r["path"] for r in db.requests), f"{answer}: the old entry was not asked for again")
        check(status == 0 and verdicts(stdout)[5] == f"accurate (confidence {confidence})", f"{answer}:\n{stdout}")


def shifted_image(ctx, disc, samples):
    """The disc as a drive with a read offset of `samples` delivers it."""
    shift = samples * 4
    data = disc.audio[150 * SECTOR:]
    shifted = (bytes(shift) + data)[:len(data)] if shift >= 0 else (data[-shift:] + bytes(-shift))
    with open(os.path.join(ctx.tmp, "shifted.bin"), "wb") as f:
        f.write(shifted)
    lines = ['FILE "shifted.bin" BINARY']
    for t in disc.table["tracks"]:
        rel = t["start"] - 150
        lines += [f"  TRACK {t['number']:02d} AUDIO",
                  f"    INDEX 01 {rel // 4500:02d}:{rel // 75 % 60:02d}:{rel % 75:02d}"]
    path = os.path.join(ctx.tmp, "shifted.cue")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return path


def case_image_offset(ctx):
    """A disc read by a drive 48 samples early, corrected: exact, and accurate."""
    disc = Disc(ctx, SIM, "disc")
    image = shifted_image(ctx, disc, 48)
    db = Database()
    db.entries["found"] = entry(disc, [[(5, s[1]) for s in disc.checksums()]])
    status, stdout, stderr, out = ctx.run(image, ["--offset", "48", "--musicbrainz", db.url("mb"),
                                                  "--accuraterip", db.url("found")])
    db.close()
    check(status == 0, f"exit status {status}:\n{stdout}{stderr}")
    expect_same_audio(ctx.ripped(out, "ripped"), disc, silent_tail=48 * 4)
    check(verdicts(stdout) == {0: "hidden track, which AccurateRip does not keep", 1: "accurate (confidence 5)",
                               2: "accurate (confidence 5)"}, f"verdicts:\n{stdout}")
    # Uncorrected, the same image is not the disc.
    status, stdout, _, out = ctx.run(image, ["--offline"])
    check(status == 0, stdout)
    try:
        expect_same_audio(ctx.ripped(out, "uncorrected"), disc, silent_tail=48 * 4)
    except Failed:
        return
    raise Failed("the image ripped without the offset is the disc: the image is not shifted")


def emulated(ctx, faults, offset_args, answer="found", offset=0, drives=()):
    disc = Disc(ctx, SIM, f"disc-{ctx.runs}")
    db = Database()
    db.entries[answer] = entry(disc, [[(5, s[0]) for s in disc.checksums()]])
    db.drives = drive_list(drives)
    try:
        status, stdout, stderr, out = ctx.run("/dev/sr0", [*offset_args, "--musicbrainz", db.url("mb"),
                                                           "--accuraterip", db.url(answer)],
                                              emulator=["--record", os.path.join(ctx.tmp, f"record-{ctx.runs}.jsonl"),
                                                        *faults, SIM])
    finally:
        db.close()
    return disc, db, status, stdout, stderr, out


def case_emulated(ctx):
    """A clean rip on the emulated drive: exact and accurate, the offset from the list of drives."""
    disc, db, status, stdout, stderr, out = emulated(ctx, [], [], drives=[("TOLVANE - EMULATED CD-ROM", 0),
                                                                         ("OTHER - DRIVE", 667)])
    check(status == 0, f"exit status {status}:\n{stdout}{stderr}")
    expect_same_audio(ctx.ripped(out, "ripped"), disc)
    check(verdicts(stdout)[1] == "accurate (confidence 5)" and verdicts(stdout)[2] == "accurate (confidence 5)",
          f"verdicts:\n{stdout}")
    check("Read offset: 0 samples (AccurateRip's list of drives)" in read_log(out), f"the drive was not found:\n{read_log(out)}")
    # Two requests (the list of drives, the disc's entry), at least a second apart.
    times = [r["t"] for r in db.requests if "/discid/" not in r["path"]]
    check(len(times) == 2 and times[1] - times[0] >= 0.95, f"requests: {db.requests}")


def case_emulated_scratch(ctx):
    """A scratch in track 2 is named, and the rip fails."""
    first = 150 + 675 + 100  # LBAs inside track 2
    disc, db, status, stdout, stderr, out = emulated(ctx, ["--scratch", f"{first}-{first + 4}"], ["--offset", "0"])
    check(status == 1, f"exit status {status}:\n{stdout}{stderr}")
    got = verdicts(stdout)
    check("could not be read exactly: 5 sectors" in got[2] and "could not be read exactly" not in got[1],
          f"the scratch is not named on track 2:\n{stdout}")
    check("not read exactly: track 2" in stderr, f"stderr:\n{stderr}")
    check(got[1] == "accurate (confidence 5)" and got[2].startswith("not accurate"), f"verdicts:\n{stdout}")


def case_emulated_offset(ctx):
    """The emulated drive reading 48 samples early, ripped with --offset 48."""
    disc, db, status, stdout, stderr, out = emulated(ctx, ["--read-offset", "48", "--slow-read", "400:1500"],
                                                     ["--offset", "48"])
    check(status == 0, f"exit status {status}:\n{stdout}{stderr}")
    expect_same_audio(ctx.ripped(out, "ripped"), disc, silent_tail=48 * 4)
    check(verdicts(stdout)[1] == "accurate (confidence 5)" and verdicts(stdout)[2] == "accurate (confidence 5)",
          f"verdicts:\n{stdout}")
    # The same drive, its offset found in the list of drives by its INQUIRY answer.
    disc, db, status, stdout, stderr, out = emulated(ctx, ["--read-offset", "48"], [],
                                                     drives=[("TOLVANE - EMULATED CD-ROM", 48)])
    check(status == 0, f"exit status {status}:\n{stdout}{stderr}")
    check("Read offset: 48 samples (AccurateRip's list of drives)" in read_log(out), read_log(out))
    expect_same_audio(ctx.ripped(out, "listed"), disc, silent_tail=48 * 4)


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    case, rip, export, shim, demo = sys.argv[1:6]
    if case.startswith("emulated") and not (os.path.exists("/usr/lib/x86_64-linux-gnu/libumockdev-preload.so.0") or
                                            shutil.which("umockdev-run")):
        print("umockdev is not installed")
        sys.exit(77)
    ctx = Context(rip, export, shim, demo)
    try:
        CASES[case](ctx)
    except Failed as failure:
        print(f"FAIL: {failure}")
        sys.exit(1)
    finally:
        shutil.rmtree(ctx.tmp, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
