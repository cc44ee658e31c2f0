#!/usr/bin/env python3
"""What comes from outside the player cannot hold its window or lose what it
keeps. Each case runs the built player on an X server and a session bus of
its own: while the case feeds it, and after, the window answers an MPRIS call
within 1 s; SIGTERM then ends the process within 3 s, with status 0.

    outside_inputs_test.py PLAYER STAND_IN DEMO_DIR [CASE...]

Cases: markup titles from a sheet and from the loopback service (hovered,
so that the tooltip shows them), a FIFO and a link in the title cache, a
client of the second start's socket that drips a byte every 50 ms, OpenUri
on files that are no drives and on a 64 kB name (refused, the disc kept, the
log's lines short), and the settings file edited while the player runs."""

import json
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

PLAYER, STAND_IN, DEMO = sys.argv[1:4]
ANSWER_S = 1.0  # the longest the window may take to answer
CLOSE_S = 3.0   # from SIGTERM to the process's end
TRACK_DISPLAY = (112, 11)  # window pixels: the centre of the track display
MPRIS = ["--dest=org.mpris.MediaPlayer2.tolvane", "/org/mpris/MediaPlayer2"]


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def wait_for(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise Failed(f"{what}: not within {seconds} s")


class Desktop:
    """A private Xvfb and session bus, and the player's directories."""

    def __init__(self, tmp):
        self.tmp = tmp
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp", "-noreset"],
                                     pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = f.readline().strip()
        check(display, "Xvfb did not start")
        self.dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.dbus.stdout.readline().strip()
        check(address, "dbus-daemon did not start")
        self.runtime = os.path.join(tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SESSION_MANAGER")}
        self.env.update(DISPLAY=":" + display, DBUS_SESSION_BUS_ADDRESS=address, XDG_RUNTIME_DIR=self.runtime,
                        XDG_CONFIG_HOME=os.path.join(tmp, "config"), XDG_CACHE_HOME=os.path.join(tmp, "cache"),
                        QT_QPA_PLATFORM="xcb", SDL_AUDIODRIVER="dummy")
        self.player = None

    def start(self, *args):
        self.stderr_path = os.path.join(self.tmp, "stderr")
        self.player = subprocess.Popen([PLAYER, *args], env=self.env, cwd=self.tmp,
                                       stdout=subprocess.DEVNULL, stderr=open(self.stderr_path, "w"))
        wait_for("the player on the bus", lambda: self.call_ok() or self.player.poll() is not None, 30)
        check(self.player.poll() is None, f"the player ended at the start: {self.stderr()}")

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def dbus_send(self, *argv, timeout=ANSWER_S):
        return subprocess.run(["dbus-send", "--session", "--print-reply", f"--reply-timeout={int(timeout * 1000)}",
                               *MPRIS, *argv], env=self.env, capture_output=True, text=True, timeout=30)

    def get(self, prop):
        return self.dbus_send("org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                              f"string:{prop}")

    def call_ok(self):
        return self.get("PlaybackStatus").returncode == 0

    def answers(self, when):
        # A call lost to a loaded machine is tried again; a window that is
        # held answers neither.
        for _ in range(2):
            if self.call_ok():
                return
        raise Failed(f"{when}: the window did not answer within {ANSWER_S:g} s")

    def metadata(self):
        out = self.get("Metadata").stdout
        fields = {}
        key = None
        for line in out.splitlines():
            line = line.strip()
            if line.startswith('string "xesam:') or line.startswith('string "mpris:'):
                key = line[len('string "'):-1]
            elif key and line.startswith("variant"):
                value = line[len("variant"):].strip()
                fields[key] = value[len('string "'):-1] if value.startswith('string "') else value
                key = None
        return fields

    def hover_track_display(self):
        window = wait_for("the window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.player.pid)], env=self.env,
            capture_output=True, text=True).stdout.split(), 10)[0]
        # Tooltips show in the active window; without a window manager the
        # input focus makes it so.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env, check=True, timeout=10)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                                  capture_output=True, text=True, check=True).stdout
        at = dict(line.split("=", 1) for line in geometry.split())
        left, top = int(at["X"]), int(at["Y"])
        # In from beside the window, a few pixels at a time, as a hand moves it.
        for x in range(left - 8, left + TRACK_DISPLAY[0] + 1, 4):
            subprocess.run(["xdotool", "mousemove", str(x), str(top + TRACK_DISPLAY[1])], env=self.env, check=True)
            time.sleep(0.02)
        time.sleep(1.0)  # the tooltip's delay
        self.answers("hovered over the track display")
        wait_for("the tooltip", lambda: self.tooltip_shown(), 5)

    def tooltip_shown(self):
        # The strip and the tooltip, each a window of the player's shown.
        shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.player.pid)], env=self.env,
                               capture_output=True, text=True).stdout.split()
        return len(shown) >= 2

    def close(self):
        self.player.send_signal(signal.SIGTERM)
        began = time.monotonic()
        try:
            code = self.player.wait(timeout=CLOSE_S)
        except subprocess.TimeoutExpired:
            raise Failed(f"the process did not end within {CLOSE_S:g} s of SIGTERM")
        check(code == 0, f"the player ended with {code}: {self.stderr()}")
        return time.monotonic() - began

    def end(self):
        if self.player and self.player.poll() is None:
            self.player.kill()
            self.player.wait()
        for p in (self.dbus, self.xvfb):
            p.terminate()
            p.wait()


