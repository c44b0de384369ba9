#!/usr/bin/env python3
# check_json.py FILE: exits 0 when FILE holds one JSON value in UTF-8, as a strict reader takes
# it; else prints why and exits 1.
import json
import sys

try:
    with open(sys.argv[1], encoding="utf-8", errors="strict") as file:
        json.load(file)
except (OSError, UnicodeDecodeError, ValueError) as error:
    print(error)
    sys.exit(1)
