#!/usr/bin/python3
"""What playing a CD costs on a drive: the player beside a floor program and mpv, in one run.

    scripts/install-deps
    bench/drive.py [--build build/plain] [--seconds 60] [--settle 10] [--runs 3]

Each program runs on the emulated drive (tools/cd-drive-emulator, the demo disc
as /dev/sr0) under a private X server and session bus, with SDL's dummy
output (mpv: its null output):

  player parked    BUILD/src/tolvane --offline             (stopped at the disc's start)
  player playing   BUILD/src/tolvane --offline -play
  floor playing    BUILD/bench/tolvane-drive-floor: asks for 4x once, reads
                   75 sectors a second with CDROMREADAUDIO into SDL's callback
  mpv paused       mpv --no-config --no-video --ao=null --pause cdda://
  mpv playing      mpv --no-config --no-video --ao=null cdda://

Runs are interleaved, one of each program in turn, --runs times; every figure
is the median over the runs. From --settle seconds after the start to
--seconds (start-up left out):

- CPU: time on the CPU summed over /proc/PID/task/*/schedstat, per minute;
- wake-ups: voluntary and involuntary context switches summed over
  /proc/PID/task/*/status, per second;
- drive requests, opens of the node and reads, per minute, from the
  emulator's record;
- peak RSS: VmHWM at the end.

And over the whole run, from the record: spin-ups, the speeds asked for, the
read cadence (bursts of reads less than 0.2 s apart: how often, how many
sectors), the longest pause between reads (the drive spins down after 10 s
idle) and the audio read ahead of the time played (from the end of the first
read). The load average at the start and the end is printed with the table.

A measurement, not a test: it prints a table and never fails on the figures.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from player import Session, load, machine, peak_rss, task_sample

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
EMULATOR = os.path.join(REPO, "tools", "cd-drive-emulator")
BURST_GAP_S = 0.2
READS = ("READ CD", "read-audio", "read-raw", "READ(10)")


def run(build, program, seconds, settle, work, env):
    """One program on the emulated drive: (its request record, the window's process figures)."""
    record_path = os.path.join(work, "record.jsonl")
    pid_path = os.path.join(work, "pid")
    for path in (record_path, pid_path):
        if os.path.exists(path):
            os.unlink(path)
    # The emulator finds the export program and its shim in the build that holds the image.
    # The shell writes the pid the program keeps through its exec.
    cmd = [EMULATOR, "--record", record_path, os.path.join(build, "demo", "demo.cue"), "--",
           "sh", "-c", 'echo $$ > "$0"; exec "$@"', pid_path, *program]
    emulator = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.monotonic()
    pid = None
    while pid is None and time.monotonic() < start + 30:
        try:
            with open(pid_path) as f:
                pid = int(f.read().strip() or 0) or None
        except (FileNotFoundError, ValueError):
            time.sleep(0.05)
    figures = {}
    try:
        if pid is None:
            raise RuntimeError(f"{program[0]} did not start")
        time.sleep(max(0.0, start + settle - time.monotonic()))
        t0, before = time.monotonic(), task_sample(pid)
        time.sleep(max(0.0, start + seconds - time.monotonic()))
        t1, after = time.monotonic(), task_sample(pid)
        rss = peak_rss(pid)
        window = t1 - t0
        switches = sum(s for _, s, _ in after.values()) - sum(before.get(t, (0, 0, 0))[1] for t in after)
        ns = sum(n for _, _, n in after.values()) - sum(before.get(t, (0, 0, 0))[2] for t in after)
        figures = {"CPU s a minute": ns / 1e9 * 60 / window, "wake-ups a second": switches / window,
                   "peak RSS MiB": rss / 1024 if rss else None, "window": (t0, t1)}
    finally:
        if pid is not None:
            try:
                os.kill(pid, signal.SIGINT)
            except ProcessLookupError:
                pass
        try:
            emulator.wait(timeout=20)
        except subprocess.TimeoutExpired:
            if pid is not None:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            emulator.kill()
            emulator.wait()
    with open(record_path, encoding="utf-8") as f:
        record = [json.loads(line) for line in f if line.strip()]
    return record, figures


def summary(record, figures):
    requests = [r for r in record if "result" in r]
    reads = [r for r in requests if r["op"] in READS]
    out = {k: v for k, v in figures.items() if k != "window"}
    if "window" in figures:
        base = record[0]["monotonic"]
        lo, hi = (t - base for t in figures["window"])
        minutes = (hi - lo) / 60.0

        def rate(rows):
            return sum(1 for r in rows if lo <= r["t"] < hi) / minutes
        out.update({"drive requests a minute": rate(requests),
                    "opens of the node a minute": rate(r for r in record if r["op"] == "open"),
                    "reads a minute": rate(reads)})
    out.update({"spin-ups": sum(1 for r in requests if r.get("spinup")),
                "speed requests": [r.get("speed") for r in requests if r["op"] in ("speed", "SET CD SPEED")]})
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
        "sectors a read": statistics.median(r["count"] for r in reads),
        "reads a burst": statistics.median(len(b) for b in bursts),
        "sectors a burst": statistics.median(sum(r["count"] for r in b) for b in bursts),
        "burst every s": statistics.median(intervals) if intervals else 0,
        "longest pause between reads s": max(gaps) if gaps else 0,
        "audio ahead median s": statistics.median(ahead),
        "audio ahead max s": max(ahead),
    })
    return out


