"""The moment a player's stream appears on a server, and the player's CPU time at that moment:
the start-up figure.

`pactl subscribe` prints a line for each new playback stream (sink input) as the server
creates it; a thread here reads the line and, at once, the CPU clock of the player that was
armed for the run. Every player compared writes its first data as soon as its stream exists
(the server asks for it in the same exchange), so this is the CPU spent up to the first write,
taken the same way for each. The figure runs a little over (the server's message to pactl, and
pactl's line to this thread, take well under a millisecond on a quiet machine), alike for all.
It also proves that the run played through this server: a run whose stream never appeared
fails."""

import subprocess
import threading
import time

from .failures import BenchFailure
from .runs import run_environment
from .servers import SINK_NAME, process_cpu_s

NEW_STREAM = "Event 'new' on sink-input"
START_LIMIT_S = 10


class StreamStart:
    """What the watch saw of one run's stream."""

    def __init__(self, pid, started_at):
        self.pid = pid
        self.started_at = started_at
        self.cpu_s = None
        self.after_s = None
        self.streams = 0


class StreamWatch:
    def __init__(self, server):
        self.server = server
        self.lock = threading.Lock()
        self.current = None
        self.stray_streams = 0
        self.lines_seen = 0

    def __enter__(self):
        self.process = subprocess.Popen(["pactl", "subscribe"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                        env=run_environment(self.server.client_environment()))
        self.reader = threading.Thread(target=self.read_events, daemon=True)
        self.reader.start()
        self.wait_until_subscribed()
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()
        self.reader.join()

    def read_events(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines_seen += 1
                if NEW_STREAM not in line:
                    continue
                if self.current is None:
                    self.stray_streams += 1
                    continue
                self.current.streams += 1
                if self.current.cpu_s is None:
                    try:
                        self.current.cpu_s = process_cpu_s(self.current.pid)
                    except OSError:
                        pass  # the player had ended already: no figure, and the run fails
                    self.current.after_s = time.monotonic() - self.current.started_at

    def wait_until_subscribed(self):
        """A change of the server's default sink makes an event: once one arrives, pactl is
        subscribed and no stream can go unseen."""
        give_up_at = time.monotonic() + START_LIMIT_S
        while time.monotonic() < give_up_at and self.process.poll() is None:
            self.server.pactl("set-default-sink", SINK_NAME)
            time.sleep(0.05)
            with self.lock:
                if self.lines_seen:
                    return
        raise BenchFailure(f"pactl subscribe saw no event from the {self.server.name} server")

    def arm(self, pid):
        """The player whose stream comes next: called as soon as it has started."""
        with self.lock:
            self.current = StreamStart(pid, time.monotonic())

    def take(self, label):
        """The run's StreamStart, once it has ended; a BenchFailure when its stream never
        appeared, or the player's CPU could not be read when it did."""
        time.sleep(0.05)  # the last events of the run reach the reader thread
        with self.lock:
            start, self.current = self.current, None
            stray, self.stray_streams = self.stray_streams, 0
        if self.process.poll() is not None:
            raise BenchFailure(f"{label}: pactl subscribe ended; the {self.server.name} server "
                               "may be gone")
        if start is None:
            raise BenchFailure(f"{label}: the player's pid was never known to the watch")
        if stray:
            raise BenchFailure(f"{label}: a stream appeared on the {self.server.name} server "
                               "outside the run")
        if start.streams == 0:
            raise BenchFailure(f"{label}: no stream appeared on the {self.server.name} server: "
                               "it did not play there")
        if start.cpu_s is None:
            raise BenchFailure(f"{label}: its CPU time could not be read when its stream appeared")
        return start
