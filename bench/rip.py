#!/usr/bin/python3
"""A rip's speed and what it asks of the drive, beside cd-paranoia.

    scripts/install-deps --bench
    bench/rip.py [--build build/plain] [--runs 3] [--image build/plain/demo/demo.cue]

Each program rips the whole disc on the emulated drive (tools/cd-drive-emulator,
IMAGE as /dev/sr0), and the emulator's request record is summed up:
tolvane-rip (FLAC files, offline) and cd-paranoia -B (WAV files, its default
paranoia). Both read at the speed they ask for: tolvane-rip asks for 8x,
cd-paranoia for none (the drive's 24x); a third row runs cd-paranoia at
-S 8 for the same speed.

A measurement, not a test: it prints a table and never fails on the figures.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
EMULATOR = os.path.join(REPO, "tools", "cd-drive-emulator")


def run(build, image, program, out):
    record = os.path.join(out, "record.jsonl")
    env = dict(os.environ, TOLVANE_DISC_EXPORT=os.path.join(build, "src", "tolvane-disc-export"),
               TOLVANE_DRIVE_SHIM=os.path.join(build, "tools", "libtolvane-drive-shim.so"),
               XDG_CACHE_HOME=os.path.join(out, "cache"))
    start = time.monotonic()
    subprocess.run([EMULATOR, "--record", record, image, "--", *program], cwd=out, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    with open(record, encoding="utf-8") as f:
        requests = [json.loads(line) for line in f if line.strip()]
    reads = [r for r in requests if r["op"] in ("READ CD", "read-audio")]
    return {
        "seconds": seconds,
        "requests": len(requests) - 2,  # without the record's start and exit
        "reads": len(reads),
        "sectors": sum(r.get("count", 0) for r in reads),
        "speed": ",".join(sorted({str(r.get("speed")) for r in requests if r["op"] in ("speed", "SET CD SPEED")})) or "-",
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build", "plain"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--image")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    image = os.path.abspath(args.image or os.path.join(build, "demo", "demo.cue"))
    rip = os.path.join(build, "src", "tolvane-rip")
    programs = {
        "tolvane-rip": [rip, "--device", "/dev/sr0", "--offline", "--out", "."],
        "cd-paranoia -B": ["cd-paranoia", "-d", "/dev/sr0", "-B"],
        "cd-paranoia -B -S 8": ["cd-paranoia", "-d", "/dev/sr0", "-B", "-S", "8"],
    }
    disc = tempfile.mkdtemp(prefix="bench-rip-disc.")
    subprocess.run([os.path.join(build, "src", "tolvane-disc-export"), image, disc], check=True)
    with open(os.path.join(disc, "disc.json"), encoding="utf-8") as f:
        table = json.load(f)
    audio_s = (table["leadout"] - table["tracks"][0]["start"]) / 75
    shutil.rmtree(disc)
    rows = {}
    for name, program in programs.items():
        if not shutil.which(program[0]):
            continue
        results = []
        for _ in range(args.runs):
            out = tempfile.mkdtemp(prefix="bench-rip.")
            results.append(run(build, image, program, out))
            shutil.rmtree(out, ignore_errors=True)
        rows[name] = results
    print(f"{os.path.basename(image)}: {audio_s:.0f} s of audio; medians of {args.runs} runs\n")
    print("| program               | seconds | x real time | requests | reads | sectors read | speed asked |")
    print("|-----------------------|--------:|------------:|---------:|------:|-------------:|------------:|")
    for name, results in rows.items():
        def med(key):
            return statistics.median(r[key] for r in results)
        print(f"| {name:<21} | {med('seconds'):7.1f} | {audio_s / med('seconds'):11.1f} | {med('requests'):8.0f} |"
              f" {med('reads'):5.0f} | {med('sectors'):12.0f} | {results[0]['speed']:>11} |")


if __name__ == "__main__":
    main()
