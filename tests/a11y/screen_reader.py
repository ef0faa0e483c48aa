#!/usr/bin/env python3
"""Reads the running program through the accessibility bus as a screen reader does, and drives it
with the mouse and the keyboard (xdotool) on its display.

    screen_reader.py check   every check below; exit 0 when all hold, 1 otherwise
    screen_reader.py dump    print the tree as read

Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS of the program's display and session bus.
"""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

# How long anything the program is asked to do may take before it counts as not done. Generous:
# the program answers in milliseconds; only a loaded machine comes near this.
PATIENCE = 20.0

CELL_PLACES = ["1小節目 前半", "1小節目 後半", "2小節目 前半", "2小節目 後半",
               "3小節目 前半", "3小節目 後半", "4小節目"]
C_CHORD = ["ド C5", "ソ G4", "ミ E4", "ド C4"]
F_CHORD = ["ド C5", "ラ A4", "ファ F4", "ド C4"]
G7_CHORD = ["シ B4", "ソ G4", "ファ F4", "レ D4"]
NOTE_NAMES = [C_CHORD, C_CHORD, F_CHORD, F_CHORD, C_CHORD, G7_CHORD, C_CHORD]
RHYTHM_WORDS = ["二分音符", "四分音符 2つ", "八分音符 4つ", "四分音符と八分音符 2つ",
                "付点四分音符と八分音符"]


def melody_text(tones, rhythms):
    cells = []
    for cell in range(7):
        rhythm = RHYTHM_WORDS[rhythms[cell]] if cell < 6 else "全音符"
        cells.append(f"{CELL_PLACES[cell]}: {tones[cell]}、{rhythm}。")
    return "".join(cells)


INITIAL_MELODY = melody_text(["ソ G4"] * 7, [0] * 6)


def rhythm_name(cell, rhythm):
    """A rhythm button's name: its cell's place and the pattern it shows."""
    return f"リズム {CELL_PLACES[cell]}、{RHYTHM_WORDS[rhythm]}"

failures = []
events = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def pump(seconds=0.0):
    """Lets the accessibility bus deliver what it has, for at least `seconds`."""
    context = GLib.MainContext.default()
    until = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= until:
            return
        time.sleep(0.01)


def wait_for(condition, what):
    """Pumps events until condition() holds; False (and a failure) if it does not in time."""
    until = time.monotonic() + PATIENCE
    while time.monotonic() < until:
        pump()
        if condition():
            return True
        time.sleep(0.02)
    pump()
    if condition():
        return True
    fail(f"{what}: not within {PATIENCE:.0f} s")
    return False


def children(a):
    return [a.getChildAtIndex(i) for i in range(a.childCount)]


def states(a):
    return a.getState()


def find_window():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app is not None and app.name == "hamonera" and app.childCount > 0:
            return app.getChildAtIndex(0)
    return None


def describe(a, depth=0, lines=None):
    if lines is None:
        lines = []
    st = states(a)
    marks = [name for name, s in (("checkable", pyatspi.STATE_CHECKABLE),
                                  ("checked", pyatspi.STATE_CHECKED),
                                  ("focused", pyatspi.STATE_FOCUSED),
                                  ("busy", pyatspi.STATE_BUSY)) if st.contains(s)]
    text = f"{'  ' * depth}[{a.getRoleName()}] {a.name!r}"
    if a.description:
        text += f" description={a.description!r}"
    if marks:
        text += " " + ",".join(marks)
    lines.append(text)
    for c in children(a):
        describe(c, depth + 1, lines)
    return lines