ROWS = [("CPU s a minute", "%.4f"), ("wake-ups a second", "%.1f"), ("drive requests a minute", "%.0f"),
        ("opens of the node a minute", "%.0f"), ("reads a minute", "%.0f"), ("peak RSS MiB", "%.1f"),
        ("spin-ups", "%.0f"), ("speed requests", None), ("sectors a read", "%.0f"), ("reads a burst", "%.0f"),
        ("sectors a burst", "%.0f"), ("burst every s", "%.2f"), ("longest pause between reads s", "%.2f"),
        ("audio ahead median s", "%.2f"), ("audio ahead max s", "%.2f")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build", "plain"))
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--settle", type=float, default=10)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    player = os.path.join(build, "src", "tolvane")
    floor = os.path.join(build, "bench", "tolvane-drive-floor")
    for path in (player, floor):
        if not os.access(path, os.X_OK):
            sys.exit(f"drive.py: {path} is not built")
    programs = {"player parked": [player, "--offline"], "player playing": [player, "--offline", "-play"],
                "floor playing": [floor]}
    mpv = ["mpv", "--no-config", "--no-video", "--ao=null", "--cdrom-device=/dev/sr0"]
    if shutil.which("mpv"):
        programs.update({"mpv paused": [*mpv, "--pause", "cdda://"], "mpv playing": [*mpv, "cdda://"]})
    else:
        print("mpv not installed (scripts/install-deps): its columns are left out", file=sys.stderr)

    work = tempfile.mkdtemp(prefix="bench-drive.")
    session = Session(work)
    results = {name: [] for name in programs}
    load_before = load()
    try:
        for i in range(args.runs):
            for name, program in programs.items():
                home = os.path.join(work, f"home-{i}-{len(results[name])}-{name.replace(' ', '-')}")
                os.makedirs(home)
                env = dict(session.env, SDL_AUDIODRIVER="dummy", HOME=home, XDG_CONFIG_HOME=home,
                           XDG_CACHE_HOME=home)
                record, figures = run(build, program, args.seconds, args.settle, work, env)
                results[name].append(summary(record, figures))
    finally:
        session.close()
        load_after = load()
        shutil.rmtree(work, ignore_errors=True)

    names = list(results)
    print(f"Medians of {args.runs} runs of {args.seconds:g} s each, from {args.settle:g} s in, on the emulated drive "
          f"(demo disc); {machine()}")
    print(f"Load at the start: {load_before}; at the end: {load_after}\n")
    print("| measure | " + " | ".join(names) + " |")
    print("|---|" + "---:|" * len(names))
    for key, spec in ROWS:
        cells = []
        for name in names:
            values = [r[key] for r in results[name] if r.get(key) is not None]
            if not values:
                cells.append("-")
            elif spec is None:
                cells.append(" ".join(f"{v}x" if v else "max" for v in values[len(values) // 2]) or "none")
            else:
                cells.append(spec % statistics.median(values))
        print(f"| {key} | " + " | ".join(cells) + " |")
    floor_row = {key: [r.get(key) for r in results["floor playing"]] for key in ("CPU s a minute", "wake-ups a second")}
    for key, values in floor_row.items():
        mine = [r.get(key) for r in results["player playing"]]
        if all(v for v in values + mine):
            print(f"\nplayer playing / floor, {key}: {statistics.median(mine) / statistics.median(values):.2f}x", end="")
    print()


if __name__ == "__main__":
    main()
