"""Private sound servers for the players to play to, each with one null sink "capture" as its
default sink (PulseAudio's at the files' rate; PipeWire's at 48 kHz, as a desktop runs it),
reached only through its own sockets (PULSE_SERVER; PipeWire's own in a private
XDG_RUNTIME_DIR), started and stopped by pid, as root with no systemd and no desktop session;
and the CPU time of every thread of the server's processes, read while they run."""

import os
import signal
import socket
import subprocess
import time

from .failures import BenchFailure
from .files import RATE_HZ
from .runs import run_environment
from .tools import missing, require

START_LIMIT_S = 10
STOP_LIMIT_S = 5
TOOL_LIMIT_S = 10
SINK_NAME = "capture"
PIPEWIRE_RATE_HZ = 48000  # PipeWire's own default, which desktops keep: the files are resampled


def process_cpu_s(pid):
    """The CPU time, user and system, of all threads of a running process (those ended too), to
    the nanosecond: the kernel's clock for the process, readable from outside it."""
    clock = ((~pid) << 3) | 2  # the process's CPU clock id (CPUCLOCK_SCHED), as glibc makes it
    return time.clock_gettime_ns(clock) / 1e9


def threads_cpu_ns(pid):
    """{thread id: its time on a CPU so far, ns} for every thread of a running process, from
    /proc/PID/task/*/schedstat. A thread that ends between the listing and its read is left out."""
    found = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                found[int(task)] = int(schedstat.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return found


class ServerCpu:
    """The CPU time of every thread of a server's processes at one moment: each thread's from
    its schedstat, and each process's from its CPU clock, which also holds the threads that have
    ended. Two readings give the server's CPU between them."""

    def __init__(self, processes):
        self.threads = {process.pid: threads_cpu_ns(process.pid) for process in processes}
        self.clocks = {process.pid: process_cpu_s(process.pid) for process in processes}

    def since(self, before):
        """(seconds, threads ended): the threads' time since before, summed over every thread of
        every process. A process one of whose threads ended meanwhile counts by its CPU clock,
        so that the ended thread's time is not lost."""
        total_s, ended = 0.0, 0
        for pid, threads in self.threads.items():
            earlier = before.threads.get(pid, {})
            gone = [task for task in earlier if task not in threads]
            if gone:
                ended += len(gone)
                total_s += self.clocks[pid] - before.clocks[pid]
            else:
                total_s += sum(ns - earlier.get(task, 0) for task, ns in threads.items()) / 1e9
        return total_s, ended


def wait_for_socket(path, processes, log_hint):
    """Returns once something accepts connections at path; a BenchFailure when a process ended
    or the limit passed first."""
    give_up_at = time.monotonic() + START_LIMIT_S
    while time.monotonic() < give_up_at:
        ended = [process for process in processes if process.poll() is not None]
        if ended:
            raise BenchFailure(f"{ended[0].args[0]} ended while starting (status "
                               f"{ended[0].returncode}): see {log_hint}")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            if probe.connect_ex(path) == 0:
                return
        time.sleep(0.02)
    raise BenchFailure(f"no server answered at {path} within {START_LIMIT_S} s: see {log_hint}")


def run_tool(arguments, environment, where):
    """A short command's standard output; a BenchFailure naming it and where when it fails."""
    try:
        done = subprocess.run(arguments, capture_output=True, text=True, timeout=TOOL_LIMIT_S,
                              env=environment)
    except subprocess.TimeoutExpired:
        raise BenchFailure(f"{' '.join(arguments)} on {where} took over {TOOL_LIMIT_S} s") from None
    if done.returncode != 0:
        raise BenchFailure(f"{' '.join(arguments)} on {where} failed: {done.stderr.strip()}")
    return done.stdout


def stop_by_pid(processes):
    """SIGTERM to each in turn (the last started first), SIGKILL to any still running after
    STOP_LIMIT_S."""
    for process in reversed(processes):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(STOP_LIMIT_S)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


class PrivateServer:
    """What both servers share. Subclasses start their processes in start() and set
    self.socket; self.measured are the processes whose CPU is the server's."""

    name = ""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.measured = []
        self.logs = []
        self.socket = None

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        try:
            self.start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *_):
        stop_by_pid(self.processes)
        for log in self.logs:
            log.close()

    @property
    def address(self):
        return "unix:" + self.socket

    def client_environment(self):
        """What a player of the PulseAudio protocol needs to reach this server and no other: its
        socket, and a runtime folder of its own, so that no other server's sockets (a desktop's
        PipeWire) are found there."""
        return {"PULSE_SERVER": self.address, "XDG_RUNTIME_DIR": self.client_runtime}

    def native_environment(self):
        """What a player of the server's own protocol needs; PulseAudio's is the pulse one."""
        return self.client_environment()

    @property
    def client_runtime(self):
        folder = os.path.join(self.folder, "client-run")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        return folder

    def spawn(self, name, arguments, environment):
        log = open(os.path.join(self.folder, name + ".log"), "w")
        self.logs.append(log)
        process = subprocess.Popen(arguments, env=environment, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=log, start_new_session=True)
        self.processes.append(process)
        return process

    def pactl(self, *arguments):
        return run_tool(["pactl", *arguments], run_environment(self.client_environment()),
                        f"the {self.name} server")

    def cpu(self):
        """A ServerCpu of all the server's processes now; a BenchFailure if one has ended."""
        for process in self.measured:
            if process.poll() is not None:
                raise BenchFailure(f"the {self.name} server's {process.args[0]} has ended "
                                   f"(status {process.returncode}): see its log in {self.folder}")
        return ServerCpu(self.measured)