class StandIn:
    def __init__(self, tmp, env):
        self.log = os.path.join(tmp, "requests")
        self.proc = subprocess.Popen([sys.executable, STAND_IN, self.log], stdout=subprocess.PIPE, text=True, env=env)
        self.port = int(self.proc.stdout.readline())

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def requests(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def end(self):
        self.proc.kill()
        self.proc.wait()


MARKUP = ["<b>bold</b> <font size=7>big</font>", "<table width=3000><tr><td>wide</td></tr></table>"]


def fifo_in(tmp):
    path = os.path.join(tmp, "fifo")
    if not os.path.exists(path):
        os.mkfifo(path)
    return path


def case_markup_from_a_sheet(desk):
    image = os.path.join(desk.tmp, "markup.bin")
    os.symlink(os.path.join(DEMO, "demo.bin"), image)
    with open(os.path.join(DEMO, "demo.cue")) as f:
        sheet = f.read()
    album = f"<img src='{fifo_in(desk.tmp)}'>"
    sheet = (sheet.replace('"demo.bin"', '"markup.bin"').replace("Tolvane Demo Disc", album)
             .replace("The Tolvane Test Ensemble", MARKUP[0]).replace("Morning Sine", MARKUP[1]))
    cue = os.path.join(desk.tmp, "markup.cue")
    with open(cue, "w") as f:
        f.write(sheet)
    desk.start("--offline", "--device", cue)
    desk.hover_track_display()
    meta = desk.metadata()
    check(meta.get("xesam:album") == album and meta.get("xesam:title") == MARKUP[1],
          f"the titles are not as typed: {meta}")


def case_markup_from_the_service(desk):
    stand_in = StandIn(desk.tmp, dict(os.environ, STAND_IN_FIFO=fifo_in(desk.tmp)))
    try:
        desk.start("--device", "sim:245333,180000", "--musicbrainz", stand_in.url("markup/2/ws/2/"),
                   "--coverart", stand_in.url("none/"))
        wait_for("the service's titles", lambda: desk.metadata().get("xesam:album", "").startswith("<img"), 20)
        desk.hover_track_display()
        meta = desk.metadata()
        check(meta.get("xesam:album") == f"<img src='{fifo_in(desk.tmp)}'>" and meta.get("xesam:title") == MARKUP[0],
              f"the titles are not as typed: {meta}")
    finally:
        stand_in.end()


def case_fifo_and_link_in_the_cache(desk):
    stand_in = StandIn(desk.tmp, os.environ)
    try:
        args = ["--device", "sim:245333,180000", "--musicbrainz", stand_in.url("found/2/ws/2/"),
                "--coverart", stand_in.url("cover/")]
        desk.start(*args)
        wait_for("the titles and the cover", lambda: desk.metadata().get("mpris:artUrl"), 20)
        desk.close()
        disc_id = stand_in.requests()[0]["path"].split("/discid/")[1].split("?")[0]
        cache = os.path.join(desk.env["XDG_CACHE_HOME"], "tolvane")
        entry, cover = os.path.join(cache, disc_id + ".json"), os.path.join(cache, disc_id + ".png")
        victim = os.path.join(desk.tmp, "victim")
        with open(victim, "w") as f:
            f.write("not the player's")
        os.unlink(entry)
        os.mkfifo(entry)
        os.unlink(cover)
        os.symlink(victim, cover)
        desk.start(*args)
        desk.answers("with a FIFO for the titles' entry")
        wait_for("the titles asked for again", lambda: len(stand_in.requests()) >= 4, 20)
        wait_for("the cover kept again", lambda: desk.metadata().get("mpris:artUrl"), 20)
        desk.answers("after the lookup")
        for path in (entry, cover):
            check(stat.S_ISREG(os.lstat(path).st_mode), f"{path} was not replaced by a file of the player's own")
        with open(victim) as f:
            check(f.read() == "not the player's", "the cover was written through the link")
    finally:
        stand_in.end()


def case_dripping_socket_client(desk):
    desk.start("--device", "sim:245333,180000")
    path = os.path.join(desk.runtime, "tolvane.raise")
    wait_for("the second start's socket", lambda: os.path.exists(path), 10)
    stop = threading.Event()

    def drip():
        # One byte every 50 ms, for as long as the player takes them.
        while not stop.is_set():
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
                client.connect(path)
                try:
                    while not stop.is_set():
                        client.send(b"p")
                        time.sleep(0.05)
                except OSError:
                    pass  # given up on by the player

    dripping = threading.Thread(target=drip)
    dripping.start()
    try:
        for i in range(5):
            time.sleep(0.3)
            desk.answers(f"while a client drips ({i + 1})")
    finally:
        stop.set()
        dripping.join()


def case_open_uri_on_what_is_no_drive(desk):
    desk.start("--device", "sim:245333,180000")
    disc = wait_for("the disc's length on the bus", lambda: desk.metadata().get("mpris:length"), 10)
    for uri in ["cdda:///dev/null", "cdda:///dev/zero", "cdda:///dev/tty", "cdda:///dev/" + "x" * 65536]:
        reply = desk.dbus_send("org.mpris.MediaPlayer2.Player.OpenUri", f"string:{uri}", timeout=5)
        check(reply.returncode != 0 and "NoReply" not in reply.stderr,
              f"OpenUri {uri[:40]}: not refused with a reason: {reply.stderr}")
        desk.answers(f"after OpenUri {uri[:40]}")
        check(desk.metadata().get("mpris:length") == disc, f"OpenUri {uri[:40]}: the player lost its disc")
    longest = max((len(line) for line in desk.stderr().splitlines()), default=0)
    check(longest <= 1100, f"a log line of {longest} bytes")


def case_settings_edited_while_running(desk):
    settings = os.path.join(desk.env["XDG_CONFIG_HOME"], "tolvane", "tolvane.ini")
    os.makedirs(os.path.dirname(settings))
    with open(settings, "w") as f:
        f.write("[init]\nRepeat=0\n")
    desk.start("--device", "sim:245333,180000", "--offline")
    mine = "; the user's own\n[init]\nRepeat=0\nBuscarTitulos=0\n\n[mine]\n  note = keep me  \n"
    with open(settings, "w") as f:
        f.write(mine)
    desk.answers("after the edit")
    desk.close()
    with open(settings) as f:
        saved = f.read()
    head, _, rest = saved.partition("\n\n[mine]")
    check(rest == "\n  note = keep me  \n", f"the user's section changed:\n{saved}")
    check(head.startswith("; the user's own\n[init]\nRepeat=0\nBuscarTitulos=0\n"), f"the user's lines changed:\n{saved}")
    for key in ("GuardarPos=0", "extendido=0", "Topmost=1", "X="):
        check(key in head, f"{key} not written:\n{saved}")


CASES = {
    "markup_from_a_sheet": case_markup_from_a_sheet,
    "markup_from_the_service": case_markup_from_the_service,
    "fifo_and_link_in_the_cache": case_fifo_and_link_in_the_cache,
    "dripping_socket_client": case_dripping_socket_client,
    "open_uri_on_what_is_no_drive": case_open_uri_on_what_is_no_drive,
    "settings_edited_while_running": case_settings_edited_while_running,
}


def main():
    names = sys.argv[4:] or list(CASES)
    failures = 0
    for name in names:
        with tempfile.TemporaryDirectory(prefix="tolvane-outside-") as tmp:
            desk = Desktop(tmp)
            try:
                CASES[name](desk)
                if desk.player.poll() is None:
                    desk.answers("at the end")
                    took = desk.close()
                else:
                    took = 0.0
                print(f"ok   {name} (closed in {took:.2f} s)", flush=True)
            except Failed as e:
                failures += 1
                print(f"FAIL {name}: {e}", flush=True)
            finally:
                desk.end()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
