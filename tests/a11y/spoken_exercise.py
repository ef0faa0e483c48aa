#!/usr/bin/env python3
"""Does the whole exercise with the keyboard alone, as a pupil with a screen reader does, and
checks what the Orca screen reader says after each key, read from Orca's debug file.

    spoken_exercise.py DEBUG_FILE

Needs DISPLAY (the program's, with the program's window on it) and xdotool. Prints the
transcript, each key with what Orca said after it; exits 0 when every step was said as expected,
1 otherwise.
"""

import os
import re
import subprocess
import sys
import time
import traceback

# How long a step may take to be said. Generous: Orca speaks within a fraction of a second; only a
# loaded machine comes near this.
PATIENCE = 30.0
# The melody plays for 6.4 s; its end is said after that.
MELODY_PATIENCE = PATIENCE + 6.4
# What Orca still says after the words a step waits for, kept in that step's transcript.
SETTLE = 0.3

SPEECH = re.compile(r" - SPEECH OUTPUT: '(.*)'(?:\s*\{.*\})?\s*$")
SELECTED = r"(?<!not )selected"
NOT_SELECTED = r"not selected"


def words(text):
    return re.escape(text)


def column(place, tone):
    return words(f"{place}、今の音: {tone}")


# (key, what Orca must say after it, in order). A key of None waits without pressing one.
STEPS = [
    ("Tab", [words("初期画面")]),
    ("Tab", [words("再生")]),
    ("Tab", [column("1小節目 前半", "ソ G4"), words("ド C5"), NOT_SELECTED]),
    ("Down", [words("ソ G4"), SELECTED]),
    ("Down", [words("ミ E4"), SELECTED]),
    ("Tab", [column("1小節目 後半", "ソ G4"), words("ド C5"), NOT_SELECTED]),
    ("Return", [words("ド C5")]),
    ("Tab", [column("2小節目 前半", "ソ G4"), words("ド C5"), NOT_SELECTED]),
    ("Up", [words("ド C4"), SELECTED]),
    ("Tab", [column("2小節目 後半", "ソ G4"), words("ド C5"), NOT_SELECTED]),
    ("Down", [words("ラ A4"), SELECTED]),
    ("Tab", [column("3小節目 前半", "ソ G4"), words("ド C5"), NOT_SELECTED]),
    ("space", [SELECTED]),
    ("Tab", [column("3小節目 後半", "ソ G4"), words("シ B4"), NOT_SELECTED]),
    ("Up", [words("レ D4"), SELECTED]),
    ("Tab", [column("4小節目", "ソ G4"), words("ド C5"), NOT_SELECTED]),
    ("Down", [words("ソ G4"), SELECTED]),
    ("Tab", [words("終了")]),
    # A rhythm button says its pattern, also when the focus comes straight back after a change.
    ("Tab", [words("リズム 1小節目 前半、二分音符")]),
    ("space", [words("四分音符 2つ")]),
    ("Tab", [words("リズム 1小節目 後半、二分音符")]),
    ("Return", [words("四分音符 2つ")]),
    ("shift+Tab", [words("リズム 1小節目 前半、四分音符 2つ")]),
    ("shift+Tab", [words("終了")]),
    # Back through the columns: each is entered at its chosen button, and says its tone.
    ("shift+Tab", [column("4小節目", "ソ G4"), words("ソ G4"), SELECTED]),
    ("shift+Tab", [column("3小節目 後半", "レ D4"), words("レ D4"), SELECTED]),
    ("shift+Tab", [column("3小節目 前半", "ド C5"), words("ド C5"), SELECTED]),
    ("shift+Tab", [column("2小節目 後半", "ラ A4"), words("ラ A4"), SELECTED]),
    ("shift+Tab", [column("2小節目 前半", "ド C4"), words("ド C4"), SELECTED]),
    ("shift+Tab", [column("1小節目 後半", "ド C5"), words("ド C5"), SELECTED]),
    ("shift+Tab", [column("1小節目 前半", "ミ E4"), words("ミ E4"), SELECTED]),
    ("shift+Tab", [words("再生")]),
    ("space", [words("再生を始めます")]),
    (None, [words("再生が終わりました")]),
    ("shift+Tab", [words("初期画面")]),
    ("space", [words("初期画面に戻しました")]),
    # After the reset every column holds ソ G4 again, and none has a chosen button.
    ("Tab", [words("再生")]),
    ("Tab", [column("1小節目 前半", "ソ G4"), words("ド C5"), NOT_SELECTED]),
    ("Tab", [column("1小節目 後半", "ソ G4"), words("ド C5"), NOT_SELECTED]),
    ("Tab", [column("2小節目 前半", "ソ G4")]),
    ("Tab", [column("2小節目 後半", "ソ G4")]),
    ("Tab", [column("3小節目 前半", "ソ G4")]),
    ("Tab", [column("3小節目 後半", "ソ G4"), words("シ B4")]),
    ("Tab", [column("4小節目", "ソ G4")]),
    ("Tab", [words("終了")]),
]
# The last key: the quit button ends the program.
QUIT = "space"


