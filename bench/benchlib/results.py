"""A script's figures as JSON, for run-all to gather (written when $BENCH_RESULT names a file),
and the machine and versions they were measured with."""

import datetime
import json
import os
import platform
import subprocess

from .load import core_count
from .tools import PROJECT_DIR, first_line_of, package_version

# The players compared and the servers and tools they were measured with.
PACKAGES_MEASURED = ("pulseaudio", "pulseaudio-utils", "alsa-utils", "libasound2-plugins", "sox",
                     "libsox-fmt-pulse", "pipewire", "pipewire-pulse", "wireplumber", "stress-ng",
                     "coreutils")


def write_script_result(script, settings, figures, goals):
    """settings: the script's settings as used; figures: what it measured, JSON-ready; goals:
    its Goals."""
    path = os.environ.get("BENCH_RESULT")
    if not path:
        return
    with open(path, "w") as out:
        json.dump({"script": script, "settings": settings, "figures": figures,
                   "goals": [goal.as_json() for goal in goals]}, out, indent=1)
        out.write("\n")


def machine_description(wavfeed):
    return {"measuredAt": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
            "host": platform.node(), "cpuModel": cpu_model(), "cores": core_count(),
            "kernel": f"{platform.release()} {platform.version()}", "memoryMiB": memory_mib(),
            "system": system_name(), "wavfeed": first_line_of([wavfeed, "--version"]),
            "treeCommit": project_commit(), "wavfeedBinary": wavfeed,
            "packages": {package: package_version(package) for package in PACKAGES_MEASURED}}


def cpu_model():
    with open("/proc/cpuinfo") as info:
        for line in info:
            name, _, value = line.partition(":")
            if name.strip() == "model name":
                return value.strip()
    return platform.processor() or None


def memory_mib():
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) // 1024
    return None


def system_name():
    try:
        with open("/etc/os-release") as release:
            for line in release:
                if line.startswith("PRETTY_NAME="):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return None


def project_commit():
    """The commit the tree is at, with "+changes" when it has uncommitted ones."""
    def git(*arguments):
        return subprocess.run(["git", "-C", PROJECT_DIR, *arguments], capture_output=True, text=True)
    head = git("rev-parse", "HEAD")
    if head.returncode != 0:
        return None
    changed = git("status", "--porcelain", "--untracked-files=no").stdout.strip()
    return head.stdout.strip() + ("+changes" if changed else "")
