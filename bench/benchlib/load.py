"""Every core kept busy by stress-ng while inside, stopped by its pid at the end."""

import os
import signal
import subprocess
import time

from .failures import BenchFailure
from .tools import require

WARM_UP_S = 1


def core_count():
    """The cores this process may run on."""
    return len(os.sched_getaffinity(0))


class BusyCores:
    def __enter__(self):
        require("stress-ng")
        self.cores = core_count()
        self.process = subprocess.Popen(
            ["stress-ng", "--cpu", str(self.cores), "--timeout", "3h", "--quiet"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        time.sleep(WARM_UP_S)  # the workers are spinning before the first measured run
        self.check("starting")
        return self

    def __exit__(self, *_):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(10)
        except ProcessLookupError:
            pass
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def check(self, label):
        """A BenchFailure when stress-ng has stopped: label's run was not measured under load."""
        if self.process.poll() is not None:
            raise BenchFailure(f"{label}: stress-ng ended (status {self.process.returncode}), "
                               "so the cores were not kept busy")