def spoken(debug_file):
    """Everything Orca has said so far, one entry per utterance (none before Orca, which may start
    late on a busy machine, has made its debug file)."""
    said = []
    if not os.path.exists(debug_file):
        return said
    with open(debug_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = SPEECH.search(line)
            if m:
                said.append(m.group(1).strip())
    return said


def matched(patterns, text):
    """Whether the patterns are found in the text one after another."""
    at = 0
    for p in patterns:
        m = re.compile(p).search(text, at)
        if not m:
            return False
        at = m.end()
    return True


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=PATIENCE)


def show_orca_events(debug_file, count=120):
    """The last events, keys and speech in Orca's debug file, to tell why a step was not said."""
    if not os.path.exists(debug_file):
        return
    kept = re.compile(r"EVENT MANAGER: |KEYBOARD EVENT|SPEECH OUTPUT|locusOfFocus|FOCUS")
    with open(debug_file, encoding="utf-8", errors="replace") as f:
        lines = [line.rstrip()[:200] for line in f if kept.search(line)]
    print("---- Orca's last events", flush=True)
    print("\n".join(lines[-count:]), flush=True)


def activate_window():
    until = time.monotonic() + PATIENCE * 2
    while time.monotonic() < until:
        found = subprocess.run(["xdotool", "search", "--limit", "1", "--name", "ハモネラ"],
                               capture_output=True, text=True, timeout=PATIENCE)
        window = found.stdout.strip()
        if window and subprocess.run(["xdotool", "windowactivate", "--sync", window],
                                     capture_output=True, timeout=PATIENCE).returncode == 0:
            return True
        time.sleep(0.2)
    return False


def wait_for(debug_file, mark, patterns, patience):
    """Waits until what is said after `mark` holds the patterns; (held, what was said, new mark)."""
    until = time.monotonic() + patience
    while True:
        said = spoken(debug_file)
        if matched(patterns, "\n".join(said[mark:])):
            time.sleep(SETTLE)
            said = spoken(debug_file)
            return True, said[mark:], len(said)
        if time.monotonic() >= until:
            return False, said[mark:], len(said)
        time.sleep(0.05)


def main():
    debug_file = sys.argv[1]
    failures = 0

    # The window is activated once it is mapped and the window manager has started (on a busy
    # machine either may come late); Orca then reads it and the focus in it: the score.
    if not activate_window():
        print("FAIL: the program's window could not be activated", flush=True)
        return 1
    held, said, mark = wait_for(debug_file, 0, [words("楽譜")], PATIENCE * 2)
    print("(start) ->", " | ".join(said[-3:]), flush=True)
    if not held:
        print("FAIL: Orca did not read the window's first focus, the score", flush=True)
        return 1

    for key, patterns in STEPS:
        if key is not None:
            xdotool("key", key)
        held, said, mark = wait_for(debug_file, mark, patterns,
                                    PATIENCE if key is not None else MELODY_PATIENCE)
        print(f"{key or '(waits)'} -> {' | '.join(said)}", flush=True)
        if not held:
            failures += 1
            print(f"FAIL: after {key}, Orca was to say {patterns}", flush=True)
            show_orca_events(debug_file)
            # The steps after this one would be read against the wrong control.
            break
    else:
        xdotool("key", QUIT)
        print(f"{QUIT} -> (the program ends)", flush=True)
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception:  # the test shows standard output only
        traceback.print_exc(file=sys.stdout)
        sys.exit(1)
