#!/usr/bin/python3
"""What the player asks of a CD drive, parked and playing, beside mpv.

    scripts/install-deps --bench
    bench/drive.py [--build build/plain] [--seconds 60] [--runs 3]

Each program runs on the emulated drive (tools/cd-drive-emulator, the demo disc
as /dev/sr0) under a private X server and session bus, with SDL's dummy
output, and the emulator's request record is summed up:

- parked: the player started without -play, for --seconds: requests a minute,
  how many turned the disc (reads, spin-ups);
- playing: the player started with -play, and mpv playing cdda:// from the
  same drive, for --seconds: speed requests, reads a minute, the read cadence
  (bursts of reads less than 0.2 s apart: how often, how many sectors), the
  longest pause between reads (the drive spins down after 10 s idle) and the
  audio read ahead of the time played (from the end of the first read).

A measurement, not a test: it prints a table and never fails on the figures.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
EMULATOR = os.path.join(REPO, "tools", "cd-drive-emulator")
SECTOR = 2352
BURST_GAP_S = 0.2


def run(build, program, seconds, record):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy",
               TOLVANE_DISC_EXPORT=os.path.join(build, "src", "tolvane-disc-export"),
               TOLVANE_DRIVE_SHIM=os.path.join(build, "tools", "libtolvane-drive-shim.so"))
    home = tempfile.mkdtemp(prefix="bench-drive-home.")
    env.update(HOME=home, XDG_CONFIG_HOME=home, XDG_RUNTIME_DIR=home)
    cmd = ["xvfb-run", "-a", "dbus-run-session", "--", EMULATOR, "--record", record,
           os.path.join(build, "demo", "demo.cue"), "--", "timeout", "-s", "INT", str(seconds), *program]
    subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(home, ignore_errors=True)
    with open(record, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def summary(record, seconds):
    requests = [r for r in record if "result" in r]
    reads = [r for r in requests if r["op"] in ("READ CD", "read-audio", "READ(10)")]
    opens = [r for r in record if r["op"] == "open"]
    minutes = seconds / 60.0
    out = {
        "requests/min": len(requests) / minutes,
        "opens/min": len(opens) / minutes,
        "reads/min": len(reads) / minutes,
        "spin-ups": sum(1 for r in requests if r.get("spinup")),
        "speed requests": [r.get("speed") for r in requests if r["op"] in ("speed", "SET CD SPEED")],
    }
    if not reads:
        return out
    bursts = [[reads[0]]]
    for r in reads[1:]:
        last = bursts[-1][-1]
        if r["t"] - (last["t"] + last["ms"] / 1000) < BURST_GAP_S:
            bursts[-1].append(r)
        else:
            bursts.append([r])
    starts = [b[0]["t"] for b in bursts]
    intervals = [b - a for a, b in zip(starts, starts[1:])]
    gaps = [b["t"] - (a["t"] + a["ms"] / 1000) for a, b in zip(reads, reads[1:])]
    sound_start = reads[0]["t"] + reads[0]["ms"] / 1000
    read_sectors, ahead = 0, []
    for r in reads:
        read_sectors += r["count"]
        done = r["t"] + r["ms"] / 1000
        if done >= sound_start:
            ahead.append(read_sectors / 75.0 - (done - sound_start))
    out.update({
        "burst interval s": statistics.median(intervals) if intervals else 0,
        "sectors/burst": statistics.median(sum(r["count"] for r in b) for b in bursts),
        "reads/burst": statistics.median(len(b) for b in bursts),
        "sectors/read": statistics.median(r["count"] for r in reads),
        "longest pause s": max(gaps) if gaps else 0,
        "ahead max s": max(ahead),
        "ahead median s": statistics.median(ahead),
    })
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build", "plain"))
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    player = os.path.join(build, "src", "tolvane")
    programs = {"player parked": [player], "player playing": [player, "-play"]}
    if shutil.which("mpv"):
        programs["mpv cdda://"] = ["mpv", "--no-config", "--no-video", "--ao=null", "--cdrom-device=/dev/sr0", "cdda://"]
    else:
        print("mpv not installed (scripts/install-deps --bench): its column is left out", file=sys.stderr)

    work = tempfile.mkdtemp(prefix="bench-drive.")
    results = {}
    for name, program in programs.items():
        results[name] = []
        for i in range(args.runs):
            record = run(build, program, args.seconds, os.path.join(work, "".join(c if c.isalnum() else "_" for c in name) + f"-{i}.jsonl"))
            results[name].append(summary(record, args.seconds))

    keys = ["requests/min", "opens/min", "reads/min", "spin-ups", "speed requests", "sectors/read", "reads/burst",
            "sectors/burst", "burst interval s", "longest pause s", "ahead median s", "ahead max s"]
    names = list(results)
    print(f"Medians of {args.runs} runs of {args.seconds} s on the emulated drive (demo disc):\n")
    print("| measure | " + " | ".join(names) + " |")
    print("|---|" + "---:|" * len(names))
    for key in keys:
        cells = []
        for name in names:
            values = [r[key] for r in results[name] if key in r]
            if not values:
                cells.append("-")
            elif key == "speed requests":
                cells.append(" ".join(f"{v}x" if v else "max" for v in values[len(values) // 2]) or "none")
            else:
                cells.append(f"{statistics.median(values):.2f}")
        print(f"| {key} | " + " | ".join(cells) + " |")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
