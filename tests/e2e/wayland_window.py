#!/usr/bin/env python3
"""Reads the program's window on a Wayland compositor through the accessibility bus, and presses a
note button through it.

    wayland_window.py    prints the window's client size and the place of every control in it,
                         checks that each lies inside the window, presses ド C5 of the first
                         column with its action and waits until it reads as checked; exit 0 when
                         all hold, 1 otherwise

Prints, for the test that started it:
    window W H
    control X Y W H ROLE NAME      (in the window's own pixels, from its top-left corner)

Needs DBUS_SESSION_BUS_ADDRESS of the program's session bus.
"""

import sys
import time

import pyatspi
from gi.repository import GLib

# How long the program may take to appear or to answer before it counts as not done. Generous:
# it answers in milliseconds; only a loaded machine comes near this.
PATIENCE = 30.0

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, what):
    until = time.monotonic() + PATIENCE
    while True:
        pump()
        result = condition()
        if result:
            return result
        if time.monotonic() >= until:
            fail(f"{what}: not within {PATIENCE:.0f} s")
            return None
        time.sleep(0.05)


def children(a):
    return [a.getChildAtIndex(i) for i in range(a.childCount)]


def find_window():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app is not None and app.name == "hamonera" and app.childCount > 0:
            frame = app.getChildAtIndex(0)
            # The window's controls are there once it is laid out and shown.
            if frame.childCount > 0 and extents(frame).width > 0:
                return frame
    return None


def extents(a):
    # Window coordinates: a Wayland client does not know where the compositor put its window.
    return a.queryComponent().getExtents(pyatspi.WINDOW_COORDS)


def controls(frame):
    """Every control a pupil sees or uses: the window's direct children and the note buttons."""
    found = []
    for child in children(frame):
        if child.getRoleName() in ("panel", "grouping"):
            found.extend(children(child))
        elif child.getRole() not in (pyatspi.ROLE_FILLER, pyatspi.ROLE_NOTIFICATION):
            # A notification carries what was just announced and has no place on the screen.
            found.append(child)
    return found


def main():
    frame = wait_for(find_window, "the program's window on the accessibility bus")
    if frame is None:
        return 1
    window = extents(frame)
    print(f"window {window.width} {window.height}", flush=True)
    shown = controls(frame)
    names = {c.name for c in shown}
    for wanted in ("終了", "初期画面", "再生", "楽譜", "リズムの変化"):
        if wanted not in names:
            fail(f"no control named {wanted!r} among {sorted(names)}")
    for c in shown:
        e = extents(c)
        print(f"control {e.x} {e.y} {e.width} {e.height} {c.getRoleName()} {c.name}", flush=True)
        if e.width <= 0 or e.height <= 0:
            fail(f"{c.name!r} has no size: {e.width}x{e.height}")
        if e.x < 0 or e.y < 0 or e.x + e.width > window.width or e.y + e.height > window.height:
            fail(f"{c.name!r} at {e.x},{e.y} {e.width}x{e.height} lies outside the window "
                 f"{window.width}x{window.height}")

    # ド C5 of the first column, pressed through its action, is then the column's pick.
    column = next((c for c in children(frame) if c.getRoleName() in ("panel", "grouping")), None)
    if column is None or column.childCount == 0:
        fail("no column of note buttons")
        return 1
    button = column.getChildAtIndex(0)
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    press = next((i for i, n in enumerate(names) if n in ("press", "click", "toggle")), 0)
    if not action.doAction(press):
        fail(f"{button.name!r}: action {names[press]!r} was refused")
    wait_for(lambda: button.getState().contains(pyatspi.STATE_CHECKED),
             f"{button.name!r} checked after its action {names[press]!r}")
    print(f"pressed {button.name}", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
