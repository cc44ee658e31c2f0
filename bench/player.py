#!/usr/bin/env python3
"""The whole player's cost against mpv, the device console and the least playing can cost, in one run.

    bench/player.py [--build DIR] [--runs N] [--long S] [--settle S] [--whole S] [--parked S] [--starts N]

Everything runs under a private Xvfb and D-Bus session with SDL_AUDIODRIVER=dummy:

  player   BUILD/src/tolvane --device BUILD/demo/demo.cue -play
  mpv      mpv --no-config --no-video --ao=sdl --cdrom-device=IMAGE cdda://
  floor    a few lines of C built here: read() the raw image into SDL2's audio
           callback, 2048-sample buffers as the player's SDL output uses
  console  BUILD/src/tolvane-device: "open cdaudio", "play cdaudio from 1"

Runs are paired, one of each program in turn, repeated --runs times; every
figure is the median over the runs of one value a run, printed with the
largest run-to-run spread of its row, so that a row that does not hold
still shows it:

- CPU per minute of playback, start-up left out: time on the CPU summed over
  /proc/PID/task/*/schedstat from --settle seconds into a --long run to a
  second before its end. Peak RSS is that run's VmHWM.
- The whole process's CPU over a --whole run of the player and of the floor,
  start-up and exit included (user + system time from wait4), per minute.
- Wake-ups per second: voluntary + involuntary context switches summed over
  /proc/PID/task/*/status over the same window. Parked: the player started
  without -play, stopped at the start of the disc, sampled the same way for
  --parked seconds after --settle seconds.
- Exec to a mapped window: from just before exec to the X server's MapNotify
  of a window with the program's title on the root window (a small xcb watcher
  built here), for the parked player and for a bare Qt window of the player's
  size (183x23) built here, --starts of each a run, interleaved; and the shared
  objects mapped into each at that moment (/proc/PID/maps).
- Play to sound on a track change: with SDL_AUDIODRIVER=disk, a click on the
  player's next-track button (xdotool), a "play cdaudio from N" on the
  console's input, a seek on mpv's IPC socket; the time from sending it to the
  disc's samples of the new track in the file SDL writes (see playback.py).
  The drive's own trace clock (TOLVANE_AUDIO_TRACE) is shown beside it.

The load average at the start and the end is printed with the figures.
Prints a table of medians, ratios and the goals, per-thread figures after it,
and exits 0 whatever the figures are.
"""

import argparse
import os
import platform
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
from measure import (OutputWatch, end_process, env_with, latency_console, latency_mpv, median, needle_for,
                     read_layout, read_trace, remove_files)

PROGRAMS = ["player", "mpv", "floor", "console"]

FLOOR_C = r"""
#include <SDL.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

static int image = -1;

static void SDLCALL fill(void* unused, Uint8* stream, int length)
{
    (void)unused;
    ssize_t got = read(image, stream, (size_t)length);
    if (got < 0)
        got = 0;
    memset(stream + got, 0, (size_t)(length - got));
}

int main(int argc, char** argv)
{
    /* SDL would turn SIGTERM into a quit event nobody reads. */
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (argc != 2 || (image = open(argv[1], O_RDONLY)) < 0 || SDL_Init(SDL_INIT_AUDIO) != 0)
        return 1;
    SDL_AudioSpec want = {0};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 2048;
    want.callback = fill;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(NULL, 0, &want, NULL, 0);
    if (device == 0)
        return 1;
    SDL_PauseAudioDevice(device, 0);
    for (;;)
        pause();  /* until SIGTERM */
}
"""

BARE_CPP = r"""
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(183, 23);
    window.show();
    return app.exec();
}
"""

# Prints "ready" once it listens, then the CLOCK_MONOTONIC time of the first
# MapNotify on the root window of a window titled argv[1].
WATCH_C = r"""
#include <xcb/xcb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    free(xcb_request_check(c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask)));
    puts("ready");
    fflush(stdout);
    const size_t want = strlen(argv[1]);
    xcb_generic_event_t* e;
    while ((e = xcb_wait_for_event(c)) != NULL) {
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            xcb_window_t w = ((xcb_map_notify_event_t*)e)->window;
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), NULL);
            int match = r && (size_t)xcb_get_property_value_length(r) == want &&
                        memcmp(xcb_get_property_value(r), argv[1], want) == 0;
            free(r);
            if (match) {
                printf("%ld.%09ld\n", (long)now.tv_sec, now.tv_nsec);
                return 0;
            }
        }
        free(e);
    }
    return 1;
}
"""

