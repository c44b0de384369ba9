"""wavfeed's JSON report of a run (WAVFEED_REPORT), read field by field by name, so that fields
added later change nothing here, and checked: a run that wrote no report, or a report that lacks
a figure, fails with the run's name rather than deep in a calculation."""

import json
import numbers

from .failures import BenchFailure

# Outputs that play nothing to a sound system: a run meant for a device must not have used them.
SILENT_OUTPUTS = ("null", "capture")


class Report:
    def __init__(self, label, fields):
        self.label = label
        self.fields = fields

    def number(self, name):
        """A field that must hold a number."""
        value = self.fields.get(name)
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            shown = "missing" if name not in self.fields else json.dumps(value)
            raise BenchFailure(f"{self.label}: the report's {name} is {shown}, not a number")
        return value

    def optional(self, name):
        """A field that may be missing: None then."""
        return self.fields.get(name)


def read_report(path, label):
    """The report a run wrote at path, which must be a JSON object and say the driver started."""
    try:
        with open(path) as report_file:
            fields = json.load(report_file)
    except OSError:
        raise BenchFailure(f"{label}: wrote no report at {path}") from None
    except ValueError as error:
        raise BenchFailure(f"{label}: its report {path} is not JSON ({error})") from None
    if not isinstance(fields, dict):
        raise BenchFailure(f"{label}: its report {path} is not a JSON object")
    if fields.get("started") is not True:
        raise BenchFailure(f"{label}: the report says the driver never started playing")
    return Report(label, fields)


def require_output(report, wanted):
    """The output the report names must be wanted ("null", "capture"), or with wanted "device"
    one that plays to the sound system, reached with no fallback."""
    output = report.optional("output")
    if wanted == "device":
        if output in SILENT_OUTPUTS or not isinstance(output, str):
            raise BenchFailure(f"{report.label}: played to the {output} output, not a device")
        if report.optional("deviceFellBack"):
            raise BenchFailure(f"{report.label}: the device output fell back "
                               f"({report.optional('notice')})")
    elif output != wanted:
        raise BenchFailure(f"{report.label}: played to the {output} output, not {wanted}")
