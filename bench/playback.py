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
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
from measure import (env_with, latency_console, latency_mpv, median, parse_time_v, read_layout)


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
            times, traced = latency_console(console, cue, image, starts, tmp)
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
