"""What bench/playback.py and bench/player.py share: the demo image's layout,
GNU time's report, watching the file SDL's disk driver writes, and
play-to-sound on the device console and on mpv."""

import json
import os
import re
import socket
import statistics
import subprocess
import time

SECTOR = 2352
NEEDLE = 256  # bytes looked for in the output
NEEDLE_OFFSET = SECTOR  # one sector into the new position, so a sample of rounding in a seek does not matter
TARGET_TRACKS = [3, 5, 2, 4]


def read_layout(demo_dir):
    """Track starts in sectors, from demo.txt ("number sectors" per line)."""
    starts, at = {}, 0
    with open(os.path.join(demo_dir, "demo.txt")) as f:
        for line in f:
            number, sectors = (int(x) for x in line.split())
            starts[number] = at
            at += sectors
    return starts


def parse_time_v(path):
    text = open(path).read()
    user = float(re.search(r"User time \(seconds\): ([\d.]+)", text).group(1))
    system = float(re.search(r"System time \(seconds\): ([\d.]+)", text).group(1))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    return user + system, rss


def env_with(base=None, **extra):
    env = dict(os.environ if base is None else base)
    env.update(extra)
    return env


def median(values):
    return statistics.median(values) if values else float("nan")


class OutputWatch:
    """Follows the file SDL's disk driver writes and finds bytes in what it appends."""

    def __init__(self, path):
        self.path = path
        self.seen = 0

    def wait_for(self, needle, limit=10.0):
        """The time the file first holds `needle` past what was searched before, or None."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            start = max(0, self.seen - len(needle) + 1)
            try:
                with open(self.path, "rb") as f:
                    f.seek(start)
                    data = f.read()
            except FileNotFoundError:
                data = b""
            now = time.monotonic()
            found = data.find(needle)
            if found >= 0:
                self.seen = start + found + len(needle)
                return now
            self.seen = max(self.seen, start + len(data))
            time.sleep(0.001)
        return None

    def skip_to_end(self):
        self.seen = os.path.getsize(self.path) if os.path.exists(self.path) else 0


def needle_for(image, starts, track):
    at = starts[track] * SECTOR + NEEDLE_OFFSET
    return image[at:at + NEEDLE]


def remove_files(*paths):
    for path in paths:
        if os.path.exists(path):
            os.remove(path)


def end_process(p, signal_first=True, limit=10.0):
    """Ends p: SIGTERM unless told otherwise, SIGKILL if it has not gone after `limit` s. True if it ended by itself."""
    if signal_first:
        p.terminate()
    try:
        p.wait(timeout=limit)
        return True
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return False


def read_trace(path, skip_first=True, skip_from=None):
    """Milliseconds from each play call to the first sample SDL took, from TOLVANE_AUDIO_TRACE's file.

    Lines are "play-to-sound<TAB>N ms<TAB>from MM:SS:FF"; `skip_from` leaves out the plays from that position."""
    if not os.path.exists(path):
        return []
    lines = open(path).read().splitlines()[1 if skip_first else 0:]
    return [float(line.split("\t")[1].split()[0]) for line in lines if line.split("\t")[2] != f"from {skip_from}"]


def latency_console(console, cue, image, starts, tmp, base_env=None):
    """Play to sound on the device console for each of TARGET_TRACKS, and the drive's trace clock."""
    out = os.path.join(tmp, "console.raw")
    trace = os.path.join(tmp, "console.trace")
    remove_files(out, trace)
    p = subprocess.Popen([console, "--device", cue], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, text=True,
                         env=env_with(base_env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out,
                                      TOLVANE_AUDIO_TRACE=trace))
    watch = OutputWatch(out)
    p.stdin.write("open cdaudio\nplay cdaudio from 1\n")
    p.stdin.flush()
    times = []
    if watch.wait_for(needle_for(image, starts, 1)) is not None:
        for track in TARGET_TRACKS:
            time.sleep(1.0)
            watch.skip_to_end()
            sent = time.monotonic()
            p.stdin.write(f"play cdaudio from {track}\n")
            p.stdin.flush()
            heard = watch.wait_for(needle_for(image, starts, track))
            if heard is not None:
                times.append((heard - sent) * 1000)
    p.stdin.write("close cdaudio\n")
    p.stdin.close()
    p.wait()
    return times, read_trace(trace)


def latency_mpv(cue, image, starts, tmp, base_env=None):
    """Play to sound on mpv: a seek to each of TARGET_TRACKS on its IPC socket."""
    out = os.path.join(tmp, "mpv.raw")
    sock = os.path.join(tmp, "mpv.sock")
    remove_files(out, sock)
    p = subprocess.Popen(["mpv", "--no-config", "--no-video", "--ao=sdl", "--no-terminal",
                          f"--cdrom-device={cue}", f"--input-ipc-server={sock}", "cdda://"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=env_with(base_env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out))
    watch = OutputWatch(out)
    times = []
    try:
        if watch.wait_for(needle_for(image, starts, 1)) is None:
            return times
        client = socket.socket(socket.AF_UNIX)
        for _ in range(1000):
            try:
                client.connect(sock)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                time.sleep(0.01)
        for track in TARGET_TRACKS:
            time.sleep(1.0)
            watch.skip_to_end()
            sent = time.monotonic()
            command = {"command": ["seek", starts[track] / 75.0, "absolute+exact"]}
            client.sendall((json.dumps(command) + "\n").encode())
            heard = watch.wait_for(needle_for(image, starts, track))
            if heard is not None:
                times.append((heard - sent) * 1000)
        client.sendall(b'{"command": ["quit"]}\n')
        client.close()
    finally:
        end_process(p, signal_first=False, limit=5.0)  # it was told to quit; SIGTERM can hang it
    return times
