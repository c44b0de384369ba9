// Writes the demo sample: a few seconds of a stereo tone, a rising triad on the left answered
// on the right, as a two-channel 16-bit PCM WAV file.

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "wav_writer.h"

namespace {

constexpr std::uint32_t RATE_HZ = 44100;
constexpr double NOTE_SECONDS = 0.75;
constexpr double NOTES_HZ[] = {261.63, 329.63, 392.00, 523.25};
constexpr double AMPLITUDE = 0.3 * 32767;

std::int16_t Sample(double frequencyHz, double seconds, double noteSeconds) {
  // A short fade at both ends of each note keeps it free of clicks.
  const double fade = std::fmin(1.0, std::fmin(seconds, noteSeconds - seconds) / 0.02);
  return static_cast<std::int16_t>(AMPLITUDE * fade *
                                   std::sin(2 * std::numbers::pi * frequencyHz * seconds));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make-demo-sample OUTPUT.wav\n", stderr);
    return 2;
  }
  const auto framesPerNote = static_cast<int>(NOTE_SECONDS * RATE_HZ);
  std::string data;
  for (double noteHz : NOTES_HZ) {
    for (int frame = 0; frame < framesPerNote; ++frame) {
      const double seconds = static_cast<double>(frame) / RATE_HZ;
      wavfeed::tools::AppendLittleEndian(
          data, static_cast<std::uint16_t>(Sample(noteHz, seconds, NOTE_SECONDS)), 2);
      wavfeed::tools::AppendLittleEndian(
          data, static_cast<std::uint16_t>(Sample(noteHz * 1.5, seconds, NOTE_SECONDS)), 2);
    }
  }
  try {
    wavfeed::tools::WriteWavFile(argv[1], {2, RATE_HZ, 16}, data);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-demo-sample: %s\n", error.what());
    return 1;
  }
  return 0;
}
