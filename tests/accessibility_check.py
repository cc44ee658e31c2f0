#!/usr/bin/python3
# The running player as a screen reader sees it over AT-SPI: the tree, the
# names and states, the name changes announced, and buttons pressed through
# their AT-SPI action.
#
# Usage: accessibility_check.py TRACE   (the player's TOLVANE_TRACE file)
import sys
import time

import pyatspi
from gi.repository import GLib

trace_path = sys.argv[1]


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def trace():
    try:
        with open(trace_path, encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t") for line in f]
    except FileNotFoundError:
        return []


def reply(command):
    """The reply of the last successful `command` in the trace."""
    for fields in reversed(trace()):
        if len(fields) == 3 and fields[0] == command and fields[1] == "0":
            return fields[2]
    return None


def states(obj):
    return {pyatspi.stateToString(s) for s in obj.getState().getStates()}


def find_face(deadline):
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "tolvane":
                for frame in app:
                    if frame is not None and frame.getRoleName() == "frame" and frame.name == "Tolvane":
                        return frame
        time.sleep(0.2)
    fail("no frame named Tolvane of an application tolvane on the AT-SPI bus")


# Names heard through events, in order.
heard = []


def on_name(event):
    heard.append(event.source.name)


def wait_for(condition, seconds, what):
    """Runs the event loop until condition() holds."""
    deadline = time.monotonic() + seconds
    outcome = []

    def check():
        if condition():
            outcome.append(True)
        elif time.monotonic() < deadline:
            return True
        pyatspi.Registry.stop()
        return False

    GLib.timeout_add(50, check)
    pyatspi.Registry.start()
    if not outcome:
        fail(what)


face = find_face(time.monotonic() + 15)
pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")


def items():
    return {child.name: child for child in face}


def item(name):
    found = items().get(name)
    if found is None:
        fail("no item named %r; the face holds %r" % (name, [c.name for c in face]))
    return found


def press(name):
    button = item(name)
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail("%s has no Press action: %r" % (name, names))
    action.doAction(names.index("Press"))


# Parked at the start: the track count and the disc's length, as the device
# gave them, once the first refresh has written the track count in two digits.
tracks = reply("status cdaudio number of tracks")
length = reply("status cdaudio length")
if tracks is None or length is None:
    fail("the trace shows no track count or length")
count = "%02d" % int(tracks)
wait_for(lambda: count in items(), 5, "no label shows the track count %s: %r" % (count, list(items())))
clock = length[0:2] + ":" + length[3:5]

expected = [
    ("push button", "Pista anterior"), ("push button", "Pista siguiente"), ("push button", "Reproducir"),
    ("push button", "Detener"), ("push button", "Expulsar"), ("label", count), ("check box", "Segunda fila"),
    ("push button", "Minimizar"), ("push button", "Cerrar"), ("push button", "Retroceder"),
    ("push button", "Avanzar"), ("image", "Detenido"), ("label", clock), ("check box", "Repetir"),
]
tree = [(child.getRoleName(), child.name) for child in face]
if tree != expected:
    fail("the face reads %r, not %r" % (tree, expected))

if "enabled" in states(item("Detener")):
    fail("stop is enabled while the disc is parked: %r" % states(item("Detener")))
if not {"enabled", "showing"} <= states(item("Reproducir")):
    fail("play is not enabled and showing: %r" % states(item("Reproducir")))
if "showing" in states(item("Retroceder")) or "showing" in states(item(clock)):
    fail("the second row shows in the compact layout")
if "checked" not in states(item("Repetir")) or "checked" in states(item("Segunda fila")):
    fail("repeat should read checked and the second row not: %r, %r"
         % (states(item("Repetir")), states(item("Segunda fila"))))

# "Reproducir" pressed as a screen reader presses it: the disc plays, the
# button turns into "Pausa", the light into "Reproduciendo", and each change
# is announced; the time runs.
press("Reproducir")
wait_for(lambda: any(f[0] == "play cdaudio" for f in trace()), 5, "the press sent no play command")
wait_for(lambda: "Pausa" in heard and "Reproduciendo" in heard and "01" in heard, 5,
         "the play was not announced; heard %r" % heard)
if "Reproducir" in items() or "enabled" not in states(item("Detener")):
    fail("after the play the face reads %r" % [c.name for c in face])
wait_for(lambda: any(name.startswith("00:0") and name != "00:00" for name in heard), 5,
         "the time label announced no running time; heard %r" % heard)

press("Segunda fila")
wait_for(lambda: "checked" in states(item("Segunda fila")) and "showing" in states(item("Retroceder")), 5,
         "the second row did not come into view: %r, %r" % (states(item("Segunda fila")), states(item("Retroceder"))))

press("Pausa")
wait_for(lambda: any(f[0] == "pause cdaudio" for f in trace()) and "En pausa" in heard, 5,
         "the pause was not sent or not announced; heard %r" % heard)

# Paused, the refresh still runs every second but changes nothing: nothing
# is announced.
quiet_from = len(heard)
quiet_until = time.monotonic() + 2.5  # two ticks at least
wait_for(lambda: time.monotonic() >= quiet_until, 5, "the event loop ended early")
if heard[quiet_from:]:
    fail("the ticks of a pause announced %r" % heard[quiet_from:])

press("Cerrar")
print("ok")
