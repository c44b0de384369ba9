"""The scripts' settings, read from the environment and checked before any run starts."""

import os

from .failures import BenchFailure


def whole_number(name, default, lowest=1):
    """A count of at least lowest."""
    text = os.environ.get(name, str(default))
    if not text.isdigit() or int(text) < lowest:
        raise BenchFailure(f"{name}={text!r}: expected a whole number of at least {lowest}")
    return int(text)


def positive_number(name, default):
    """A number above 0, such as a length in seconds or minutes."""
    text = os.environ.get(name, str(default))
    try:
        value = float(text)
    except ValueError:
        value = 0
    if not value > 0:
        raise BenchFailure(f"{name}={text!r}: expected a number above 0")
    return value


def seconds_list(name, default):
    """Lengths in seconds, separated by spaces: "10 60"."""
    text = os.environ.get(name, default)
    try:
        values = tuple(float(word) for word in text.split())
    except ValueError:
        values = ()
    if not values or any(value <= 0 for value in values):
        raise BenchFailure(f"{name}={text!r}: expected lengths in seconds, such as \"10 60\"")
    return values


def choices(name, default, allowed):
    """Words from allowed, separated by spaces, in the order given."""
    text = os.environ.get(name, default)
    words = tuple(text.split())
    unknown = [word for word in words if word not in allowed]
    if not words or unknown:
        raise BenchFailure(f"{name}={text!r}: expected some of {' '.join(allowed)}")
    return words
