#include "host/audio/resident_driver.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "host/audio/clock_paced_output.h"
#include "host/audio/driver_memory.h"
#include "host/audio/driver_settings.h"
#include "host/audio/failed_output.h"
#include "host/audio/interface/driver_interface.h"
#include "host/audio/null_output.h"
#include "host/audio/output_targets.h"
#include "host/audio/playback.h"
#include "host/audio/playback_report.h"
#include "host/audio/realtime_scheduling.h"
#include "host/audio/shared_steps.h"
#include "host/audio/sound_system_choice.h"
#include "host/audio/wav_capture_output.h"
#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/terminal/break_request.h"
#include "host/terminal/printable_text.h"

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

// The sound outputs are named by the system reached (pulse, alsa) once it is known.
const char* OutputName(OutputKind output) {
  switch (output) {
    case OutputKind::DEVICE:
      return "device";
    case OutputKind::PULSE:
      return "pulse";
    case OutputKind::ALSA:
      return "alsa";
    case OutputKind::NULL_OUTPUT:
      return "null";
    case OutputKind::CAPTURE:
      return "capture";
  }
  return "";
}

bool IsSoundSystem(OutputKind output) {
  return output == OutputKind::DEVICE || output == OutputKind::PULSE || output == OutputKind::ALSA;
}

// A write to a pipe whose reader left then fails with EPIPE instead of ending the process: the
// signal is sent to the thread that wrote, and stays pending there, blocked, until it ends.
void BlockBrokenPipeSignal() {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}

void PrintNotice(const std::string& notice) {
  std::fprintf(stderr, "wavfeed: %s\n", notice.c_str());
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return FileIdentity{status.st_dev, status.st_ino};
}

// The calling thread's context switches so far, voluntary and not.
std::uint64_t ThreadContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<std::uint64_t>(usage.ru_nvcsw + usage.ru_nivcsw);
}

// What the desktop's mixer shows for a stream: the file's own name, without its folders.
std::string MediaNameOf(const std::optional<PlayedFile>& played) {
  if (!played) {
    return "";
  }
  const std::size_t slash = played->name.find_last_of('/');
  return slash == std::string::npos ? played->name : played->name.substr(slash + 1);
}

}  // namespace

class ResidentDriver::Implementation {
 public:
  Implementation(const DriverSettings& settings, AddressSpace& memory, InterruptVectors& vectors,
                 DriverFailureHook failed, PlayedFileSource playedFile);
  std::vector<DriverFailure> Unload(bool letSoundOut);
  bool PlayedOut() const { return playback_ && !unloaded_ && playback_->PlayedOut(); }

 private:
  void ClaimOutputFiles();
  void ClaimMemory();
  void ReachSound();
  void RunDriverThread(SharedSteps& steps, bool keepsDeadlines);
  // Inside InterruptVectors::Issue, on the program's thread.
  void Answer(CpuRegisters& registers);
  void Start(std::uint16_t rateHz);
  void StartPlayback(Pace pace, Playback::Clock::time_point startedAt);
  void Stop();
  void OpenOutput(std::uint16_t rateHz, Pace& pace, const std::optional<PlayedFile>& played);
  void Notice(std::string notice, bool printNow);
  void Tell(const DriverFailure& failure);
  std::optional<DriverFailure> RefusalToWriteOver(const std::optional<PlayedFile>& played,
                                                  Setting setting, const std::string& path,
                                                  const char* what) const;
  std::optional<DriverFailure> WriteReport() const;

  const DriverSettings settings_;
  AddressSpace& memory_;
  InterruptVectors& vectors_;
  const PlaybackLayout layout_;
  const DriverFailureHook failed_;
  const PlayedFileSource playedFile_;

  // --- the program's thread only: loading, the calls on vector 0x64 and Unload. The driver
  // thread sees nothing of this but the Playback and the output that Start hands it.
  std::unique_ptr<SoundSystem> soundSystem_;  // from load to unload, for the sound outputs
  HeldCapture heldCapture_;                   // from load to the start call, for the capture
  DriverReport report_;
  std::unique_ptr<AudioOutput> output_;
  WavCaptureOutput* capture_ = nullptr;  // inside output_ when capturing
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
                                               InterruptVectors& vectors, DriverFailureHook failed,
                                               PlayedFileSource playedFile)
    : settings_(settings),
      memory_(memory),
      vectors_(vectors),
      layout_(LayoutOf(settings)),
      failed_(std::move(failed)),
      playedFile_(std::move(playedFile)) {
  report_.resident = settings_.resident;
  report_.output = OutputName(settings_.output);
  report_.pace = PaceName(settings_.pace);
  report_.bufferBytes = BufferBytes(settings_.paragraphs);
  ClaimOutputFiles();
  if (!settings_.resident) {
    return;
  }
  if (IsSoundSystem(settings_.output)) {
    ReachSound();
  }
  ClaimMemory();
  vectors_.Install(AUDIO_DRIVER_INT, [this](CpuRegisters& registers) { Answer(registers); });
}

