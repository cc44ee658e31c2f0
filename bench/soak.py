#!/usr/bin/env python3
"""Everything at once: the whole player driven at random on a chaotic simulated drive, its invariants checked.

    bench/soak.py --player BUILD/src/tolvane --face-reader BUILD/tests/face_reader
                  [--seconds 60] [--seed N | --seeds N,N,...] [--sanitized]

Runs the built player on a private Xvfb and D-Bus session bus with SDL's dummy
sound driver, on a simulated disc whose drive fails requests now and then,
reports modes of its own and may hold another disc, or none, when its tray
closes ("sim:...;chaos=SEED"). From the seed it draws steps a user, the
desktop and the drive could take at any moment: clicks and holds on every
button but close, typed keys and track numbers, the popup menu's items and
its track list, MPRIS calls and property writes, window drags, the help
window, pauses long enough for the end of the disc. After every step:

- the player answers an MPRIS call within the bound and its window is mapped;
- once the device trace is quiet, the pictures on the face (read off the X
  server by face_reader) are what the status refresh must show for the mode,
  media flag and position of the last refresh in the trace (TOLVANE_TRACE),
  and MPRIS's PlaybackStatus and track number agree with them;
- every command sent since is in the device's vocabulary with a well-formed
  argument and in range (no "unknown command", "bad argument", "out of range"
  codes, and no number the disc does not hold);
- RSS and open descriptors stay within a margin of what they were after the
  first steps.

At the end the close button is clicked: the player must end by itself with
status 0 (under ASan: no leak, no report), having written its settings with
the layout and repeat state the window and MPRIS showed last.

Prints one line per failure and a summary (steps, seconds, faults the drive
injected as the trace shows them, failures); exits 1 on any failure. A seed
that ever failed belongs in FIXED_SEEDS below, which the short run in the
test suite runs after its random one.
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from player import Session  # noqa: E402

# Seeds that once found a fault; each runs again in every short run.
FIXED_SEEDS = [2, 3, 6, 7, 8, 21, 918273]

# Commands the player sends on purpose although the device refuses them: its
# rules send a play or seek with whatever a failed query left ("Commands are
# never retried; the next refresh shows what the device reports"), and a
# scrub's release goes to the shown time even past the disc's end. Counted
# and shown, not failed on: the trace line's command and code, and the two
# lines before it.
KNOWN = [
    ("a track's start that could not be read is sent as an empty position",
     lambda command, code, before: re.fullmatch(r"(?:seek cdaudio to|play cdaudio from) ?", command) is not None
     and any(c.startswith("status cdaudio position track") and code != 0 for c, code, _ in before)),
    ("a scrub's release goes to the shown time, past the end of the disc (the end of the last track, or a "
     "time shown before the disc changed)",
     lambda command, code, before: code == 261
     and re.fullmatch(r"(?:seek cdaudio to|play cdaudio from) \d+", command) is not None),
    ("track 0 asked for on a disc without one: a scrub released on a display of 00, a typed number whose "
     "second digit a failed query lost",
     lambda command, code, before: code == 261 and re.fullmatch(
         r"status cdaudio (?:length|position) track 0+|play cdaudio from +0+", command) is not None),
]

DRIVE_FAILED = 267
MALFORMED = {257: "unknown command", 258: "wrong device", 259: "extra words", 260: "bad argument",
             261: "out of range"}

# Button centres in window pixels (twips / 15), from the face's layout.
BUTTONS = {
    "prev": (14, 12), "fwrd": (33, 12), "play": (52, 12), "stp": (71, 12), "eject": (90, 12),
    "plus": (136, 12), "rest": (154, 12),
    "rew": (14, 31), "ffwd": (33, 31), "repeat": (154, 31),
}
CLOSE_BUTTON = (171, 12)
BACKGROUND = (115, 3)  # between the track display and the layout switch: drags the window

# What the refresh shows, by (media, mode, parked): element -> picture, None: not checked.
ARR = {"prev": "prevarr", "fwrd": "nextarr", "stp": "stoparr", "eject": "ejectarr", "rew": "rewarr",
       "ffwd": "ffwdarr"}

_TRACK = r"\d{1,2}"
_POSITION = r" *(?:\d{1,2}(?::\d{2}){0,3}|\d+)"
GRAMMAR = re.compile(
    r"(?:open|close|stop|pause|play) cdaudio"
    r"|set cdaudio (?:time format (?:tmsf|milliseconds)|door (?:open|closed))"
    r"|status cdaudio (?:mode|length|position|number of tracks|media present)"
    r"|seek cdaudio to start"
    r"|status cdaudio (?:length|position|type) track (?P<track>" + _TRACK + ")"
    r"|info cdaudio (?:title|performer)(?: track (?P<itrack>" + _TRACK + "))?"
    r"|info cdaudio upc|info cdaudio isrc track (?P<ctrack>" + _TRACK + ")"
    r"|(?:play cdaudio from|seek cdaudio to)(?P<pos>" + _POSITION + ")(?: to(?P<end>" + _POSITION + "))?")


def sim_disc(rng):
    """A disc of short tracks, so that the end of the disc and repeat come round often."""
    tracks = [str(rng.randint(5000, 40000)) for _ in range(rng.randint(1, 12))]
    if rng.random() < 0.3:
        tracks.insert(rng.randint(1, len(tracks)), "d" + str(rng.randint(5000, 20000)))
    if rng.random() < 0.2:
        tracks.insert(0, "h" + str(rng.randint(1000, 5000)))
    return "sim:" + ",".join(tracks)


class Failure(Exception):
    pass


class Trace:
    """The device trace, read as it grows: (command, code, reply) lines."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = b""
        self.lines = []

    def read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return 0
        self.offset += len(data)
        data = self.partial + data
        *complete, self.partial = data.split(b"\n")
        for raw in complete:
            parts = raw.decode("utf-8", "replace").split("\t")
            while len(parts) < 3:
                parts.append("")
            self.lines.append((parts[0], int(parts[1]) if parts[1].lstrip("-").isdigit() else -1, parts[2]))
        return len(complete)


