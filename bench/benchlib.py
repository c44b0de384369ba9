"""What the benchmark scripts share: the program under test, sample files, a private sound
server, measured runs, a load on every core, and table printing.

Python 3 and tools from Debian's packages only: sox makes the files, GNU time (package "time")
gives each player's peak memory, stress-ng keeps the cores busy.
"""

import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
PROJECT_DIR = os.path.dirname(BENCH_DIR)
RATE_HZ = 44100
BYTES_PER_FRAME = 4


def fail(message):
    print(f"{os.path.basename(sys.argv[0])}: {message}", file=sys.stderr)
    sys.exit(1)


def wavfeed_binary():
    """The program to measure: $WAVFEED, else the default preset's build/wavfeed."""
    path = os.environ.get("WAVFEED", os.path.join(PROJECT_DIR, "build", "wavfeed"))
    if not os.access(path, os.X_OK):
        fail(f"no program at {path}: build it first "
             "(cmake --preset default && cmake --build --preset default) or set WAVFEED")
    return path


def require(*tools):
    """Stops with the Debian package to install when a tool is missing."""
    packages = {"sox": "sox", "play": "sox", "pulseaudio": "pulseaudio", "paplay": "pulseaudio-utils",
                "parec": "pulseaudio-utils", "aplay": "alsa-utils", "stress-ng": "stress-ng",
                "/usr/bin/time": "time", "dd": "coreutils"}
    for tool in tools:
        if shutil.which(tool) is None:
            fail(f"{tool} is missing: apt-get install {packages.get(tool, tool)}")


class WorkFolder:
    """A fresh folder for one benchmark's files, removed with them at the end."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="wavfeed-bench-", dir=os.environ.get("BENCH_TMPDIR"))
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.path, ignore_errors=True)

    def __truediv__(self, name):
        return os.path.join(self.path, name)


def make_sample(path, seconds, rate_hz=RATE_HZ):
    """A stereo 16-bit file of two sweeping tones, made by sox (undithered: the same bytes each
    time). Returns the seconds of audio it holds."""
    subprocess.run(["sox", "-D", "-r", str(rate_hz), "-c", "2", "-n", "-b", "16", "-e", "signed-integer",
                    path, "synth", str(seconds), "sine", "220-880", "sine", "330-660", "gain", "-3"],
                   check=True)
    return (os.path.getsize(path) - 44) / (BYTES_PER_FRAME * rate_hz)


class PulseServer:
    """A private PulseAudio server with one null sink "capture" at rate_hz as its default sink,
    reachable only through its own socket (PULSE_SERVER=self.address). Started and stopped by
    its pid; works as root with no D-Bus and no session."""

    def __init__(self, folder, rate_hz=RATE_HZ):
        self.folder = folder
        self.socket = os.path.join(folder, "run", "native")
        self.address = "unix:" + self.socket
        self.rate_hz = rate_hz
        self.process = None

    def __enter__(self):
        for name in ("home", "run"):
            os.makedirs(os.path.join(self.folder, name), exist_ok=True)
        script = os.path.join(self.folder, "capture.pa")
        with open(script, "w") as out:
            # norewinds: without it the monitor loses or mixes the start of a new stream.
            out.write(f"load-module module-null-sink sink_name=capture rate={self.rate_hz} "
                      "format=s16le channels=2 norewinds=1\n"
                      f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n"
                      "set-default-sink capture\n")
        environment = dict(os.environ, HOME=os.path.join(self.folder, "home"),
                           PULSE_RUNTIME_PATH=os.path.join(self.folder, "run"),
                           PULSE_STATE_PATH=os.path.join(self.folder, "run"))
        self.log = open(os.path.join(self.folder, "server.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--log-target=stderr"],
            env=environment, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        give_up_at = time.monotonic() + 10
        while time.monotonic() < give_up_at and self.process.poll() is None:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                if probe.connect_ex(self.socket) == 0:
                    return self
            time.sleep(0.02)
        self.__exit__()
        fail("the private PulseAudio server did not come up: see " + self.log.name)

    def __exit__(self, *_):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class BusyCores:
    """Every core kept busy by stress-ng while inside; stopped by its pid at the end."""

    def __enter__(self):
        self.cores = os.cpu_count()
        self.process = subprocess.Popen(
            ["stress-ng", "--cpu", str(self.cores), "--timeout", "3h", "--quiet"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)  # the workers are spinning before the first measured run
        return self

    def __exit__(self, *_):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def measure(arguments, environment=None, folder=None):
    """Runs arguments to their end under GNU time and returns its exit status, CPU seconds
    (user + system, to the microsecond, from the kernel's accounting of the reaped process),
    peak resident memory in MiB (the program's own, from GNU time) and wall seconds."""
    memory_file = tempfile.NamedTemporaryFile(prefix="rss-", dir=folder, delete=False)
    memory_file.close()
    error_file = tempfile.TemporaryFile(dir=folder)
    started = time.monotonic()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", memory_file.name, *arguments],
                               env=dict(os.environ, **(environment or {})), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=error_file)
    _, status, usage = os.wait4(process.pid, 0)
    wall_s = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    with open(memory_file.name) as memory:
        lines = memory.read().split()
    os.unlink(memory_file.name)
    error_file.seek(0)
    return {"exit": process.returncode, "cpu_s": usage.ru_utime + usage.ru_stime,
            "rss_mib": int(lines[-1]) / 1024 if lines and lines[-1].isdigit() else float("nan"),
            "wall_s": wall_s, "stderr": error_file.read().decode(errors="replace").strip()}


def read_report(path):
    """The driver's JSON report, or {} when the run wrote none."""
    try:
        with open(path) as report:
            return json.load(report)
    except (OSError, ValueError):
        return {}


def median(values):
    values = [value for value in values if value is not None]
    return statistics.median(values) if values else None


def figure(value, digits=2):
    if value is None:
        return "-"
    if isinstance(value, int):
        return str(value)
    return f"{value:.{digits}f}"


def print_table(header, rows):
    """Columns wide enough for their longest cell; the first left-aligned, the rest right."""
    cells = [header] + [[str(cell) for cell in row] for row in rows]
    widths = [max(len(row[column]) for row in cells) for column in range(len(header))]
    for index, row in enumerate(cells):
        print("  ".join(cell.ljust(widths[0]) if column == 0 else cell.rjust(widths[column])
                        for column, cell in enumerate(row)).rstrip())
        if index == 0:
            print("  ".join("-" * width for width in widths))


def verdict(met):
    return "met" if met else "NOT met"
