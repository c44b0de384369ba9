#!/usr/bin/env python3
"""Writes CHANGELOG.md, kept in the Keep a Changelog form, as a Debian changelog on standard
output: one entry per dated release, newest first, each change one starred item led by its kind
("Added: ..."). Undated sections, such as Unreleased, are left out.

Usage: debian_changelog.py CHANGELOG.md PACKAGE "MAINTAINER <ADDRESS>"
"""

import datetime
import email.utils
import re
import sys
import textwrap

RELEASE_HEADING = re.compile(r"^## \[(?P<version>[^\]]+)\] - (?P<date>\d{4}-\d{2}-\d{2})\s*$")
SECTION_HEADING = re.compile(r"^## ")
KIND_HEADING = re.compile(r"^### (?P<kind>.+?)\s*$")
ITEM_START = re.compile(r"^- (?P<text>.*)$")
ITEM_CONTINUATION = re.compile(r"^\s+(?P<text>\S.*)$")
LINE_WIDTH = 78


def read_releases(lines):
    """The dated releases in the order written, each (version, date, [(kind, text)])."""
    releases = []
    release = None
    kind = None
    for line in lines:
        if heading := RELEASE_HEADING.match(line):
            release = (heading["version"], heading["date"], [])
            releases.append(release)
            kind = None
        elif SECTION_HEADING.match(line):
            release = None
        elif release is None:
            continue
        elif heading := KIND_HEADING.match(line):
            kind = heading["kind"]
        elif (item := ITEM_START.match(line)) and kind:
            release[2].append([kind, item["text"]])
        elif (continuation := ITEM_CONTINUATION.match(line)) and release[2]:
            release[2][-1][1] += " " + continuation["text"]
    return releases


def format_entry(package, maintainer, release):
    version, date, changes = release
    day = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    items = [
        textwrap.fill(f"{kind}: {text}", width=LINE_WIDTH, initial_indent="  * ",
                      subsequent_indent="    ", break_long_words=False, break_on_hyphens=False)
        for kind, text in changes
    ]
    return (f"{package} ({version}) unstable; urgency=medium\n\n" + "\n".join(items) +
            f"\n\n -- {maintainer}  {email.utils.format_datetime(day)}\n")


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    _, changelog_path, package, maintainer = argv
    with open(changelog_path, encoding="utf-8") as changelog:
        releases = read_releases(changelog.read().splitlines())
    if not releases:
        sys.exit(f"{changelog_path}: no dated release")
    sys.stdout.write("\n".join(format_entry(package, maintainer, release) for release in releases))


if __name__ == "__main__":
    main(sys.argv)
