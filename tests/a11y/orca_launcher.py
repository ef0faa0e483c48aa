#!/usr/bin/env python3
"""Starts the Orca screen reader for a test: its debug file written a line at a time, and any
other Orca of this user left alone.

    orca_launcher.py DEBUG_FILE

Orca opens its debug file with Python's default buffering, so the last things it said can stay
unwritten for as long as it has nothing more to log; the test reads what Orca speaks from that
file while the exercise runs, so the file is opened line-buffered here. Orca also refuses to
start beside another Orca of the same user (and kills them all with --replace): the user's own
screen reader, or the Orca of a test running beside this one, each on a bus of its own, is none
of this one's business, so that check is taken out. Orca itself runs unchanged otherwise.
"""

import builtins
import runpy
import sys

debug_file = sys.argv[1]
plain_open = builtins.open


def open_line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if file == debug_file and "w" in mode:
        buffering = 1
    return plain_open(file, mode, buffering, *args, **kwargs)


builtins.open = open_line_buffered
main = runpy.run_path("/usr/bin/orca", run_name="orca_for_a_test")["main"]
# run_path gives a copy of the script's globals: the functions read their own.
main.__globals__["otherOrcas"] = lambda: []
sys.argv = ["orca", "--debug-file=" + debug_file]
sys.exit(main())