# The next-track button, in window pixels (twips 360..632 x 75..281, 15 to a pixel).
NEXT_BUTTON = (33, 12)


def build_helpers(tmp):
    """Compiles the floor program, the bare Qt window and the map watcher; returns their paths."""
    def pkg(*names):
        return subprocess.run(["pkg-config", "--cflags", "--libs", *names], check=True, capture_output=True,
                              text=True).stdout.split()

    built = {}
    for name, source, compiler, flags in [
            ("floor", FLOOR_C, "gcc", pkg("sdl2")),
            ("bare", BARE_CPP, "g++", ["-std=c++17", "-fPIC"] + pkg("Qt6Widgets")),
            ("watch", WATCH_C, "gcc", pkg("xcb"))]:
        src = os.path.join(tmp, name + (".cpp" if compiler == "g++" else ".c"))
        with open(src, "w") as f:
            f.write(source)
        exe = os.path.join(tmp, name)
        subprocess.run([compiler, "-O2", "-o", exe, src] + flags, check=True)
        built[name] = exe
    return built


class Session:
    """A private Xvfb on a display it picks itself, a private D-Bus session bus, and a private runtime dir."""

    def __init__(self, tmp):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp", "-noreset"],
                                     pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = f.readline().strip()
        if not display:
            sys.exit("player.py: Xvfb did not start")
        self.dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.dbus.stdout.readline().strip()
        runtime = os.path.join(tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SESSION_MANAGER")}
        self.env.update(DISPLAY=":" + display, DBUS_SESSION_BUS_ADDRESS=address, XDG_RUNTIME_DIR=runtime,
                        QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="dummy")

    def close(self):
        for p in (self.dbus, self.xvfb):
            p.terminate()
            p.wait()


def task_sample(pid):
    """{tid: (name, context switches, ns on the CPU)} for each thread of pid."""
    tasks = {}
    base = f"/proc/{pid}/task"
    try:
        tids = os.listdir(base)
    except FileNotFoundError:
        return tasks
    for tid in tids:
        try:
            name = open(f"{base}/{tid}/comm").read().strip()
            switches = 0
            for line in open(f"{base}/{tid}/status"):
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
            ns = int(open(f"{base}/{tid}/schedstat").read().split()[0])
        except (FileNotFoundError, ProcessLookupError, IndexError):
            continue
        if int(tid) == pid:
            name += " (main)"
        tasks[int(tid)] = (name, switches, ns)
    return tasks


def per_thread(before, after, seconds):
    """{thread name: [wake-ups per second, CPU s per minute]}; threads of one name are added up."""
    rates = {}
    for tid, (name, switches, ns) in after.items():
        _, s0, n0 = before.get(tid, (name, 0, 0))
        rate = rates.setdefault(name, [0.0, 0.0])
        rate[0] += (switches - s0) / seconds
        rate[1] += (ns - n0) / 1e9 * 60 / seconds
    return rates


def peak_rss(pid):
    """VmHWM in KiB. Not wait4's ru_maxrss: that keeps the peak of the forked
    Python before exec, which holds the whole image."""
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except FileNotFoundError:
        pass
    return None


def stop(p, program):
    """Asks p to end; mpv ends by itself (--length): with cdda:// it can hang on SIGTERM."""
    if program == "console":
        p.stdin.write("close cdaudio\n")
        p.stdin.close()
    elif program != "mpv":
        p.send_signal(signal.SIGTERM)


def run_for(argv, env, seconds, program, sample_from=None):
    """Runs argv for `seconds`; returns CPU s, peak RSS KiB, and per-thread rates from sample_from to 1 s before
    the end.

    CPU is None if the program had to be killed."""
    console = program == "console"
    if program == "mpv":
        # It ends by itself, a second after the peak RSS is read; the long
        # and the short run both have the extra second.
        argv = argv + [f"--length={seconds + 1:g}"]
    p = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE if console else subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
    started = time.monotonic()
    if console:
        p.stdin.write("open cdaudio\nplay cdaudio from 1\n")
        p.stdin.flush()
    threads = None
    if sample_from is not None:
        time.sleep(max(0.0, started + sample_from - time.monotonic()))
        t0, before = time.monotonic(), task_sample(p.pid)
        time.sleep(max(0.0, started + seconds - 1.0 - time.monotonic()))
        t1, after = time.monotonic(), task_sample(p.pid)
        threads = per_thread(before, after, t1 - t0)
    time.sleep(max(0.0, started + seconds - time.monotonic()))
    peak = peak_rss(p.pid)
    stop(p, program)
    deadline = time.monotonic() + 15.0
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid == p.pid:
            break
        if time.monotonic() > deadline:
            print(f"player.py: {program} did not end; killed", file=sys.stderr)
            p.kill()
            os.wait4(p.pid, 0)
            p.returncode = -9
            return None, None, threads
        time.sleep(0.01)
    p.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime, peak, threads


def exec_to_visible(argv, title, env, watch):
    """Milliseconds from exec to the map of a window titled `title`, or None."""
    watcher = subprocess.Popen([watch, title], env=env, stdout=subprocess.PIPE, text=True)
    if watcher.stdout.readline().strip() != "ready":
        watcher.kill()
        return None
    started = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        line = watcher.communicate(timeout=10)[0].strip()
    except subprocess.TimeoutExpired:
        watcher.kill()
        line = ""
    objects = shared_objects(p.pid) if line else None
    # Killed, not asked: a SIGTERM this early can land before the
    # player's handler is installed.
    p.kill()
    p.wait()
    return ((float(line) - started) * 1000 if line else None), objects


def shared_objects(pid):
    """The number of distinct shared objects mapped into pid."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            return len({line.split()[-1] for line in f if ".so" in line.rsplit("/", 1)[-1]})
    except OSError:
        return None


def find_window(title, env, limit=10.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=env,
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
        time.sleep(0.05)
    return None


def latency_player(player, cue, image, starts, tmp, env):
    """Play to sound on a click on the next-track button, from track 1 to 2, 3, 4 and 5."""
    out = os.path.join(tmp, "player.raw")
    trace = os.path.join(tmp, "player.trace")
    remove_files(out, trace)
    p = subprocess.Popen([player, "--offline", "--device", cue, "-play"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL,
                         env=env_with(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out, TOLVANE_AUDIO_TRACE=trace))
    watch = OutputWatch(out)
    times = []
    try:
        window = find_window("Tolvane", env)
        if window is None or watch.wait_for(needle_for(image, starts, 1)) is None:
            return times, []
        subprocess.run(["xdotool", "mousemove", "--window", window, *map(str, NEXT_BUTTON)], env=env, check=True)
        for track in (2, 3, 4, 5):
            # The refresh right after a track change can find the drive still
            # seeking, which disables the buttons until the next once-a-second
            # refresh: a click within that second is ignored.
            time.sleep(1.6)
            watch.skip_to_end()
            # From xdotool's return: it sends the click as it ends, and its own
            # start-up (about 4 ms) is no part of the player's answer. Without
            # --delay 0 it waits 100 ms after the click.
            subprocess.run(["xdotool", "click", "--delay", "0", "1"], env=env, check=True)
            sent = time.monotonic()
            heard = watch.wait_for(needle_for(image, starts, track))
            if heard is not None:
                times.append((heard - sent) * 1000)
        time.sleep(0.2)  # the drive writes its trace line on its next wake-up
    finally:
        end_process(p)
    # The start-up play from the first track may be traced or not; the clicks never go there.
    return times, read_trace(trace, skip_first=False, skip_from="00:02:00")


def machine():
    model = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    def version(argv):
        try:
            return subprocess.run(argv, capture_output=True, text=True).stdout.splitlines()[0].strip()
        except (OSError, IndexError):
            return "?"
    return (f"{time.strftime('%Y-%m-%d')}, {os.cpu_count()} CPUs ({model}), Linux {platform.release()}, "
            f"{version(['mpv', '--version'])}, SDL {version(['pkg-config', '--modversion', 'sdl2'])}, "
            f"Qt {version(['pkg-config', '--modversion', 'Qt6Widgets'])}")


def fmt(value, spec):
    return "-" if value is None or value != value else spec % value


def ratio(a, b):
    return a / b if a is not None and b and a == a and b == b else None


def load():
    """The load average and how many other processes were running, as a note beside the figures."""
    try:
        one, five, _, running, _ = open("/proc/loadavg").read().split()
        return f"load average {one} (5 min {five}), {running.split('/')[0]} running"
    except (OSError, ValueError):
        return "load unknown"


def spread(values):
    """(max - min) / median of the per-run values, or None with fewer than two."""
    values = [v for v in values if v is not None and v == v]
    if len(values) < 2 or not median(values):
        return None
    return (max(values) - min(values)) / median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--build", default=os.path.join(root, "build", "release"))
    parser.add_argument("--runs", type=int, default=4, help="paired repetitions (default 4)")
    parser.add_argument("--long", type=float, default=40.0, help="seconds of each playing run (default 40)")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds into a run before it is sampled (default 3)")
    parser.add_argument("--whole", type=float, default=60.0,
                        help="seconds of the whole-process runs of the player and the floor (default 60)")
    parser.add_argument("--parked", type=float, default=20.0, help="seconds the parked player is sampled (default 20)")
    parser.add_argument("--starts", type=int, default=10, help="starts of the player and of the bare window per run")
    args = parser.parse_args()
    if args.long < args.settle + 4:
        sys.exit("player.py: --long must be at least --settle + 4")

    player = os.path.join(args.build, "src", "tolvane")
    console = os.path.join(args.build, "src", "tolvane-device")
    demo = os.path.join(args.build, "demo")
    cue = os.path.join(demo, "demo.cue")
    bin_path = os.path.join(demo, "demo.bin")
    for needed in (player, console, cue):
        if not os.path.exists(needed):
            sys.exit(f"player.py: {needed} is missing (build first, see bench/README.md)")
    for tool in ("mpv", "Xvfb", "dbus-daemon", "xdotool", "gcc", "g++", "pkg-config"):
        if shutil.which(tool) is None:
            sys.exit(f"player.py: {tool} is missing (scripts/install-deps --bench)")
    image = open(bin_path, "rb").read()
    starts = read_layout(demo)
    # A SIGTERM ends the run through the finally clauses, so no Xvfb or player is left behind.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    # Per run: {program: value}; each row's figure is the median over the runs.
    playing = {p: [] for p in PROGRAMS}  # per-thread rates, one dict a run
    rss = {p: [] for p in PROGRAMS}
    whole = {"player": [], "floor": []}
    parked = []
    visible = {"player": [], "bare": []}
    objects = {"player": [], "bare": []}
    heard = {"player": [], "mpv": [], "console": []}
    traced = {"player": [], "console": []}
    loads = [load()]

    with tempfile.TemporaryDirectory(prefix="tolvane-player-bench-") as tmp:
        helpers = build_helpers(tmp)
        session = Session(tmp)
        env = session.env
        argv = {
            "player": [player, "--offline", "--device", cue, "-play"],
            "mpv": ["mpv", "--no-config", "--no-video", "--ao=sdl", "--no-terminal", f"--cdrom-device={cue}",
                    "cdda://"],
            "floor": [helpers["floor"], bin_path],
            "console": [console, "--device", cue],
        }
        begun = time.monotonic()
        try:
            for run in range(args.runs):
                print(f"run {run + 1} of {args.runs} ({time.monotonic() - begun:.0f} s in, {load()})...",
                      file=sys.stderr)
                for program in PROGRAMS:
                    print(f"  {program}: {args.long:g} s", file=sys.stderr)
                    _, peak, threads = run_for(argv[program], env, args.long, program, args.settle)
                    rss[program].append(peak)
                    playing[program].append(threads)
                for program in whole:
                    print(f"  {program}: {args.whole:g} s, whole process", file=sys.stderr)
                    used, _, _ = run_for(argv[program], env, args.whole, program)
                    whole[program].append(used)
                print(f"  player parked, starts, play to sound ({time.monotonic() - begun:.0f} s in)", file=sys.stderr)
                _, _, threads = run_for([player, "--offline", "--device", cue], env,
                                        args.settle + args.parked + 1.0, "player", args.settle)
                parked.append(threads)
                these = {"player": [], "bare": []}
                maps = {"player": [], "bare": []}
                for _ in range(args.starts):
                    for key, command, title in (("player", [player, "--offline", "--device", cue], "Tolvane"),
                                                ("bare", [helpers["bare"]], "bare")):
                        ms, count = exec_to_visible(command, title, env, helpers["watch"])
                        if ms is not None:
                            these[key].append(ms)
                            maps[key].append(count)
                for key in these:
                    visible[key].append(median(these[key]))
                    objects[key].append(median([c for c in maps[key] if c is not None]))
                times, trace = latency_player(player, cue, image, starts, tmp, env)
                heard["player"].append(median(times))
                traced["player"].append(median(trace))
                heard["mpv"].append(median(latency_mpv(cue, image, starts, tmp, env)))
                times, trace = latency_console(console, cue, image, starts, tmp, env)
                heard["console"].append(median(times))
                traced["console"].append(median(trace))
        finally:
            session.close()
    loads.append(load())

    def totals(runs, column):
        return [sum(rate[column] for rate in threads.values()) if threads is not None else None for threads in runs]

    def med(values):
        return median([v for v in values if v is not None and v == v])

    per_run = {
        "cpu": {p: totals(playing[p], 1) for p in PROGRAMS},
        "whole": {p: [v * 60 / args.whole if v is not None else None for v in whole[p]] for p in whole},
        "rss": {p: [v / 1024 if v is not None else None for v in rss[p]] for p in PROGRAMS},
        "wake": {p: totals(playing[p], 0) for p in PROGRAMS},
        "parked_wake": totals(parked, 0),
        "parked_cpu": totals(parked, 1),
    }

    rows = [
        # measure, per run for player, mpv, floor, console, format
        ("CPU s per minute of playback", [per_run["cpu"][p] for p in PROGRAMS], "%.3f"),
        (f"CPU s of a whole {args.whole:g} s run, per minute",
         [per_run["whole"]["player"], None, per_run["whole"]["floor"], None], "%.3f"),
        ("peak RSS, MiB", [per_run["rss"][p] for p in PROGRAMS], "%.1f"),
        ("wake-ups per second, playing", [per_run["wake"][p] for p in PROGRAMS], "%.1f"),
        ("wake-ups per second, parked", [per_run["parked_wake"], None, None, None], "%.1f"),
        ("CPU s per minute, parked", [per_run["parked_cpu"], None, None, None], "%.3f"),
        ("exec to mapped window, ms (*)", [visible["player"], None, visible["bare"], None], "%.1f"),
        ("shared objects mapped (*)", [objects["player"], None, objects["bare"], None], "%.0f"),
        ("play to sound, track change, ms", [heard["player"], heard["mpv"], None, heard["console"]], "%.1f"),
        ("play to first sample (trace), ms", [traced["player"], None, None, traced["console"]], "%.1f"),
    ]

    print(f"Tolvane's whole player against mpv and the floor: {args.runs} paired runs of {args.long:g} s "
          f"(sampled from {args.settle:g} s to 1 s before the end), whole-process runs of {args.whole:g} s, "
          f"parked {args.parked:g} s, {args.starts} starts a run; medians over the runs")
    print(f"{machine()}")
    print(f"load: {loads[0]} at the start, {loads[1]} at the end")
    head = ("measure", "player", "mpv", "floor", "console", "pl/mpv", "pl/floor", "con/floor", "spread")
    widths = (37, 8, 8, 8, 8, 7, 8, 9, 7)
    print("| " + " | ".join(h.ljust(w) if i == 0 else h.rjust(w) for i, (h, w) in enumerate(zip(head, widths))) + " |")
    print("|" + "|".join("-" * (w + 2) if i == 0 else "-" * (w + 1) + ":" for i, w in enumerate(widths)) + "|")
    figures = {}
    for name, columns, spec in rows:
        pl, mp, fl, co = (med(c) if c is not None else None for c in columns)
        # Ratios are taken within each run, where the two programs ran side
        # by side under the same load, and then their median.
        pairs = {"pl/mpv": (columns[0], columns[1]), "pl/floor": (columns[0], columns[2]),
                 "con/floor": (columns[3], columns[2])}
        ratios = {k: ([ratio(x, y) for x, y in zip(a, b)] if a is not None and b is not None else None)
                  for k, (a, b) in pairs.items()}
        figures[name] = (pl, mp, fl, co, {k: (med(v) if v else None) for k, v in ratios.items()})
        # Rows with a partner: the spread of the player's paired ratio; alone: of its figures.
        paired = ratios["pl/floor"] or ratios["pl/mpv"] or ratios["con/floor"]
        worst = spread(paired if paired else columns[0])
        cells = [name, fmt(pl, spec), fmt(mp, spec), fmt(fl, spec), fmt(co, spec),
                 *(fmt(figures[name][4][k], "%.2f") for k in ("pl/mpv", "pl/floor", "con/floor")),
                 fmt(worst * 100 if worst is not None else None, "%.0f%%")]
        print("| " + " | ".join(c.ljust(w) if i == 0 else c.rjust(w)
                                 for i, (c, w) in enumerate(zip(cells, widths))) + " |")
    print("(*) the floor column of these rows is a bare Qt window of the same size. Ratios: the median of the "
          "ratios within each run.\nSpread: (max - min) / median over the runs of the player's ratio to the floor "
          "(else to mpv), or of its figure where it has no partner")

    def row(name):
        return next(v for k, v in figures.items() if k.startswith(name))

    def paired(name, key):
        return row(name)[4][key]

    goals = [
        ("CPU per minute playing <= 1/4 of mpv", paired("CPU s per minute of", "pl/mpv"), 0.25, "x mpv"),
        ("CPU per minute playing <= 2 x the floor", paired("CPU s per minute of", "pl/floor"), 2.0, "x floor"),
        ("console CPU per minute <= 1.2 x the floor", paired("CPU s per minute of", "con/floor"), 1.2, "x floor"),
        (f"whole {args.whole:g} s run's CPU <= 1.3 x the floor's", paired("CPU s of a whole", "pl/floor"), 1.3,
         "x floor"),
        ("peak RSS <= 1/3 of mpv", paired("peak RSS", "pl/mpv"), 1 / 3, "x mpv"),
        ("parked: <= 1 wake-up per second", row("wake-ups per second, parked")[0], 1.0, "/s"),
        ("parked: <= 0.01 CPU s per minute", row("CPU s per minute, parked")[0], 0.01, "s/min"),
        ("playing: <= 25 wake-ups per second", row("wake-ups per second, p")[0], 25.0, "/s"),
        ("exec to mapped <= 1.2 x the bare Qt window", paired("exec to mapped", "pl/floor"), 1.2, "x bare"),
        ("play to sound < 50 ms", row("play to sound")[0], 50.0, "ms"),
    ]
    print("\ngoals:")
    for name, value, limit, unit in goals:
        if value is None or value != value:
            verdict = "not measured"
        elif value <= limit * (1 + 1e-9) or f"{value:.3g}" == f"{limit:.3g}":
            verdict = f"met ({value:.3g} {unit})"
        else:
            verdict = f"MISSED by {value / limit:.2f} times ({value:.3g} {unit} against {limit:.3g})"
        print(f"  {name:<46} {verdict}")

    print("\nper thread: wake-ups per second, CPU s per minute (medians over the runs)")
    for label, runs in [("player, parked", parked)] + [(f"{p}, playing", playing[p]) for p in PROGRAMS]:
        names = sorted({name for threads in runs if threads for name in threads})
        parts = []
        for name in names:
            wakes = median([t[name][0] for t in runs if t and name in t])
            used = median([t[name][1] for t in runs if t and name in t])
            parts.append(f"{name} {wakes:.1f}/s {used:.3f}")
        print(textwrap.fill(f"  {label}: " + "; ".join(parts), width=110, subsequent_indent="      "))

    print("\nper run:")
    for name, columns, spec in rows:
        parts = [f"{p} " + " ".join(fmt(v, spec) for v in c) for p, c in zip(PROGRAMS, columns) if c is not None]
        print(textwrap.fill(f"  {name}: " + "; ".join(parts), width=110, subsequent_indent="      "))
    return 0


if __name__ == "__main__":
    sys.exit(main())
