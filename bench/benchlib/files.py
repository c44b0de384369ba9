"""A fresh folder for a benchmark's files, and the sample files it plays: made on the spot by
sox, nothing downloaded."""

import itertools
import os
import shutil
import subprocess
import tempfile
import wave

from .failures import BenchFailure

RATE_HZ = 44100
BYTES_PER_FRAME = 4


class WorkFolder:
    """A fresh folder under $BENCH_TMPDIR (else the temporary folder), removed with its files
    at the end."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="wavfeed-bench-", dir=os.environ.get("BENCH_TMPDIR"))
        self.numbers = itertools.count(1)  # next() is atomic: servers may be measured side by side
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.path, ignore_errors=True)

    def __truediv__(self, name):
        return os.path.join(self.path, name)

    def fresh(self, stem, suffix):
        """A path in the folder that no other call has given: stem-N.suffix."""
        return self / f"{stem}-{next(self.numbers)}{suffix}"


def make_sample(path, seconds, rate_hz=RATE_HZ):
    """A stereo 16-bit file of two sweeping tones (undithered: the same bytes each time).
    Returns the seconds of audio it holds."""
    made = subprocess.run(["sox", "-D", "-r", str(rate_hz), "-c", "2", "-n", "-b", "16",
                           "-e", "signed-integer", path, "synth", str(seconds),
                           "sine", "220-880", "sine", "330-660", "gain", "-3"],
                          capture_output=True, text=True)
    if made.returncode != 0:
        raise BenchFailure(f"sox could not make the {seconds} s sample {path}: {made.stderr.strip()}")
    return audio_seconds(path)


def audio_seconds(path):
    with open_wav(path) as sample:
        return sample.getnframes() / sample.getframerate()


def open_wav(path):
    """The WAV file at path, open for reading; a BenchFailure when it is not a readable WAV."""
    try:
        return wave.open(path, "rb")
    except (OSError, EOFError, wave.Error) as error:
        raise BenchFailure(f"{path} is not a readable WAV file: {error}") from None


def same_audio(path, other_path, chunk_frames=1 << 16):
    """Whether two WAV files hold the same format and the first holds the other's frames, in
    order, at its start (a capture may go on with silence after the song)."""
    with open_wav(path) as first, open_wav(other_path) as second:
        if first.getparams()[:3] != second.getparams()[:3] or first.getnframes() < second.getnframes():
            return False
        frame_bytes = second.getnchannels() * second.getsampwidth()
        while True:
            expected = second.readframes(chunk_frames)
            if not expected:
                return True
            if first.readframes(len(expected) // frame_bytes) != expected:
                return False
