"""Medians and spreads of runs, tables for the terminal, and goals with their verdicts."""

import dataclasses
import statistics


@dataclasses.dataclass(frozen=True)
class Spread:
    """The median of a figure over runs, and its lowest and highest."""

    median: float
    low: float
    high: float

    @staticmethod
    def of(values):
        values = list(values)
        return Spread(statistics.median(values), min(values), max(values)) if values else None

    def as_json(self):
        return dataclasses.asdict(self)


def ratio(value, reference):
    return None if value is None or not reference else value / reference


def figure(value, digits=2):
    """A figure for a table cell: "-" for none, a whole number as is."""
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


@dataclasses.dataclass(frozen=True)
class Goal:
    """A goal, "at most" or "at least" a limit, and the figure measured against it (None when
    there is none, which does not meet it)."""

    name: str
    value: float
    limit: float
    unit: str = ""
    at_most: bool = True
    digits: int = 2
    note: str = ""

    @property
    def met(self):
        if self.value is None:
            return False
        return self.value <= self.limit if self.at_most else self.value >= self.limit

    def line(self):
        unit = f" {self.unit}" if self.unit else ""
        bound = "at most" if self.at_most else "at least"
        measured = "no figure" if self.value is None else f"{self.value:.{self.digits}f}{unit}"
        note = f" ({self.note})" if self.note else ""
        return (f"{self.name}, {bound} {self.limit:g}{unit}: {measured} "
                f"{'met' if self.met else 'NOT met'}{note}")

    def as_json(self):
        return {"goal": self.name, "value": self.value, "limit": self.limit, "unit": self.unit,
                "atMost": self.at_most, "met": self.met, "note": self.note}


def print_goals(goals):
    print("Goals for wavfeed:")
    for goal in goals:
        print("  " + goal.line())
