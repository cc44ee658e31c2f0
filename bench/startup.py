#!/usr/bin/env python3
"""The player's start against a bare Qt window's, side by side, and what it costs to end.

    bench/startup.py [--build DIR] [--against [NAME=]DIR ...] [--starts N] [--short S]

Everything runs under a private Xvfb and D-Bus session (as bench/player.py's),
`tolvane --offline --device BUILD/demo/demo.cue`, parked; each --against adds
another build of the player (another tree, e.g. before a change) as a row.

- Instructions to the map request: valgrind's callgrind, user-space
  instructions of every thread from exec to the program's first
  xcb_map_window(), where a preloaded shim built here flushes the request and
  ends the process. The dynamic loader, the toolkit's start and the player's
  own are all in it. Nearly the same from run to run, so it shows what a
  change does where the wall clock is too noisy to.
- Instructions of a whole short run: the same count over a run of the
  player with -play, ended by SIGTERM after --short seconds: start-up,
  the first play (the sound library loaded) and the way out.
- Exec to mapped window, ms: from just before exec to the X server's
  MapNotify, --starts of each program interleaved in random order; the median
  and its ratio to the bare window's. Shared objects mapped at that moment.

Prints a table and exits 0 whatever the figures are.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
from measure import median
from player import Session, build_helpers, exec_to_visible

EXIT_AT_MAP_C = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <unistd.h>
#include <xcb/xcb.h>

/* The first window's map request goes out, then the process ends. */
xcb_void_cookie_t xcb_map_window(xcb_connection_t* c, xcb_window_t w)
{
    xcb_void_cookie_t (*real)(xcb_connection_t*, xcb_window_t) =
        (xcb_void_cookie_t (*)(xcb_connection_t*, xcb_window_t))dlsym(RTLD_NEXT, "xcb_map_window");
    xcb_void_cookie_t r = real(c, w);
    xcb_flush(c);
    _exit(0);
    return r;
}
"""


def callgrind(argv, env, seconds=None):
    """User-space instructions of argv under callgrind; ended by SIGTERM after `seconds` if given."""
    out = tempfile.NamedTemporaryFile(suffix=".callgrind", delete=False)
    out.close()
    p = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}", *argv], env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if seconds is not None:
        time.sleep(seconds)
        p.send_signal(signal.SIGTERM)
    try:
        _, err = p.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        p.kill()
        err = p.communicate()[1]
    os.unlink(out.name)
    for line in err.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip())
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--build", default=os.path.join(root, "build", "release"))
    parser.add_argument("--against", action="append", default=[], metavar="[NAME=]DIR",
                        help="another build of the player, shown beside it (repeatable)")
    parser.add_argument("--starts", type=int, default=30, help="starts of each program (default 30)")
    parser.add_argument("--short", type=float, default=3.0, help="seconds of the whole short run (default 3)")
    args = parser.parse_args()
    for tool in ("valgrind", "Xvfb", "dbus-daemon", "gcc", "g++", "pkg-config"):
        if shutil.which(tool) is None:
            sys.exit(f"startup.py: {tool} is missing (scripts/install-deps --bench)")
    builds = {"player": args.build}
    for i, other in enumerate(args.against):
        name, _, path = other.rpartition("=")
        builds[name or f"against {i + 1}"] = path
    players = {}
    for name, build in builds.items():
        players[name] = os.path.join(build, "src", "tolvane")
        if not os.path.exists(players[name]):
            sys.exit(f"startup.py: {players[name]} is missing (build first, see bench/README.md)")
    cue = os.path.join(args.build, "demo", "demo.cue")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    with tempfile.TemporaryDirectory() as tmp:
        helpers = build_helpers(tmp)
        shim = os.path.join(tmp, "exit_at_map.so")
        with open(shim + ".c", "w") as f:
            f.write(EXIT_AT_MAP_C)
        subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-o", shim, shim + ".c", "-ldl"], check=True)
        session = Session(tmp)
        try:
            env = session.env
            commands = {"bare window": ([helpers["bare"]], "bare")}
            for name, path in players.items():
                commands[name] = ([path, "--offline", "--device", cue], "Tolvane")

            to_map = {k: callgrind(argv, {**env, "LD_PRELOAD": shim}) for k, (argv, _) in commands.items()}
            whole = {k: callgrind(commands[k][0] + ["-play"], env, args.short) for k in players}

            ms = {k: [] for k in commands}
            objects = {k: [] for k in commands}
            load_before = os.getloadavg()[0]
            for _ in range(args.starts):
                order = list(commands)
                random.shuffle(order)
                for k in order:
                    argv, title = commands[k]
                    took, count = exec_to_visible(argv, title, env, helpers["watch"])
                    if took is not None:
                        ms[k].append(took)
                        objects[k].append(count)
            load_after = os.getloadavg()[0]
        finally:
            session.close()

    bare_ms = median(ms["bare window"]) if ms["bare window"] else None
    print(f"{args.starts} starts of each, interleaved; load average {load_before:.2f} at the start, "
          f"{load_after:.2f} at the end")
    print()
    width = max(12, *(len(k) for k in commands))
    print(f"| {'program':<{width}} | {'instructions to map':>19} | {'x bare':>6} | {'whole short run':>15} | "
          f"{'exec to mapped, ms':>18} | {'x bare':>6} | {'objects':>7} |")
    print(f"|{'-' * (width + 2)}|{'-' * 20}:|{'-' * 7}:|{'-' * 16}:|{'-' * 19}:|{'-' * 7}:|{'-' * 8}:|")
    for k in commands:
        ins = to_map[k]
        ins_ratio = f"{ins / to_map['bare window']:.2f}" if ins and to_map["bare window"] else "-"
        m = median(ms[k]) if ms[k] else None
        m_ratio = f"{m / bare_ms:.2f}" if m and bare_ms else "-"
        w = whole.get(k)
        print(f"| {k:<{width}} | {(f'{ins / 1e6:.1f} M' if ins else '-'):>19} | {ins_ratio:>6} | "
              f"{(f'{w / 1e6:.1f} M' if w else '-'):>15} | {(f'{m:.1f}' if m else '-'):>18} | {m_ratio:>6} | "
              f"{(f'{median(objects[k]):.0f}' if objects[k] else '-'):>7} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
