#include "host/audio/driver/resident_driver.h"

#include <signal.h>

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "host/audio/driver/driver_memory.h"
#include "host/audio/driver/driver_settings.h"
#include "host/audio/driver/output_targets.h"
#include "host/audio/driver/playback.h"
#include "host/audio/driver/playback_report.h"
#include "host/audio/driver/realtime_scheduling.h"
#include "host/audio/driver/report_file.h"
#include "host/audio/driver/shared_steps.h"
#include "host/audio/interface/driver_interface.h"
#include "host/audio/outputs/output_table.h"
#include "host/audio/outputs/sound_system_choice.h"
#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/process/break_request.h"
#include "host/text/printable_text.h"

namespace wavfeed::host::audio {
namespace {

PlaybackLayout LayoutOf(const DriverSettings& settings) {
  const std::uint32_t bufferBytes = BufferBytes(settings.paragraphs);
  const std::uint32_t buffer1 = AddressSpace::Linear(settings.buffer1Segment, 0);
  return {
      {{{1, buffer1, bufferBytes}, {2, buffer1 + bufferBytes, bufferBytes}}},
      StatusByteLinear(settings.statusSegment, settings.statusOffset, STATUS_BUFFER_NUMBER_OFFSET)};
}

const char* PaceName(Pace pace) { return pace == Pace::LOCKSTEP ? "lockstep" : "realtime"; }

// The ways to run without sound, for the failure that says none can be had.
std::string OtherWays() {
  const std::string output = VariableName(Setting::OUTPUT);
  return "play silently with " + output + "=null, or to a file with " + output + "=song-copy.wav";
}

// A write to a pipe whose reader left then fails with EPIPE instead of ending the process: the
// signal is sent to the thread that wrote, and stays pending there, blocked, until it ends.
void BlockBrokenPipeSignal() {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}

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
                 DriverHooks hooks);
  std::optional<Failure> Load();
  std::vector<Failure> Unload(bool letSoundOut);
  bool PlayedOut() const { return playback_ && !unloaded_ && playback_->PlayedOut(); }

 private:
  std::optional<Failure> ClaimOutputFiles();
  void ClaimMemory();
  std::optional<Failure> ReachSound();
  void RunDriverThread(SharedSteps& steps, bool keepsDeadlines);
  // Inside InterruptVectors::Issue, on the program's thread.
  void Answer(CpuRegisters& registers);
  void Start(std::uint16_t rateHz);
  void StartPlayback(Pace pace, Playback::Clock::time_point startedAt);
  void Stop();
  void OpenOutput(std::uint16_t rateHz, Pace& pace);
  void Notice(std::string notice);
  void Tell(const Failure& failure);
  std::optional<Failure> RefusalToWriteOver(Setting setting, const std::string& path,
                                            const char* what) const;

  const DriverSettings settings_;
  AddressSpace& memory_;
  InterruptVectors& vectors_;
  const PlaybackLayout layout_;
  const DriverHooks hooks_;

  // --- the program's thread only: loading, the calls on vector 0x64 and Unload. The driver
  // thread sees nothing of this but the Playback and the output that Start hands it.
  std::unique_ptr<SoundSystem> soundSystem_;  // from load to unload, for the sound outputs
  HeldCapture heldCapture_;  // from load to the start call (or the unload), for the capture
  DriverReport report_;
  std::unique_ptr<AudioOutput> output_;
  std::unique_ptr<Playback> playback_;
  std::unique_ptr<SharedSteps> steps_;  // of playback_, taken on this thread while it waits
  std::thread driverThread_;
  bool reportRefused_ = false;  // told at the start call: the report would write over the file
  std::uint64_t switchesAtStart_ = 0;  // the program's thread's, at the start call
  bool unloaded_ = false;

  // --- the driver thread while it runs, read by the program's thread once it has been joined
  ThreadScheduling driverScheduling_ = ThreadScheduling::NORMAL;
};

ResidentDriver::Implementation::Implementation(const DriverSettings& settings, AddressSpace& memory,
                                               InterruptVectors& vectors, DriverHooks hooks)
    : settings_(settings),
      memory_(memory),
      vectors_(vectors),
      layout_(LayoutOf(settings)),
      hooks_(std::move(hooks)) {
  report_.resident = settings_.resident;
  report_.output = OutputEntryOf(settings_.output).name;
  report_.pace = PaceName(settings_.pace);
  report_.bufferBytes = BufferBytes(settings_.paragraphs);
}

std::optional<Failure> ResidentDriver::Implementation::Load() {
  if (auto failure = ClaimOutputFiles()) {
    return failure;
  }
  if (!settings_.resident) {
    return std::nullopt;
  }
  if (!OutputEntryOf(settings_.output).soundSystems.empty()) {
    if (auto failure = ReachSound()) {
      return failure;
    }
  }
  ClaimMemory();
  vectors_.Install(AUDIO_DRIVER_INT, [this](CpuRegisters& registers) { Answer(registers); });
  return std::nullopt;
}