void ResidentDriver::Implementation::ClaimOutputFiles() {
  auto claimed = ClaimOutputTargets(settings_);
  if (auto* failure = std::get_if<std::string>(&claimed)) {
    throw DriverLoadError(*failure);
  }
  heldCapture_ = std::get<HeldCapture>(std::move(claimed));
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

void ResidentDriver::Implementation::ReachSound() {
  auto reached = ReachSoundSystem(settings_.output, settings_.deviceName);
  if (auto* failure = std::get_if<std::string>(&reached)) {
    throw DriverLoadError(*failure);
  }
  auto& sound = std::get<ReachedSoundSystem>(reached);
  soundSystem_ = std::move(sound.system);
  report_.output = soundSystem_->Name();
  report_.outputDevice = soundSystem_->DeviceName();
  if (sound.fallbackNotice) {
    report_.deviceFellBack = true;
    Notice(*sound.fallbackNotice, true);
  }
}

void ResidentDriver::Implementation::Notice(std::string notice, bool printNow) {
  if (printNow) {
    PrintNotice(notice);
  }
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
  switchesAtStart_ = ThreadContextSwitches();
  report_.started = true;
  report_.rateHz = rateHz;
  const std::optional<PlayedFile> played = playedFile_ ? playedFile_() : std::nullopt;
  std::optional<DriverFailure> refusal;
  if (settings_.output == OutputKind::CAPTURE) {
    refusal = RefusalToWriteOver(played, Setting::OUTPUT, settings_.capturePath, "capture");
  }
  if (!refusal && !settings_.reportPath.empty()) {
    refusal = RefusalToWriteOver(played, Setting::REPORT, settings_.reportPath, "report");
    reportRefused_ = refusal.has_value();
  }
  if (refusal) {
    Notice(refusal->sentence, false);
    Tell(*refusal);
    return;
  }
  Pace pace = settings_.pace;
  OpenOutput(rateHz, pace, played);
  StartPlayback(pace, startedAt);
}

void ResidentDriver::Implementation::StartPlayback(Pace pace,
                                                   Playback::Clock::time_point startedAt) {
  std::string cause;
  try {
    playback_ = std::make_unique<Playback>(memory_, layout_, pace, output_.get(), startedAt);
    // A sound device keeps its deadlines at either pace; a program clock only at the real one.
    const bool keepsDeadlines = output_ && (pace == Pace::REALTIME || soundSystem_ != nullptr);
    steps_ = std::make_unique<SharedSteps>(
        *playback_, keepsDeadlines, [] { return terminal::PendingBreakRequest().has_value(); },
        [this](const OutputFailure& failure) {
          Tell({DriverFailure::Kind::OUTPUT_FAILED, failure});
        });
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
  const DriverFailure failure{DriverFailure::Kind::OUTPUT_FAILED,
                              "the driver cannot play: " + cause};
  Notice(failure.sentence, false);
  Tell(failure);
}

void ResidentDriver::Implementation::Tell(const DriverFailure& failure) {
  if (failed_) {
    failed_(failure);
  }
}

// Links and hard links count: what matters is the file written, not its name.
std::optional<DriverFailure> ResidentDriver::Implementation::RefusalToWriteOver(
    const std::optional<PlayedFile>& played, Setting setting, const std::string& path,
    const char* what) const {
  if (!played || !played->identity || IdentityOfPath(path) != played->identity) {
    return std::nullopt;
  }
  return DriverFailure{DriverFailure::Kind::SETTING_REFUSED,
                       std::string(VariableName(setting)) + " names the file being played: the " +
                           what + " would write over " + terminal::PrintableText(played->name)};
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
void ResidentDriver::Implementation::OpenOutput(std::uint16_t rateHz, Pace& pace,
                                                const std::optional<PlayedFile>& played) {
  const std::uint32_t bufferBytes = BufferBytes(settings_.paragraphs);
  if (rateHz == 0 || bufferBytes == 0) {
    Notice(rateHz == 0 ? "the start call's rate is 0 Hz, which cannot be played: the buffers "
                         "move on without sound"
                       : "the buffers are 0 bytes long: the buffer numbers move on without sound",
           false);
    pace = Pace::LOCKSTEP;
    report_.pace = PaceName(pace);
    return;
  }
  if (soundSystem_) {
    output_ = soundSystem_->OpenOutput({rateHz, bufferBytes, MediaNameOf(played)});
    return;  // the sound system keeps its own pace
  }
  if (settings_.output == OutputKind::CAPTURE) {
    auto opened = WavCaptureOutput::Open(settings_.capturePath, rateHz, std::move(heldCapture_));
    if (auto* capture = std::get_if<std::unique_ptr<WavCaptureOutput>>(&opened)) {
      capture_ = capture->get();
      output_ = std::move(*capture);
    } else {
      output_ = std::make_unique<FailedOutput>(std::get<OutputFailure>(opened));
    }
  }
  if (!output_) {
    output_ = std::make_unique<NullOutput>();
  }
  if (pace == Pace::REALTIME) {
    output_ = std::make_unique<ClockPacedOutput>(std::move(output_), rateHz);
  }
}

void ResidentDriver::Implementation::Stop() {
  if (steps_) {
    steps_->Stop();
  }
}

std::vector<DriverFailure> ResidentDriver::Implementation::Unload(bool letSoundOut) {
  if (unloaded_) {
    return {};
  }
  unloaded_ = true;
  if (settings_.resident) {
    vectors_.Remove(AUDIO_DRIVER_INT);
  }
  if (playback_) {
    report_.programThreadSwitches = ThreadContextSwitches() - switchesAtStart_;
    memory_.ClearWaitWork();
    steps_->Stop();
    driverThread_.join();
    report_.tally = playback_->Tally();
    report_.driverScheduling = ThreadSchedulingName(driverScheduling_);
    if (playback_->Failure()) {
      Notice(*playback_->Failure(), false);
    }
  }
  std::vector<DriverFailure> failures;
  if (output_) {
    output_->Finish(letSoundOut);
    report_.deviceUnderruns = output_->DeviceUnderruns();
    if (capture_ != nullptr && capture_->FinishFailure()) {
      failures.push_back({DriverFailure::Kind::OUTPUT_FAILED, *capture_->FinishFailure()});
      Notice(failures.back().sentence, false);
    }
  }
  capture_ = nullptr;
  output_.reset();
  soundSystem_.reset();
  if (!settings_.reportPath.empty() && !reportRefused_) {
    const std::optional<PlayedFile> played = playedFile_ ? playedFile_() : std::nullopt;
    if (auto refusal =
            RefusalToWriteOver(played, Setting::REPORT, settings_.reportPath, "report")) {
      failures.push_back(*std::move(refusal));
    } else if (auto failure = WriteReport()) {
      failures.push_back(*std::move(failure));
    }
  }
  return failures;
}

std::optional<DriverFailure> ResidentDriver::Implementation::WriteReport() const {
  const std::string json = DriverReportJson(report_);
  std::FILE* file = std::fopen(settings_.reportPath.c_str(), "w");
  const bool written = file != nullptr && std::fputs(json.c_str(), file) >= 0;
  const int error = errno;
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (written && closed) {
    return std::nullopt;
  }
  return DriverFailure{DriverFailure::Kind::OUTPUT_FAILED,
                       "report to " + terminal::PrintableText(settings_.reportPath) +
                           " failed: " + std::strerror(written ? errno : error)};
}

ResidentDriver::ResidentDriver(const DriverSettings& settings, AddressSpace& memory,
                               InterruptVectors& vectors, DriverFailureHook failed,
                               PlayedFileSource playedFile)
    : implementation_(std::make_unique<Implementation>(settings, memory, vectors, std::move(failed),
                                                       std::move(playedFile))) {}

ResidentDriver::~ResidentDriver() { Unload(false); }

std::vector<DriverFailure> ResidentDriver::Unload(bool letSoundOut) {
  return implementation_->Unload(letSoundOut);
}

bool ResidentDriver::PlayedOut() const { return implementation_->PlayedOut(); }

}  // namespace wavfeed::host::audio
