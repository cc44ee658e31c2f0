#!/usr/bin/env python3
"""Playback cost of Tolvane's libcdio drive against mpv, side by side on the demo image.

    bench/playback.py [--build DIR] [--runs N] [--seconds S]

Both play the same cue/bin image through SDL2: the device console
(tolvane-device) driving the libcdio backend, and
`mpv --no-config --ao=sdl --cdrom-device=IMAGE cdda://`.

CPU and peak RSS: each plays S seconds from track 1 with SDL_AUDIODRIVER=dummy
under /usr/bin/time -v; CPU is user + system time scaled to one minute of
playback (start-up included, as a user pays it).

Play-to-sound: with SDL_AUDIODRIVER=disk, while playing, each player is told to
play from another track ("play cdaudio from N" on the console's standard input;
a JSON "seek" to the track's start on mpv's IPC socket), and the file SDL writes
is watched, every millisecond, for the disc's samples one sector into that
track. The time from sending the command to seeing them is the same measure for
both, and includes SDL's buffer cadence and the 4 KiB stdio buffer of the disk
driver. For Tolvane the drive's own trace clock (TOLVANE_AUDIO_TRACE: from the
play call to the first sample taken by SDL's callback) is shown as well.

Prints a table of medians over the runs. Needs mpv and GNU time
(scripts/install-deps --bench) and a build (scripts/test or cmake) with the
demo images in BUILD/demo.
"""

import argparse
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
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


def env_with(**extra):
    env = dict(os.environ)
    env.update(extra)
    return env


def cost_ours(console, cue, seconds, tmp):
    timing = os.path.join(tmp, "ours.time")
    p = subprocess.Popen(["/usr/bin/time", "-v", "-o", timing, console, "--device", cue],
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=env_with(SDL_AUDIODRIVER="dummy"), text=True)
    p.stdin.write("open cdaudio\nplay cdaudio from 1\n")
    p.stdin.flush()
    time.sleep(seconds)
    p.stdin.write("close cdaudio\n")
    p.stdin.close()
    p.wait()
    return parse_time_v(timing)


def cost_mpv(cue, seconds, tmp):
    timing = os.path.join(tmp, "mpv.time")
    subprocess.run(["/usr/bin/time", "-v", "-o", timing, "mpv", "--no-config", "--ao=sdl", "--no-terminal",
                    f"--cdrom-device={cue}", "cdda://", f"--length={seconds}"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env_with(SDL_AUDIODRIVER="dummy"),
                   check=True)
    return parse_time_v(timing)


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


def latency_ours(console, cue, image, starts, tmp):
    out = os.path.join(tmp, "ours.raw")
    trace = os.path.join(tmp, "ours.trace")
    for f in (out, trace):
        if os.path.exists(f):
            os.remove(f)
    p = subprocess.Popen([console, "--device", cue], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, text=True,
                         env=env_with(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out, TOLVANE_AUDIO_TRACE=trace))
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
    traced = []
    if os.path.exists(trace):
        for line in open(trace).read().splitlines()[1:]:  # the first is the play from track 1
            traced.append(float(line.split("\t")[1].split()[0]))
    return times, traced


def latency_mpv(cue, image, starts, tmp):
    out = os.path.join(tmp, "mpv.raw")
    sock = os.path.join(tmp, "mpv.sock")
    for f in (out, sock):
        if os.path.exists(f):
            os.remove(f)
    p = subprocess.Popen(["mpv", "--no-config", "--ao=sdl", "--no-terminal", f"--cdrom-device={cue}",
                          f"--input-ipc-server={sock}", "cdda://"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=env_with(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out))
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
        client.close()
    finally:
        p.terminate()
        p.wait()
    return times


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--build", default=os.path.join(root, "build", "plain"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=20.0, help="playback per cost run")
    args = parser.parse_args()

    console = os.path.join(args.build, "src", "tolvane-device")
    demo = os.path.join(args.build, "demo")
    cue = os.path.join(demo, "demo.cue")
    for needed in (console, cue, "/usr/bin/time"):
        if not os.path.exists(needed):
            sys.exit(f"playback.py: {needed} is missing (build first; scripts/install-deps --bench)")
    image = open(os.path.join(demo, "demo.bin"), "rb").read()
    starts = read_layout(demo)

    ours_cpu, ours_rss, mpv_cpu, mpv_rss = [], [], [], []
    ours_lat, ours_trace, mpv_lat = [], [], []
    with tempfile.TemporaryDirectory(prefix="tolvane-bench-") as tmp:
        for run in range(args.runs):
            print(f"run {run + 1} of {args.runs}...", file=sys.stderr)
            cpu, rss = cost_ours(console, cue, args.seconds, tmp)
            ours_cpu.append(cpu * 60 / args.seconds)
            ours_rss.append(rss)
            cpu, rss = cost_mpv(cue, args.seconds, tmp)
            mpv_cpu.append(cpu * 60 / args.seconds)
            mpv_rss.append(rss)
            times, traced = latency_ours(console, cue, image, starts, tmp)
            ours_lat += times
            ours_trace += traced
            mpv_lat += latency_mpv(cue, image, starts, tmp)

    rows = [
        ("CPU s per minute of playback", median(ours_cpu), median(mpv_cpu), "%.3f", "<= 1/4 of mpv"),
        ("peak RSS, MiB", median(ours_rss) / 1024, median(mpv_rss) / 1024, "%.1f", "<= 1/3 of mpv"),
        ("play to sound in SDL's file, ms", median(ours_lat), median(mpv_lat), "%.1f", "< 50 ms"),
    ]
    print(f"{args.runs} runs, {args.seconds:g} s of playback each; medians "
          f"(play to sound over {len(ours_lat)} and {len(mpv_lat)} commands)")
    print(f"| {'measure':<34} | {'tolvane':>9} | {'mpv':>9} | {'ratio':>6} | goal")
    print(f"|{'-' * 36}|{'-' * 11}|{'-' * 11}|{'-' * 8}|------")
    for name, ours, theirs, fmt, goal in rows:
        ratio = ours / theirs if theirs else float("nan")
        print(f"| {name:<34} | {fmt % ours:>9} | {fmt % theirs:>9} | {ratio:6.2f} | {goal}")
    print(f"| {'play to first sample in SDL, ms':<34} | {median(ours_trace):>9.1f} | {'-':>9} | {'-':>6} |"
          " drive's trace clock")
    print("per run, tolvane CPU s/min: " + " ".join("%.3f" % v for v in ours_cpu) +
          "; mpv: " + " ".join("%.3f" % v for v in mpv_cpu), file=sys.stderr)


if __name__ == "__main__":
    main()
