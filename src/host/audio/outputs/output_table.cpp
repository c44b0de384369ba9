#include "host/audio/outputs/output_table.h"

#include <algorithm>
#include <utility>

#include "host/audio/outputs/clock_paced_output.h"
#include "host/audio/outputs/failed_output.h"
#include "host/audio/outputs/null_output.h"
#include "host/audio/outputs/wav_capture_output.h"

namespace wavfeed::host::audio {
namespace {

constexpr SoundSystemKind SERVER_THEN_DEVICE[] = {SoundSystemKind::PIPEWIRE, SoundSystemKind::PULSE,
                                                  SoundSystemKind::ALSA};
constexpr SoundSystemKind PIPEWIRE_SERVER[] = {SoundSystemKind::PIPEWIRE};
constexpr SoundSystemKind SERVER[] = {SoundSystemKind::PULSE};
constexpr SoundSystemKind DEVICE[] = {SoundSystemKind::ALSA};

std::unique_ptr<AudioOutput> OpenSoundSystemOutput(OutputRequest& request) {
  return request.soundSystem->OpenOutput(request.stream);
}

std::unique_ptr<AudioOutput> OpenNullOutput(OutputRequest&) {
  return std::make_unique<NullOutput>();
}

// A capture at the real pace is written as it plays, for whoever reads it meanwhile.
std::unique_ptr<AudioOutput> OpenCapture(OutputRequest& request) {
  const auto writes =
      request.realtime ? WavCaptureOutput::Writes::EACH_BUFFER : WavCaptureOutput::Writes::GATHERED;
  auto opened = WavCaptureOutput::Open(request.capturePath, request.stream.rateHz,
                                       std::move(request.heldCapture), writes);
  if (auto* capture = std::get_if<std::unique_ptr<WavCaptureOutput>>(&opened)) {
    return std::move(*capture);
  }
  return std::make_unique<FailedOutput>(std::get<Failure>(std::move(opened)));
}

constexpr OutputEntry TABLE[] = {
    {OutputKind::DEVICE, "device", false, SERVER_THEN_DEVICE, OpenSoundSystemOutput},
    {OutputKind::PIPEWIRE, "pipewire", false, PIPEWIRE_SERVER, OpenSoundSystemOutput},
    {OutputKind::PULSE, "pulse", false, SERVER, OpenSoundSystemOutput},
    {OutputKind::ALSA, "alsa", false, DEVICE, OpenSoundSystemOutput},
    {OutputKind::NULL_OUTPUT, "null", false, {}, OpenNullOutput},
    {OutputKind::CAPTURE, "capture", true, {}, OpenCapture},
};

}  // namespace

std::span<const OutputEntry> OutputTable() { return TABLE; }

const OutputEntry& OutputEntryOf(OutputKind kind) {
  return *std::find_if(std::begin(TABLE), std::end(TABLE),
                       [kind](const OutputEntry& entry) { return entry.kind == kind; });
}

std::unique_ptr<AudioOutput> OpenOutput(OutputKind kind, OutputRequest request) {
  const OutputEntry& entry = OutputEntryOf(kind);
  std::unique_ptr<AudioOutput> output = entry.open(request);
  if (request.realtime && entry.soundSystems.empty()) {
    output = std::make_unique<ClockPacedOutput>(std::move(output), request.stream.rateHz);
  }
  return output;
}

}  // namespace wavfeed::host::audio