std::optional<Failure> ResidentDriver::Implementation::ClaimOutputFiles() {
  auto claimed = ClaimOutputTargets(settings_);
  if (auto* failure = std::get_if<Failure>(&claimed)) {
    return std::move(*failure);
  }
  heldCapture_ = std::get<HeldCapture>(std::move(claimed));
  return std::nullopt;
}

void ResidentDriver::Implementation::ClaimMemory() {
  for (std::uint16_t index = 0; index < STATUS_BLOCK_BYTES; ++index) {
    const std::uint8_t value =
        index == STATUS_BUFFER_NUMBER_OFFSET ? settings_.firstBufferNumber : 0;
    memory_.WriteByte(StatusByteLinear(settings_.statusSegment, settings_.statusOffset, index),
                      value);
  }
  for (const BufferPlace& buffer : layout_.buffers) {
    memory_.Fill(buffer.linear, buffer.bytes, 0);
  }
}

std::optional<Failure> ResidentDriver::Implementation::ReachSound() {
  auto reached =
      ReachSoundSystem(OutputEntryOf(settings_.output).soundSystems, settings_.deviceName);
  if (auto* failure = std::get_if<Failure>(&reached)) {
    return Failure::LoadFailed(failure->sentence + ": " + OtherWays());
  }
  auto& sound = std::get<ReachedSoundSystem>(reached);
  soundSystem_ = std::move(sound.system);
  report_.output = soundSystem_->Name();
  report_.outputDevice = soundSystem_->DeviceName();
  if (sound.fallbackNotice) {
    report_.deviceFellBack = true;
    if (hooks_.noticed) {
      hooks_.noticed(*sound.fallbackNotice);
    }
    Notice(*sound.fallbackNotice);
  }
  return std::nullopt;
}

void ResidentDriver::Implementation::Notice(std::string notice) {
  report_.notices.push_back(std::move(notice));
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
      Stop();
      break;
    default:
      break;
  }
}

// The driver plays once: a start call while it plays, or after it has stopped, does nothing.
// It does not start when an output it would write (the capture, the report) names the file
// being played, nor when its thread or memory cannot be had; either is told to the hook.
void ResidentDriver::Implementation::Start(std::uint16_t rateHz) {
  if (playback_ || report_.started) {
    return;
  }
  const Playback::Clock::time_point startedAt = Playback::Clock::now();
  if (hooks_.programThreadSwitches) {
    switchesAtStart_ = hooks_.programThreadSwitches();
  }
  report_.started = true;
  report_.rateHz = rateHz;
  std::optional<Failure> refusal;
  if (settings_.output == OutputKind::CAPTURE) {
    refusal = RefusalToWriteOver(Setting::OUTPUT, settings_.capturePath, "capture");
  }
  if (!refusal && !settings_.reportPath.empty()) {
    refusal = RefusalToWriteOver(Setting::REPORT, settings_.reportPath, "report");
    reportRefused_ = refusal.has_value();
  }
  if (refusal) {
    Notice(refusal->sentence);
    Tell(*refusal);
    return;
  }
  Pace pace = settings_.pace;
  OpenOutput(rateHz, pace);
  StartPlayback(pace, startedAt);
}

void ResidentDriver::Implementation::StartPlayback(Pace pace,
                                                   Playback::Clock::time_point startedAt) {
  std::string cause;
  try {
    // The report lists every refill; without one, the tally's summary is all that is kept.
    const RefillRecord record =
        settings_.reportPath.empty() ? RefillRecord::SUMMARY_ONLY : RefillRecord::EVERY_REFILL;
    playback_ = std::make_unique<Playback>(memory_, layout_, pace, output_.get(), startedAt, record,
                                           hooks_.playedOut);
    // A sound device keeps its deadlines at either pace; a program clock only at the real one.
    const bool keepsDeadlines = output_ && (pace == Pace::REALTIME || soundSystem_ != nullptr);
    steps_ = std::make_unique<SharedSteps>(
        *playback_, keepsDeadlines, [] { return PendingBreakRequest().has_value(); },
        [this](const Failure& failure) { Tell(failure); });
    memory_.SetWaitWork(layout_.statusByteLinear, [steps = steps_.get()](int wakeupFd) {
      return steps->StepForWaiter(wakeupFd);
    });
    driverThread_ = std::thread(
        [this, steps = steps_.get(), keepsDeadlines] { RunDriverThread(*steps, keepsDeadlines); });
    return;
  } catch (const std::system_error& error) {
    cause = error.code().message();
  } catch (const std::bad_alloc&) {
    cause = "out of memory";
  }
  memory_.ClearWaitWork();
  steps_.reset();
  playback_.reset();
  const Failure failure = Failure::OutputFailed("the driver cannot play: " + cause);
  Notice(failure.sentence);
  Tell(failure);
}

