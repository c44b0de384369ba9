"""Measured runs: one program at a time, run to its end by a small helper (measured_run.c) that
reports what the kernel accounted for it, and checked before any figure is taken from it."""

import dataclasses
import json
import os
import signal
import subprocess

from .failures import BenchFailure
from .tools import require

HELPER_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "measured_run.c")
# Settings the harness gives each run itself: none leaks in from the caller's environment (a
# desktop's XDG_RUNTIME_DIR would lead a player to its own servers).
OWN_SETTING_PREFIXES = ("WAVFEED_", "PULSE_", "PIPEWIRE_", "XDG_RUNTIME_DIR")
STDERR_LINES_SHOWN = 5


@dataclasses.dataclass(frozen=True)
class Measurement:
    """One run that ended well. cpu_s is user + system time of all the program's threads;
    switches are its voluntary and involuntary context switches, all threads."""

    label: str
    cpu_s: float
    peak_rss_mib: float
    wall_s: float
    voluntary_switches: int
    involuntary_switches: int
    stderr: str

    @property
    def switches(self):
        return self.voluntary_switches + self.involuntary_switches


def timeout_for(audio_s):
    """A run's time limit: far beyond any player's normal time, short of a hang's."""
    return 2 * audio_s + 30


class Runner:
    """Runs programs one at a time in a work folder. Each run has a label that names it in
    every failure: "paplay on the 10 s file, PulseAudio, round 2"."""

    def __init__(self, work):
        require("cc")
        self.work = work
        self.helper = work / "measured-run"
        built = subprocess.run(["cc", "-O2", "-Wall", "-o", self.helper, HELPER_SOURCE],
                               capture_output=True, text=True)
        if built.returncode != 0:
            raise BenchFailure(f"could not build the measuring helper: {built.stderr.strip()}")

    def run(self, label, arguments, environment=None, timeout_s=60, on_start=None, stdin=None):
        """Runs arguments (the program's standard input from stdin, a file or pipe, else
        /dev/null; its standard output to /dev/null) with the caller's
        environment less its WAVFEED_*, PULSE_*, PIPEWIRE_* and XDG_RUNTIME_DIR settings, plus
        environment. on_start(pid) is
        called once the program has started. Returns its Measurement; a BenchFailure naming the
        run when it could not start, was killed, timed out or ended with a status other than 0."""
        result_path = self.work.fresh("run", ".json")
        stderr_path = self.work.fresh("run", ".stderr")
        with open(stderr_path, "w+") as stderr:
            helper = subprocess.Popen([self.helper, result_path, *map(str, arguments)],
                                      env=run_environment(environment),
                                      stdin=subprocess.DEVNULL if stdin is None else stdin,
                                      stdout=subprocess.PIPE, stderr=stderr, text=True,
                                      start_new_session=True)
            try:
                pid_line = helper.stdout.readline().strip()
                if pid_line.isdigit() and on_start:
                    on_start(int(pid_line))
                helper.wait(timeout_s)
            except subprocess.TimeoutExpired:
                stop_group(helper)
                raise BenchFailure(f"{label}: timed out after {timeout_s:.0f} s and was killed") \
                    from None
            finally:
                if helper.poll() is None:
                    stop_group(helper)
                helper.stdout.close()
            stderr.seek(0)
            error_text = stderr.read().strip()
        return checked_measurement(label, helper.returncode, result_path, error_text)


def run_environment(environment):
    own = {name: value for name, value in os.environ.items()
           if not name.startswith(OWN_SETTING_PREFIXES)}
    own.update({name: str(value) for name, value in (environment or {}).items()})
    return own


def stop_group(process):
    """Kills the helper and the program it runs, which share their own process group."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def checked_measurement(label, helper_status, result_path, error_text):
    last_lines = "\n    ".join(error_text.splitlines()[-STDERR_LINES_SHOWN:])
    said = f"; it said:\n    {last_lines}" if last_lines else ""
    try:
        with open(result_path) as result_file:
            result = json.load(result_file)
    except (OSError, ValueError):
        raise BenchFailure(f"{label}: the measuring helper wrote no result "
                           f"(its status {helper_status}){said}") from None
    if result.get("signal") is not None:
        raise BenchFailure(f"{label}: killed by {signal_name(result['signal'])}{said}")
    if result.get("exitStatus") != 0:
        raise BenchFailure(f"{label}: ended with status {result.get('exitStatus')}{said}")
    return Measurement(label=label,
                       cpu_s=(result["userUs"] + result["systemUs"]) / 1e6,
                       peak_rss_mib=result["peakRssKiB"] / 1024, wall_s=result["wallUs"] / 1e6,
                       voluntary_switches=result["voluntarySwitches"],
                       involuntary_switches=result["involuntarySwitches"], stderr=error_text)


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"