class Window:
    """The parts of the window a pupil reaches, found by role and name."""

    def __init__(self, frame):
        self.frame = frame
        kids = children(frame)
        self.groups = [k for k in kids if k.getRoleName() in ("panel", "grouping")]
        self.buttons = {k.name: k for k in kids if k.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        self.images = {k.name: k for k in kids if k.getRole() == pyatspi.ROLE_IMAGE}
        # A rhythm button's name ends with its pattern, which changes.
        self.rhythm = [next((b for n, b in self.buttons.items() if n.startswith(f"リズム {place}、")),
                            None) for place in CELL_PLACES[:6]]
        self.score = self.images.get("楽譜")
        self.legend = self.images.get("リズムの変化")
        self.play = self.buttons.get("再生")
        self.reset = self.buttons.get("初期画面")

    def note(self, k):
        return self.groups[k // 4].getChildAtIndex(k % 4)

    def checked_notes(self):
        return [k for k in range(28) if states(self.note(k)).contains(pyatspi.STATE_CHECKED)]


def centre(a):
    e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=PATIENCE)


def click(a):
    x, y = centre(a)
    xdotool("mousemove", str(x), str(y), "click", "1")


def key(name):
    xdotool("key", name)


def on_event(event):
    try:
        name = event.source.name
    except Exception:  # the source may be gone
        name = "?"
    events.append((event.type, name, event.detail1))


def seen(kind, name, detail1=None):
    return any(t == kind and n == name and (detail1 is None or d == detail1)
               for t, n, d in events)


def check_structure(w):
    names = [g.name for g in w.groups]
    # Each column is named for its place and the tone its cell holds, ソ G4 at the start.
    want_names = [f"{place}、今の音: ソ G4" for place in CELL_PLACES]
    if names != want_names:
        fail(f"the note columns are groups named {want_names}, found {names}")
        return False
    for cell, group in enumerate(w.groups):
        # A radio button is checkable by its role (Qt 6.4 does not pass the checkable state on).
        got = [(b.name, b.getRole() == pyatspi.ROLE_RADIO_BUTTON, b.getIndexInParent())
               for b in children(group)]
        want = [(n, True, i) for i, n in enumerate(NOTE_NAMES[cell])]
        if got != want:
            fail(f"group {group.name}: (name, radio button, index) {got}, expected {want}")
        for b in children(group):
            if b.parent is None or b.parent.name != group.name:
                fail(f"{b.name} in {group.name} does not give its group as its parent")
    for place, button in zip(CELL_PLACES, w.rhythm):
        if button is None:
            fail(f"no rhythm button named 'リズム {place}、...'")
    if w.score is None or w.legend is None or w.play is None or w.reset is None:
        fail(f"score, legend, play or reset not found: buttons {sorted(w.buttons)}, "
             f"images {sorted(w.images)}")
        return False
    for word in RHYTHM_WORDS:
        if word not in w.legend.description:
            fail(f"the legend's description {w.legend.description!r} lacks {word!r}")
    return not failures


def check(w):
    if not check_structure(w):
        return
    # The first screen: the initial melody, nothing chosen.
    if w.checked_notes():
        fail(f"after the start, buttons {w.checked_notes()} are checked; none is drawn selected")
    if w.score.description != INITIAL_MELODY:
        fail(f"the score reads {w.score.description!r}, expected {INITIAL_MELODY!r}")
    for cell, button in enumerate(w.rhythm):
        if button.name != rhythm_name(cell, 0) or button.description:
            fail(f"rhythm button {cell} reads {button.name!r} / {button.description!r} at the start")

    # The program hears of the listeners from the registry in the order they were registered; once
    # it sends the last kind (focus moves, made with clicks until one is seen), it sends them all.
    pyatspi.Registry.registerEventListener(
        on_event, "object:state-changed:checked", "object:property-change:accessible-name",
        "object:property-change:accessible-description", "object:state-changed:focused")
    until = time.monotonic() + PATIENCE
    turn = 0
    while not any(t == "object:state-changed:focused" for t, _, _ in events):
        if time.monotonic() > until:
            fail("no focus event came: the program does not send events to listeners")
            return
        click(w.legend if turn % 2 else w.score)  # a click on either only moves the focus
        turn += 1
        pump(0.2)

    # A note click: button 9 (cell 2, A4) is checked, alone in the whole window.
    click(w.note(9))
    wait_for(lambda: w.checked_notes() == [9], "after a click on button 9, only it is checked")
    wait_for(lambda: seen("object:state-changed:checked", "ラ A4", 1),
             "a checked event for 'ラ A4'")
    wait_for(lambda: "2小節目 前半: ラ A4、二分音符。" in w.score.description,
             "the score reads cell 2 as A4")
    wait_for(lambda: seen("object:property-change:accessible-description", "楽譜"),
             "a description event of the score")

    # Another button of the same column takes the check over; another column keeps its own.
    events.clear()
    click(w.note(8))
    wait_for(lambda: w.checked_notes() == [8], "after a click on button 8, it replaces 9")
    wait_for(lambda: seen("object:state-changed:checked", "ラ A4", 0),
             "an unchecked event for 'ラ A4'")
    click(w.note(21))
    wait_for(lambda: w.checked_notes() == [8, 21], "after a click on button 21, 8 and 21")

    # A rhythm click: the button and the score say the new pattern.
    events.clear()
    click(w.rhythm[0])
    wait_for(lambda: w.rhythm[0].name == rhythm_name(0, 1),
             "rhythm button of cell 0 reads 四分音符 2つ")
    wait_for(lambda: w.score.description.startswith("1小節目 前半: ソ G4、四分音符 2つ。"),
             "the score reads cell 0 as two quarters")
    wait_for(lambda: seen("object:property-change:accessible-name", rhythm_name(0, 1)),
             "a name event of the rhythm button")
    wait_for(lambda: seen("object:property-change:accessible-description", "楽譜"),
             "a description event of the score")

    # The reset: nothing checked, as drawn, and the initial melody.
    events.clear()
    click(w.reset)
    wait_for(lambda: w.checked_notes() == [], "after the reset, no button is checked")
    wait_for(lambda: w.score.description == INITIAL_MELODY, "the score reads the initial melody")
    wait_for(lambda: w.rhythm[0].name == rhythm_name(0, 0), "rhythm button of cell 0 is reset")
    wait_for(lambda: seen("object:state-changed:checked", "ド C5", 0),
             "an unchecked event for 'ド C5' at the reset")

    # The keyboard alone: from the score, Tab reaches reset, play and then the first column at
    # note button 0, and Return chooses it; Down moves to the next one of the column and chooses
    # it, Enter chooses it again, and Tab goes on to the next column.
    w.score.queryComponent().grabFocus()
    wait_for(lambda: states(w.score).contains(pyatspi.STATE_FOCUSED), "focus on the score")
    for _ in range(3):
        key("Tab")
    wait_for(lambda: states(w.note(0)).contains(pyatspi.STATE_FOCUSED),
             "three Tabs from the score focus note button 0")
    key("Return")
    wait_for(lambda: w.checked_notes() == [0], "Return on note button 0 checks it")
    key("Down")
    wait_for(lambda: states(w.note(1)).contains(pyatspi.STATE_FOCUSED), "Down to note button 1")
    wait_for(lambda: w.checked_notes() == [1], "Down checks note button 1 instead of 0")
    key("KP_Enter")
    wait_for(lambda: w.checked_notes() == [1], "Enter on note button 1 keeps it checked")
    wait_for(lambda: w.score.description.startswith("1小節目 前半: ソ G4、"),
             "the score reads the chosen tone of cell 0")
    key("Tab")
    wait_for(lambda: states(w.note(4)).contains(pyatspi.STATE_FOCUSED),
             "Tab from the first column goes on to the second, at its top button")

    # Playing: the play button is busy and says so while the melody sounds, and then no longer.
    # (Qt 6.4 passes no event for the busy state on; the description's change is announced.)
    events.clear()
    click(w.play)
    wait_for(lambda: states(w.play).contains(pyatspi.STATE_BUSY), "the play button is busy")
    wait_for(lambda: w.play.description == "再生中", "the play button reads 再生中")
    wait_for(lambda: not states(w.play).contains(pyatspi.STATE_BUSY),
             "the play button is no longer busy after the melody")
    wait_for(lambda: w.play.description == "", "the play button no longer reads 再生中")
    changes = [e for e in events if e[:2] == ("object:property-change:accessible-description",
                                                 "再生")]
    if len(changes) != 2:
        fail(f"two description events of the play button (start, end), got {len(changes)}")


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "check"
    frame = None
    until = time.monotonic() + PATIENCE
    while frame is None and time.monotonic() < until:
        frame = find_window()
        if frame is None:
            time.sleep(0.1)
    if frame is None:
        print("FAIL: the program's window is not on the accessibility bus", flush=True)
        return 1
    if mode == "dump":
        print("\n".join(describe(frame)))
        return 0
    check(Window(frame))
    print("\n".join(describe(frame)[:12]))
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
