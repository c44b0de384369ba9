"""How a benchmark fails: one line that names the run and says why, never a traceback from deep
in a parser and never a figure averaged from a broken run."""

import os
import sys


class BenchFailure(Exception):
    """A run, a file or a tool whose figures cannot be trusted. The message names it."""


def run_script(main):
    """Runs a script's main. A BenchFailure ends the script with its message and status 1; the
    servers and loads it started are stopped on the way out by their own context managers."""
    name = os.path.basename(sys.argv[0])
    try:
        main()
    except BenchFailure as failure:
        sys.stdout.flush()  # the tables so far come before the failure in a shared log
        print(f"{name}: {failure}", file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        print(f"{name}: interrupted", file=sys.stderr)
        sys.exit(130)
