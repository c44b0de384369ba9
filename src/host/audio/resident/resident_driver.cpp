#include "host/audio/resident/resident_driver.h"

#include <utility>

#include "host/audio/interface/driver_interface.h"
#include "host/audio/resident/driver_loading.h"
#include "host/audio/resident/driver_report.h"
#include "host/audio/resident/playback_session.h"
#include "host/audio/resident/report_file.h"
#include "host/audio/resident/setting_table.h"
#include "host/files/played_file.h"
#include "host/machine/interrupt_vectors.h"
#include "host/process/break_request.h"
#include "host/text/printable_text.h"

namespace wavfeed::host::audio {
namespace {

// What the desktop's mixer shows for a stream: the file's own name, without its folders.
std::string MediaNameOf(const std::optional<std::string>& played) {
  if (!played) {
    return "";
  }
  const std::size_t slash = played->find_last_of('/');
  return slash == std::string::npos ? *played : played->substr(slash + 1);
}

}  // namespace

class ResidentDriver::Implementation {
 public:
  Implementation(const DriverSettings& settings, AddressSpace& memory, InterruptVectors& vectors,
                 WaitWork& waitWork, const PlayedFile& playedFile, DriverHooks hooks)
      : settings_(settings),
        memory_(memory),
        vectors_(vectors),
        waitWork_(waitWork),
        playedFile_(playedFile),
        hooks_(std::move(hooks)) {}
  std::optional<Failure> Load();
  std::vector<Failure> Unload(bool letSoundOut);

 private:
  // Inside InterruptVectors::Issue, on the program's thread.
  void Answer(CpuRegisters& registers);
  void Start(std::uint16_t rateHz);
  static void Tell(const Failure& failure);
  std::optional<Failure> RefusalToWriteOver(Setting setting, const std::string& path,
                                            const char* what) const;

  const DriverSettings settings_;
  AddressSpace& memory_;
  InterruptVectors& vectors_;
  WaitWork& waitWork_;
  const PlayedFile& playedFile_;
  const DriverHooks hooks_;

  // --- the program's thread only: loading, the calls on vector 0x64 and Unload.
  // What the output's load took (its capture, to the start call) and reached (its sound system,
  // to unload).
  LoadedOutput loaded_;
  StartShare start_;
  std::unique_ptr<PlaybackSession> session_;
  bool reportRefused_ = false;  // told at the start call: the report would write over the file
  bool unloaded_ = false;
};

std::optional<Failure> ResidentDriver::Implementation::Load() {
  auto loaded = LoadDriverOutput(settings_, memory_);
  if (auto* failure = std::get_if<Failure>(&loaded)) {
    return std::move(*failure);
  }
  loaded_ = std::get<LoadedOutput>(std::move(loaded));
  if (loaded_.fallbackNotice && hooks_.noticed) {
    hooks_.noticed(*loaded_.fallbackNotice);
  }
  if (settings_.resident) {
    vectors_.Install(AUDIO_DRIVER_INT, [this](CpuRegisters& registers) { Answer(registers); });
  }
  return std::nullopt;
}

// Every register but the answer's goes back as it came.
void ResidentDriver::Implementation::Answer(CpuRegisters& registers) {
  switch (registers.ax) {
    case DRV_QUERY_STATUS:
      registers.es = settings_.statusSegment;
      registers.di = settings_.statusOffset;
      break;
    case DRV_GET_BUFFERS:
      registers.bx = settings_.buffer1Segment;
      registers.cx = settings_.paragraphs;
      break;
    case DRV_START:
      Start(registers.bx);
      break;
    case DRV_STOP:
      if (session_) {
        session_->Stop();
      }
      break;
    default:
      break;
  }
}

// The driver plays once: a start call while it plays, or after it has stopped, does nothing.
// It does not start when an output it would write (the capture, the report) names the file
// being played; that raises the break request, as the session's failures do.
void ResidentDriver::Implementation::Start(std::uint16_t rateHz) {
  if (start_.started) {
    return;
  }
  const Playback::Clock::time_point startedAt = Playback::Clock::now();
  start_.started = true;
  start_.rateHz = rateHz;
  std::optional<Failure> refusal;
  if (settings_.output->reads.capturePath) {
    refusal = RefusalToWriteOver(Setting::OUTPUT, settings_.capturePath, "capture");
  }
  if (!refusal && !settings_.reportPath.empty()) {
    refusal = RefusalToWriteOver(Setting::REPORT, settings_.reportPath, "report");
    reportRefused_ = refusal.has_value();
  }
  if (refusal) {
    start_.refusal = refusal->sentence;
    Tell(*refusal);
    return;
  }
  const PlaybackSession::Start start = {rateHz, MediaNameOf(playedFile_.Name()), startedAt};
  session_ = std::make_unique<PlaybackSession>(settings_, memory_, waitWork_, loaded_, start,
                                               &Implementation::Tell);
}

void ResidentDriver::Implementation::Tell(const Failure& failure) {
  RaiseBreakRequestForFailure(failure.sentence, ExitStatusOf(failure));
}

std::optional<Failure> ResidentDriver::Implementation::RefusalToWriteOver(Setting setting,
                                                                          const std::string& path,
                                                                          const char* what) const {
  if (!playedFile_.IsNamedBy(path)) {
    return std::nullopt;
  }
  return Failure::SettingRefused(
      std::string(VariableName(setting)) + " names the file being played: the " + what +
      " would write over " + text::PrintableText(playedFile_.Name().value_or("")));
}

std::vector<Failure> ResidentDriver::Implementation::Unload(bool letSoundOut) {
  if (unloaded_) {
    return {};
  }
  unloaded_ = true;
  if (settings_.resident) {
    vectors_.Remove(AUDIO_DRIVER_INT);
  }
  std::optional<SessionShare> share;
  std::vector<Failure> failures;
  if (session_) {
    share = session_->End(letSoundOut);
    if (share->finishFailure) {
      failures.push_back(*share->finishFailure);
    }
  }
  const DriverReport report = AssembleReport(settings_, loaded_, start_, share);
  session_.reset();
  loaded_.heldCapture = HeldCapture();  // a capture made at the load that never began is removed
  loaded_.soundSystem.reset();
  if (!settings_.reportPath.empty() && !reportRefused_) {
    if (auto refusal = RefusalToWriteOver(Setting::REPORT, settings_.reportPath, "report")) {
      failures.push_back(*std::move(refusal));
    } else if (auto failure = WriteReport(settings_.reportPath, report)) {
      failures.push_back(*std::move(failure));
    }
  }
  return failures;
}

Expected<std::unique_ptr<ResidentDriver>> ResidentDriver::Load(
    const DriverSettings& settings, AddressSpace& memory, InterruptVectors& vectors,
    WaitWork& waitWork, const PlayedFile& playedFile, DriverHooks hooks) {
  auto implementation = std::make_unique<Implementation>(settings, memory, vectors, waitWork,
                                                         playedFile, std::move(hooks));
  if (auto failure = implementation->Load()) {
    return *std::move(failure);
  }
  return std::unique_ptr<ResidentDriver>(new ResidentDriver(std::move(implementation)));
}

ResidentDriver::ResidentDriver(std::unique_ptr<Implementation> implementation)
    : implementation_(std::move(implementation)) {}

ResidentDriver::~ResidentDriver() { Unload(false); }

std::vector<Failure> ResidentDriver::Unload(bool letSoundOut) {
  return implementation_->Unload(letSoundOut);
}

}  // namespace wavfeed::host::audio