void ResidentDriver::Implementation::Tell(const Failure& failure) {
  if (hooks_.failed) {
    hooks_.failed(failure);
  }
}

std::optional<Failure> ResidentDriver::Implementation::RefusalToWriteOver(Setting setting,
                                                                          const std::string& path,
                                                                          const char* what) const {
  if (!hooks_.writesOverPlayedFile || !hooks_.writesOverPlayedFile(path)) {
    return std::nullopt;
  }
  const std::string played = hooks_.playedFileName ? hooks_.playedFileName().value_or("") : "";
  return Failure::SettingRefused(std::string(VariableName(setting)) +
                                 " names the file being played: the " + what +
                                 " would write over " + text::PrintableText(played));
}

// The driver thread. Real-time scheduling is asked for only where there are deadlines to keep.
void ResidentDriver::Implementation::RunDriverThread(SharedSteps& steps, bool keepsDeadlines) {
  BlockBrokenPipeSignal();
  if (keepsDeadlines) {
    driverScheduling_ = RequestRealtimeScheduling();
  }
  steps.RunDriverThread();
}

// Without a rate or without bytes there is nothing to play, and no clock could pace it: the
// buffers then move on as each is refilled (lockstep, bounded by its one-second wait), never
// spinning.
void ResidentDriver::Implementation::OpenOutput(std::uint16_t rateHz, Pace& pace) {
  const std::uint32_t bufferBytes = BufferBytes(settings_.paragraphs);
  if (rateHz == 0 || bufferBytes == 0) {
    Notice(rateHz == 0 ? "the start call's rate is 0 Hz, which cannot be played: the buffers "
                         "move on without sound"
                       : "the buffers are 0 bytes long: the buffer numbers move on without sound");
    pace = Pace::LOCKSTEP;
    report_.pace = PaceName(pace);
    return;
  }
  OutputRequest request;
  request.stream = {rateHz, bufferBytes,
                    MediaNameOf(hooks_.playedFileName ? hooks_.playedFileName() : std::nullopt)};
  request.realtime = pace == Pace::REALTIME;
  request.soundSystem = soundSystem_.get();
  request.capturePath = settings_.capturePath;
  request.heldCapture = std::move(heldCapture_);
  output_ = audio::OpenOutput(settings_.output, std::move(request));
}

void ResidentDriver::Implementation::Stop() {
  if (steps_) {
    steps_->Stop();
  }
}

std::vector<Failure> ResidentDriver::Implementation::Unload(bool letSoundOut) {
  if (unloaded_) {
    return {};
  }
  unloaded_ = true;
  if (settings_.resident) {
    vectors_.Remove(AUDIO_DRIVER_INT);
  }
  if (playback_) {
    if (hooks_.programThreadSwitches) {
      report_.programThreadSwitches = hooks_.programThreadSwitches() - switchesAtStart_;
    }
    memory_.ClearWaitWork();
    steps_->Stop();
    driverThread_.join();
    report_.tally = playback_->Tally();
    report_.driverScheduling = ThreadSchedulingName(driverScheduling_);
    if (playback_->EndingFailure()) {
      Notice(playback_->EndingFailure()->sentence);
    }
  }
  std::vector<Failure> failures;
  if (output_) {
    std::optional<Failure> finishFailure = output_->Finish(letSoundOut);
    report_.deviceUnderruns = output_->DeviceUnderruns();
    if (finishFailure) {
      Notice(finishFailure->sentence);
      failures.push_back(*std::move(finishFailure));
    }
  }
  output_.reset();
  heldCapture_ = HeldCapture();  // a capture made at the load that never began is removed
  soundSystem_.reset();
  if (!settings_.reportPath.empty() && !reportRefused_) {
    if (auto refusal = RefusalToWriteOver(Setting::REPORT, settings_.reportPath, "report")) {
      failures.push_back(*std::move(refusal));
    } else if (auto failure = WriteReport(settings_.reportPath, report_)) {
      failures.push_back(*std::move(failure));
    }
  }
  return failures;
}

Expected<std::unique_ptr<ResidentDriver>> ResidentDriver::Load(const DriverSettings& settings,
                                                               AddressSpace& memory,
                                                               InterruptVectors& vectors,
                                                               DriverHooks hooks) {
  auto implementation =
      std::make_unique<Implementation>(settings, memory, vectors, std::move(hooks));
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

bool ResidentDriver::PlayedOut() const { return implementation_->PlayedOut(); }

}  // namespace wavfeed::host::audio
