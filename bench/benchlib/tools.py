"""The program under test, the other tools a benchmark runs, and the Debian packages they come
from."""

import os
import shutil
import subprocess

from .failures import BenchFailure

BENCH_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROJECT_DIR = os.path.dirname(BENCH_DIR)

PACKAGE_OF_TOOL = {
    "sox": "sox", "play": "sox", "pulseaudio": "pulseaudio", "paplay": "pulseaudio-utils",
    "pactl": "pulseaudio-utils", "aplay": "alsa-utils", "stress-ng": "stress-ng", "dd": "coreutils",
    "cc": "gcc", "dbus-daemon": "dbus-daemon", "pipewire": "pipewire-bin",
    "pipewire-pulse": "pipewire-pulse", "wireplumber": "wireplumber", "pw-metadata": "pipewire-bin",
}


def wavfeed_binary():
    """The program to measure: $WAVFEED, else the default preset's build/wavfeed."""
    path = os.environ.get("WAVFEED", os.path.join(PROJECT_DIR, "build", "wavfeed"))
    if not os.access(path, os.X_OK):
        raise BenchFailure(f"no program at {path}: build it first (cmake --preset default && "
                           "cmake --build --preset default) or set WAVFEED")
    return os.path.abspath(path)


def missing(*tools):
    return [tool for tool in tools if shutil.which(tool) is None]


def require(*tools):
    """Stops with the packages to install when a tool is missing."""
    absent = missing(*tools)
    if absent:
        packages = sorted({PACKAGE_OF_TOOL.get(tool, tool) for tool in absent})
        raise BenchFailure(f"{', '.join(absent)} missing: bench/install-dependencies installs them "
                           f"(apt-get install {' '.join(packages)})")


def package_version(package):
    """The installed Debian version of a package, or None when it is not installed."""
    found = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status} ${Version}", package],
                           capture_output=True, text=True)
    status, _, version = found.stdout.partition(" ")
    return version if found.returncode == 0 and status == "installed" else None


def first_line_of(command):
    """The first line a tool prints about itself (its --version), or None when it prints none."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return None
    lines = (done.stdout or done.stderr).strip().splitlines()
    return lines[0] if done.returncode == 0 and lines else None
