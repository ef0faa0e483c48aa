#!/usr/bin/env python3
"""Starts the Orca screen reader with its debug file written a line at a time.

    orca_launcher.py DEBUG_FILE

Orca opens its debug file with Python's default buffering, so the last things it said can stay
unwritten for as long as it has nothing more to log. The test reads what Orca speaks from that
file while the exercise runs, so the file is opened line-buffered here and Orca is run as is.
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
sys.argv = ["orca", "--replace", "--debug-file=" + debug_file]
runpy.run_path("/usr/bin/orca", run_name="__main__")