class PulseAudioServer(PrivateServer):
    """A null sink as PulseAudio makes it by default: with rewinds, so a client may ask for a
    large buffer and sleep through most of it, as on a desktop with timer scheduling."""

    name = "PulseAudio"
    sink_options = ""

    def start(self):
        require("pulseaudio", "pactl")
        for name in ("home", "run"):
            os.makedirs(os.path.join(self.folder, name), exist_ok=True)
        self.socket = os.path.join(self.folder, "run", "native")
        script = os.path.join(self.folder, "capture.pa")
        with open(script, "w") as out:
            out.write(f"load-module module-null-sink sink_name={SINK_NAME} rate={RATE_HZ} "
                      f"format=s16le channels=2{self.sink_options}\n"
                      f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n"
                      f"set-default-sink {SINK_NAME}\n")
        environment = dict(os.environ, HOME=os.path.join(self.folder, "home"),
                           PULSE_RUNTIME_PATH=os.path.join(self.folder, "run"),
                           PULSE_STATE_PATH=os.path.join(self.folder, "run"))
        environment.pop("PULSE_SERVER", None)
        server = self.spawn("pulseaudio", ["pulseaudio", "-n", "-F", script, "--daemonize=no",
                                           "--exit-idle-time=-1", "--use-pid-file=no",
                                           "--log-target=stderr"], environment)
        self.measured = [server]
        wait_for_socket(self.socket, self.processes, os.path.join(self.folder, "pulseaudio.log"))


class PulseAudioNoRewindsServer(PulseAudioServer):
    """A null sink that cannot rewind (norewinds=1): every client must keep its buffer short,
    refilling it many times a second."""

    name = "PulseAudio without rewinds"
    sink_options = " norewinds=1"


PIPEWIRE_TOOLS = ("dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pw-metadata", "pactl")


def pipewire_missing():
    """The tools the PipeWire server needs that are not installed."""
    return missing(*PIPEWIRE_TOOLS)


class PipeWireServer(PrivateServer):
    """pipewire, its session manager wireplumber and pipewire-pulse on a private runtime folder
    and a private session bus. The graph runs at 48 kHz (clock.force-rate), PipeWire's default
    and a desktop's: a stream at the files' 44.1 kHz is resampled, as it is there."""

    name = "PipeWire"

    def start(self):
        require(*PIPEWIRE_TOOLS)
        runtime = os.path.join(self.folder, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(self.folder, "home"), exist_ok=True)
        self.environment = {name: value for name, value in os.environ.items()
                            if not name.startswith(("PULSE_", "PIPEWIRE_", "DBUS_", "XDG_"))}
        self.environment.update(HOME=os.path.join(self.folder, "home"), XDG_RUNTIME_DIR=runtime)
        self.start_session_bus()
        self.socket = os.path.join(runtime, "pulse", "native")
        self.measured = [self.spawn("pipewire", ["pipewire"], self.environment)]
        self.measured.append(self.spawn("wireplumber", ["wireplumber"], self.environment))
        self.measured.append(self.spawn("pipewire-pulse", ["pipewire-pulse"], self.environment))
        wait_for_socket(self.socket, self.processes, f"the logs in {self.folder}")
        self.pactl("load-module", "module-null-sink", f"sink_name={SINK_NAME}",
                   f"rate={PIPEWIRE_RATE_HZ}", "format=s16le", "channels=2")
        self.pactl("set-default-sink", SINK_NAME)
        run_tool(["pw-metadata", "-n", "settings", "0", "clock.force-rate", str(PIPEWIRE_RATE_HZ)],
                 self.environment, "the PipeWire server")

    def client_environment(self):
        """Both of this server's sockets, and no other server's, as a desktop session gives them:
        the runtime folder alone, where a player of the PulseAudio protocol finds pipewire-pulse's
        socket (pulse/native) and one of PipeWire's own (pw-play; wavfeed's device output tries it
        first) pipewire-0. No PULSE_SERVER: it names a server the user chose over the session's
        PipeWire, which wavfeed's device output then gives way to."""
        return {"XDG_RUNTIME_DIR": self.environment["XDG_RUNTIME_DIR"]}

    def start_session_bus(self):
        """dbus-daemon forks into the background and prints its address and pid; it is stopped
        by that pid with the others."""
        lines = run_tool(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         self.environment, "a private session bus").split()
        if len(lines) != 2 or not lines[1].isdigit():
            raise BenchFailure(f"dbus-daemon printed no address and pid: {' '.join(lines)}")
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = lines[0]
        self.processes.append(DetachedProcess(int(lines[1]), "dbus-daemon"))


class DetachedProcess:
    """A process that forked away from its starter, stopped by its pid like the others."""

    def __init__(self, pid, name):
        self.pid = pid
        self.args = [name]
        self.returncode = None

    def poll(self):
        """None while it runs; once it has ended (gone, or a zombie its new parent has not
        reaped yet), 0."""
        try:
            with open(f"/proc/{self.pid}/stat") as stat:
                state = stat.read().rpartition(")")[2].split()[0]
        except (OSError, IndexError):
            state = "gone"
        if state in ("gone", "Z", "X"):
            self.returncode = 0
        return self.returncode

    def send_signal(self, number):
        if self.poll() is None:
            os.kill(self.pid, number)

    def wait(self, timeout=None):
        give_up_at = None if timeout is None else time.monotonic() + timeout
        while self.poll() is None:
            if give_up_at is not None and time.monotonic() > give_up_at:
                raise subprocess.TimeoutExpired(self.args, timeout)
            time.sleep(0.02)
        return self.returncode

    def kill(self):
        self.send_signal(signal.SIGKILL)


SERVERS = {"pulseaudio": PulseAudioServer, "pulseaudio-norewinds": PulseAudioNoRewindsServer,
           "pipewire": PipeWireServer}