class Soak:
    def __init__(self, args, seed, tmp, session):
        self.args = args
        self.seed = seed
        self.rng = random.Random(seed)
        self.tmp = tmp
        self.env = dict(session.env)
        self.failures = []
        self.steps = 0
        self.checked = 0
        self.faults = {"failed requests": 0, "modes of its own": 0, "discs changed": 0}
        self.known = {}
        self.helped = False
        self.checked_upto = 0     # trace lines whose commands were checked
        self.track_count = None   # the disc's, as last replied
        self.last_count = None
        self.window = None
        self.player = None
        self.face = None
        self.baseline = None
        self.loop_status = None
        self.height = None

    # --- running the player -------------------------------------------------

    def start(self):
        run = os.path.join(self.tmp, f"seed{self.seed}")
        os.mkdir(run)
        self.config = os.path.join(run, "config")
        os.mkdir(self.config)
        self.trace = Trace(os.path.join(run, "trace"))
        self.stderr_path = os.path.join(run, "stderr")
        self.disc = sim_disc(self.rng) + f";chaos={self.seed}"
        env = dict(self.env, XDG_CONFIG_HOME=self.config, XDG_CACHE_HOME=os.path.join(run, "cache"),
                   TOLVANE_TRACE=self.trace.path)
        # No title lookups on the network: the simulated discs name nothing.
        argv = [self.args.player, "--offline", "--device", self.disc]
        if self.rng.random() < 0.5:
            argv.append("-play")
        self.argv = argv
        self.player = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=open(self.stderr_path, "wb"))
        self.face = subprocess.Popen([self.args.face_reader], env=dict(self.env, QT_QPA_PLATFORM="xcb"),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        deadline = time.monotonic() + 30 * self.args.slow
        while time.monotonic() < deadline and self.window is None:
            out = self.xdotool("search", "--onlyvisible", "--name", "^Tolvane$", check=False)
            if out.strip():
                self.window = out.split()[0]
            elif self.player.poll() is not None:
                break
            else:
                time.sleep(0.05)
        if self.window is None:
            raise Failure("no window within %.0f s (exit %s)" % (30 * self.args.slow, self.player.poll()))
        # The session bus name comes after the window.
        deadline = time.monotonic() + 20 * self.args.slow
        while self.mpris_get("PlaybackStatus") is None:
            if time.monotonic() > deadline:
                raise Failure("no MPRIS name on the bus")
            time.sleep(0.05)

    def stop(self):
        for p in (self.face, self.player):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()

    def xdotool(self, *argv, check=True):
        r = subprocess.run(["xdotool", *argv], env=self.env, capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            raise Failure(f"xdotool {' '.join(argv)}: {r.stderr.strip()}")
        return r.stdout

    def dbus(self, *argv, timeout_s=None):
        limit = timeout_s or self.args.bound
        try:
            r = subprocess.run(["dbus-send", "--session", "--print-reply",
                                f"--reply-timeout={int(limit * 1000)}", "--dest=org.mpris.MediaPlayer2.tolvane",
                                "/org/mpris/MediaPlayer2", *argv], env=self.env, capture_output=True, text=True,
                               timeout=limit + 5)
        except subprocess.TimeoutExpired:
            return None
        return r.stdout if r.returncode == 0 else None

    def mpris_get(self, prop):
        out = self.dbus("org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                        f"string:{prop}")
        return out

    def mpris_call(self, method, *argv):
        return self.dbus(f"org.mpris.MediaPlayer2.Player.{method}", *argv)

    # --- the steps ----------------------------------------------------------

    def focus(self):
        self.xdotool("windowfocus", self.window, check=False)

    def popups(self):
        """The player's windows on screen but its face and its help."""
        shown = self.xdotool("search", "--onlyvisible", "--pid", str(self.player.pid), check=False).split()
        helps = self.xdotool("search", "--onlyvisible", "--name", "^Ayuda de Tolvane$", check=False).split()
        return [w for w in shown if w != self.window and w not in helps]

    def click(self, where, button=1):
        x, y = where
        self.xdotool("mousemove", "--window", self.window, str(x), str(y), "click", "--delay", "0", str(button))

    def step(self):
        rng = self.rng
        kind = rng.choices(["button", "hold", "key", "digits", "menu", "tracks", "mpris", "drag", "help", "wait"],
                           weights=[30, 6, 10, 6, 8, 4, 20, 3, 1, 4])[0]
        if kind == "button":
            name = rng.choice(list(BUTTONS))
            self.click(BUTTONS[name])
            return f"click {name}"
        if kind == "hold":
            name = rng.choice(["rew", "ffwd"])
            x, y = BUTTONS[name]
            held = rng.uniform(0.1, 2.5)
            self.xdotool("mousemove", "--window", self.window, str(x), str(y), "mousedown", "1")
            time.sleep(held)
            self.xdotool("mouseup", "1")
            return f"hold {name} {held:.1f} s"
        if kind == "key":
            key = rng.choice(["p", "s", "e", "period", "comma", "Escape", "space", "Return"])
            self.focus()
            self.xdotool("key", "--delay", "0", key)
            return f"key {key}"
        if kind == "digits":
            digits = str(rng.randint(0, 99 if rng.random() < 0.5 else 9))
            if rng.random() < 0.3:
                digits = digits.rjust(2, "0")
            self.focus()
            for d in digits:
                self.xdotool("key", "--delay", "0", d)
                time.sleep(rng.uniform(0, 0.5))
            if rng.random() < 0.5:
                time.sleep(2.2)  # the entry ends by itself
            return f"type {digits}"
        if kind in ("menu", "tracks"):
            self.click(BACKGROUND, 3)
            time.sleep(0.3 * self.args.slow)
            if kind == "tracks":
                keys = ["e", str(rng.randint(1, 9))]
            else:
                # Every item but "&Salir": extendido, visible, original, repetir, desde, guardar, ayuda.
                keys = [rng.choice(["x", "v", "o", "r", "d", "g", "y", "Escape"])]
            for key in keys:
                self.xdotool("key", "--delay", "0", key)
                time.sleep(0.15 * self.args.slow)
            # A menu left open (a disabled item, a track past the list) closes.
            for _ in range(3):
                if not self.popups():
                    break
                self.xdotool("key", "--delay", "0", "Escape")
                time.sleep(0.1)
            return "menu " + " ".join(keys)
        if kind == "mpris":
            method = rng.choice(["Next", "Previous", "Play", "Pause", "PlayPause", "Stop", "Seek", "SetPosition",
                                 "Loop", "Raise", "Position", "OpenUri"])
            if method == "Seek":
                offset = rng.randint(-60, 60) * 1000000
                self.mpris_call("Seek", f"int64:{offset}")
                return f"mpris Seek {offset}"
            if method == "SetPosition":
                track = rng.randint(0, 14)
                at = rng.randint(-5, 60) * 1000000
                self.mpris_call("SetPosition", f"objpath:/io/github/tolvane/Tolvane/track/{track}", f"int64:{at}")
                return f"mpris SetPosition {track} {at}"
            if method == "Loop":
                status = rng.choice(["None", "Track", "Playlist"])
                self.dbus("org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player",
                          "string:LoopStatus", f"variant:string:{status}")
                return f"mpris LoopStatus {status}"
            if method == "Raise":
                self.dbus("org.mpris.MediaPlayer2.Raise")
                return "mpris Raise"
            if method == "Position":
                self.mpris_get("Position")
                return "mpris Position"
            if method == "OpenUri":
                self.mpris_call("OpenUri", "string:file:///nowhere.cue")
                return "mpris OpenUri"
            self.mpris_call(method)
            return f"mpris {method}"
        if kind == "drag":
            # Anywhere in the top half of the screen; the help window sits below.
            geometry = dict(re.findall(r"(\w+)=(\d+)", self.xdotool("getwindowgeometry", "--shell", self.window)))
            dx = rng.randint(0, 1280 - 183) - int(geometry.get("X", 0))
            dy = rng.randint(0, 400) - int(geometry.get("Y", 0))
            self.xdotool("mousemove", "--window", self.window, *map(str, BACKGROUND), "mousedown", "1")
            self.xdotool("mousemove_relative", "--", str(dx // 2), str(dy // 2))
            self.xdotool("mousemove_relative", "--", str(dx - dx // 2), str(dy - dy // 2), "mouseup", "1")
            return f"drag {dx},{dy}"
        if kind == "help":
            self.focus()
            self.xdotool("key", "F1")
            return "key F1"
        pause = rng.uniform(1, 6)
        time.sleep(pause)
        return f"wait {pause:.1f} s"

    # --- the checks ---------------------------------------------------------

    def fail(self, what, step):
        line = f"seed {self.seed} step {self.steps} ({step}): {what}"
        self.failures.append(line)
        print("FAIL " + line, flush=True)

    def answers(self, step):
        began = time.monotonic()
        status = self.mpris_get("PlaybackStatus")
        took = time.monotonic() - began
        if status is None:
            if self.player.poll() is not None:
                raise Failure(f"the player ended (status {self.player.returncode}) after {step}")
            self.fail(f"no answer to an MPRIS call within {self.args.bound:g} s", step)
        elif took > self.args.bound:
            self.fail(f"MPRIS answered after {took:.2f} s", step)
        if not self.xdotool("search", "--onlyvisible", "--name", "^Tolvane$", check=False).strip():
            self.fail("the window is not mapped", step)
            self.xdotool("windowmap", self.window, check=False)

    def check_commands(self, step):
        for i in range(self.checked_upto, len(self.trace.lines)):
            command, code, reply = self.trace.lines[i]
            before = self.trace.lines[max(0, i - 2):i]
            known = next((name for name, test in KNOWN if test(command, code, before)), None)
            if known:
                self.known[known] = self.known.get(known, 0) + 1
                if self.known[known] == 1:
                    print(f"KNOWN seed {self.seed} step {self.steps} ({step}): \"{command}\": {known}", flush=True)
                continue
            if code in MALFORMED:
                self.fail(f"\"{command}\" got {code} ({MALFORMED[code]})", step)
            m = GRAMMAR.fullmatch(command)
            if not m:
                self.fail(f"\"{command}\" is not in the vocabulary", step)
                continue
            if code == DRIVE_FAILED:
                self.faults["failed requests"] += 1
            if command == "status cdaudio mode" and reply in ("not ready", "seeking", "paused"):
                self.faults["modes of its own"] += 1
            if command == "status cdaudio number of tracks" and code == 0:
                if self.last_count is not None and reply != self.last_count:
                    self.faults["discs changed"] += 1
                self.last_count = reply
                self.track_count = int(reply)
            for group in ("track", "itrack", "ctrack"):
                n = m.group(group)
                if n is not None and self.track_count is not None and not 0 <= int(n) <= self.track_count + 1:
                    self.fail(f"\"{command}\" names a track the disc of {self.track_count} does not hold", step)
        self.checked_upto = len(self.trace.lines)

    def last_refresh(self):
        """(mode, media, position) of the last refresh, if nothing but its own queries came after it."""
        lines = self.trace.lines
        tail_ok = re.compile(r"status cdaudio (?:length|number of tracks|position|length track \d+|position track 1"
                             r"|type track \d+)|info cdaudio .*|set cdaudio time format (?:tmsf|milliseconds)")
        for i in range(len(lines) - 3, -1, -1):
            if (lines[i][0] == "status cdaudio mode" and lines[i + 1][0] == "status cdaudio position"
                    and lines[i + 2][0] == "status cdaudio media present"):
                if all(tail_ok.fullmatch(c) for c, _, _ in lines[i + 3:]):
                    mode = lines[i][2] if lines[i][1] == 0 else ""
                    # The track shown comes from the block's last position in
                    # tmsf: the end-of-disc check reads it again.
                    format_tmsf, position = True, ""
                    for c, code, reply in lines[i + 1:]:
                        if c.startswith("set cdaudio time format"):
                            format_tmsf = c.endswith("tmsf")
                        elif c == "status cdaudio position" and format_tmsf:
                            position = reply if code == 0 else ""
                    return mode, lines[i + 2][1] == 0 and lines[i + 2][2] == "true", position
                return None
        return None

    def read_face(self):
        self.face.stdin.write(self.window + "\n")
        self.face.stdin.flush()
        line = self.face.stdout.readline().split()
        if not line:
            raise Failure("the face reader ended")
        width, height = map(int, line[0].split("x"))
        return height, dict(item.split("=", 1) for item in line[1:])

    def check_face(self, step):
        """Waits for a quiet trace after a refresh, then holds the face against it."""
        deadline = time.monotonic() + 5 * self.args.slow
        while time.monotonic() < deadline:
            self.trace.read()
            before = len(self.trace.lines)
            time.sleep(0.08 * self.args.slow)
            if self.trace.read():
                continue
            refresh = self.last_refresh()
            if refresh is None:
                time.sleep(0.05)
                continue
            height, face = self.read_face()
            status = self.mpris_get("PlaybackStatus")
            metadata = self.mpris_get("Metadata")
            if status is None or metadata is None:
                self.fail("no answer to an MPRIS property read", step)
                return
            if self.trace.read() or len(self.trace.lines) != before:
                continue
            self.height = height
            self.compare(refresh, face, status, metadata, step)
            self.checked += 1
            return
        self.fail("no quiet moment after a status refresh within 5 s", step)

    def compare(self, refresh, face, status, metadata, step):
        mode, media, position = refresh
        status = re.search(r'string "(\w+)"', status or "")
        status = status.group(1) if status else None
        want = {}
        if not media:
            want = {"Ind": "IndNoCD", "play": "playdis", "prev": "prevdis", "fwrd": "nextdis", "stp": "stopdis",
                    "eject": "ejectarr", "rew": "rewdis", "ffwd": "ffwddis"}
            statuses = {"Stopped"}
        elif mode == "playing":
            want = dict(ARR, Ind="IndPlay", play="pausearr")
            statuses = {"Playing"}
        elif mode == "paused":
            want = dict(ARR, Ind="IndPause")
            statuses = {"Paused"}
        elif mode == "stopped":
            # At the end of the disc without repeat MPRIS says Stopped at
            # once, on track 1 that Play starts (from the next refresh on,
            # when repeat was turned off there), while the face keeps its
            # pause look until the end-of-disc watch parks it.
            ending = status == "Stopped" and face.get("stp") == "stoparr"
            parked = status == "Stopped" and not ending
            want = dict(ARR, Ind="IndStop" if parked else "IndPause", play="playarr",
                        stp="stopdis" if parked else "stoparr")
            statuses = {"Stopped", "Paused"}
        elif mode == "seeking":
            want = {"prev": "prevdis", "fwrd": "nextdis", "play": "pausedis", "stp": "stopdis", "eject": "ejectarr"}
            if face.get("rew") == "rewarr":  # parked: the scrub pair stays enabled
                want.update(ffwd="ffwdarr")
            else:
                want.update(rew="rewdis", ffwd="ffwddis")
            statuses = None
        else:
            statuses = None
        for el, pic in want.items():
            shown = face.get(el)
            if shown == "-":
                continue  # the compact layout hides the lower row
            if shown != pic:
                self.fail(f"after a refresh that read mode \"{mode}\", media {'present' if media else 'absent'}: "
                          f"{el} shows {shown}, not {pic}", step)
        if statuses is not None and status not in statuses:
            self.fail(f"MPRIS says {status} while the refresh read \"{mode}\" (media {media})", step)
        # A position that could not be read says nothing of the track: MPRIS
        # may go on naming the one it knew.
        if media and re.fullmatch(r"\d\d:\d\d:\d\d:\d\d", position):
            track = int(position[:2])
            number = re.search(r'"xesam:trackNumber"\s+variant\s+int32 (\d+)', metadata or "")
            shown = int(number.group(1)) if number else 0
            # Stopped (parked, or the disc ending) names track 1, that Play
            # starts, wherever the disc stands.
            if shown != track and not (mode == "stopped" and status == "Stopped" and shown == 1):
                self.fail(f"MPRIS names track {shown} ({status}) while the refresh read position {position!r} "
                          f"in mode \"{mode}\"", step)

    def check_resources(self, step):
        pid = self.player.pid
        try:
            rss = next(int(line.split()[1]) for line in open(f"/proc/{pid}/status") if line.startswith("VmRSS:"))
            fds = len(os.listdir(f"/proc/{pid}/fd"))
        except (OSError, StopIteration):
            return
        # The help window's first showing loads fonts and the page once.
        if step in ("key F1", "menu y") and not self.helped:
            self.helped = True
            self.baseline = None
            self.rebase = self.steps + 3
        if (self.steps == self.args.warmup and self.baseline is None) or self.steps == getattr(self, "rebase", None):
            self.baseline = (rss, fds)
            if self.first == (0, 0):
                self.first = self.baseline
        if self.baseline is None:
            return
        self.peak = (max(self.peak[0], rss), max(self.peak[1], fds))
        if fds > self.baseline[1] + 4:
            self.fail(f"{fds} open descriptors, {self.baseline[1]} after the first steps", step)
            self.baseline = (self.baseline[0], fds)
        if self.args.rss_margin and rss > self.baseline[0] + self.args.rss_margin * 1024:
            self.fail(f"RSS {rss // 1024} MiB, {self.baseline[0] // 1024} MiB after the first steps", step)
            self.baseline = (rss, self.baseline[1])

    # --- the end ------------------------------------------------------------

    def close(self):
        loop = self.mpris_get("LoopStatus") or ""
        self.click(CLOSE_BUTTON)
        try:
            code = self.player.wait(timeout=20 * self.args.slow)
        except subprocess.TimeoutExpired:
            self.fail("the player did not end after a click on close", "close")
            return
        if code != 0:
            self.fail(f"the player ended with status {code}", "close")
        settings = os.path.join(self.config, "tolvane", "tolvane.ini")
        try:
            values = dict(re.findall(r"(?m)^(\w+)=(-?\d+)", open(settings).read()))
        except OSError:
            self.fail("no settings file after the close", "close")
            return
        repeat = "Playlist" in loop
        if "Repeat" not in values or (int(values["Repeat"]) != 0) != repeat:
            self.fail(f"Repeat={values.get('Repeat')} saved while MPRIS said {loop.split()[-1:]}", "close")
        extended = self.height is not None and self.height > 30
        if "extendido" not in values or (int(values["extendido"]) != 0) != extended:
            self.fail(f"extendido={values.get('extendido')} saved with a window {self.height} pixels high", "close")

    def report_stderr(self):
        text = open(self.stderr_path, "rb").read().decode("utf-8", "replace")
        for needle in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: ThreadSanitizer"):
            if needle in text:
                at = text.index(needle)
                self.fail(f"{needle}\n" + text[max(0, at - 200):at + 3000], "stderr")
                break

    def run(self, seconds):
        self.peak = (0, 0)
        self.first = (0, 0)
        began = time.monotonic()
        try:
            self.start()
            while time.monotonic() - began < seconds:
                self.steps += 1
                step = self.step()
                if self.args.verbose:
                    print(f"  {self.steps}: {step}", flush=True)
                self.answers(step)
                # Help windows go out of the way of the face.
                for w in self.xdotool("search", "--onlyvisible", "--name", "^Ayuda de Tolvane$", check=False).split():
                    self.xdotool("windowmove", w, "0", "520", check=False)
                self.check_face(step)
                self.trace.read()
                self.check_commands(step)
                self.check_resources(step)
                time.sleep(self.rng.uniform(0, 0.3))
            self.close()
            self.trace.read()
            self.check_commands("close")
        except Failure as e:
            self.fail(str(e), "run")
        finally:
            self.stop()
            self.report_stderr()
            if self.failures and self.args.keep:
                os.makedirs(self.args.keep, exist_ok=True)
                for name in ("trace", "stderr"):
                    shutil.copy(os.path.join(self.tmp, f"seed{self.seed}", name),
                                os.path.join(self.args.keep, f"seed{self.seed}.{name}"))
        self.seconds = time.monotonic() - began
        return not self.failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--player", required=True)
    parser.add_argument("--face-reader", required=True)
    parser.add_argument("--seconds", type=float, default=60.0, help="for the random seed (default 60)")
    parser.add_argument("--seed", type=int, help="default: drawn at random and printed")
    parser.add_argument("--fixed-seconds", type=float, default=12.0, help="for each fixed seed (default 12)")
    parser.add_argument("--no-fixed", action="store_true", help="leave the fixed seeds out")
    parser.add_argument("--bound", type=float, default=2.0, help="seconds an MPRIS call may take (default 2)")
    parser.add_argument("--sanitized", action="store_true",
                        help="a sanitizer build: slower, and RSS is the sanitizer's, so only descriptors count")
    parser.add_argument("--rss-margin", type=int, default=8, help="MiB RSS may grow after the first steps")
    parser.add_argument("--warmup", type=int, default=8, help="steps before RSS and descriptors are taken")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--keep", metavar="DIR", help="copy the trace and stderr of a failed seed here")
    args = parser.parse_args()
    args.slow = 1.0
    if args.sanitized:
        args.slow = 3.0
        args.bound *= 3
        args.rss_margin = 0
    for tool in ("Xvfb", "dbus-daemon", "xdotool", "dbus-send"):
        if not any(os.access(os.path.join(d, tool), os.X_OK) for d in os.environ.get("PATH", "").split(":")):
            sys.exit(f"soak.py: {tool} is missing (scripts/install-deps)")
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 2**31)
    runs = [(seed, args.seconds)] + ([] if args.no_fixed else
                                     [(s, args.fixed_seconds) for s in FIXED_SEEDS])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    totals = {"steps": 0, "checked": 0, "seconds": 0.0, "failures": 0}
    faults = {}
    known = {}
    with tempfile.TemporaryDirectory(prefix="tolvane-soak-") as tmp:
        session = Session(tmp)
        try:
            for s, seconds in runs:
                print(f"seed {s}, {seconds:g} s", flush=True)
                soak = Soak(args, s, tmp, session)
                soak.run(seconds)
                print(f"  {soak.disc}{' -play' if '-play' in soak.argv else ''}: {soak.steps} steps, "
                      f"{soak.checked} faces checked, {soak.seconds:.0f} s, RSS {soak.first[0] / 1024:.1f} MiB after "
                      f"the first steps, peak {soak.peak[0] / 1024:.1f} MiB, fds {soak.first[1]}, peak "
                      f"{soak.peak[1]}, faults: "
                      + ", ".join(f"{k} {v}" for k, v in soak.faults.items())
                      + f"; {len(soak.failures)} failures"
                      + "".join(f"; known: {k} ({v})" for k, v in soak.known.items()), flush=True)
                totals["steps"] += soak.steps
                totals["checked"] += soak.checked
                totals["seconds"] += soak.seconds
                totals["failures"] += len(soak.failures)
                for k, v in soak.faults.items():
                    faults[k] = faults.get(k, 0) + v
                for k, v in soak.known.items():
                    known[k] = known.get(k, 0) + v
        finally:
            session.close()
    print(f"soak: {len(runs)} runs, {totals['steps']} steps, {totals['checked']} faces checked, "
          f"{totals['seconds']:.0f} s, faults injected: " + ", ".join(f"{k} {v}" for k, v in faults.items())
          + f"; {totals['failures']} failures" + "".join(f"; known: {k} ({v})" for k, v in known.items()))
    return 1 if totals["failures"] else 0


if __name__ == "__main__":
    sys.exit(main())
