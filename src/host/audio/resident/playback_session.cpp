#include "host/audio/resident/playback_session.h"

#include <signal.h>
#include <sys/resource.h>

#include <new>
#include <system_error>
#include <utility>

#include "host/audio/resident/driver_loading.h"
#include "host/audio/resident/driver_memory.h"
#include "host/process/break_request.h"

namespace wavfeed::host::audio {
namespace {

// A write to a pipe whose reader left then fails with EPIPE instead of ending the process: the
// signal is sent to the thread that wrote, and stays pending there, blocked, until it ends.
void BlockBrokenPipeSignal() {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}

// The calling thread's context switches so far, voluntary and not.
std::uint64_t ThreadContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<std::uint64_t>(usage.ru_nvcsw + usage.ru_nivcsw);
}

}  // namespace

PlaybackSession::PlaybackSession(const DriverSettings& settings, AddressSpace& memory,
                                 WaitWork& waitWork, LoadedOutput& loaded, const Start& start,
                                 Failed failed)
    : memory_(memory), waitWork_(waitWork), failed_(std::move(failed)) {
  switchesAtStart_ = ThreadContextSwitches();
  share_.pace = settings.pace;
  const std::uint32_t bufferBytes = BufferBytes(settings.paragraphs);
  if (start.rateHz == 0 || bufferBytes == 0) {
    share_.notices.emplace_back(
        start.rateHz == 0
            ? "the start call's rate is 0 Hz, which cannot be played: the buffers "
              "move on without sound"
            : "the buffers are 0 bytes long: the buffer numbers move on without sound");
    share_.pace = Pace::LOCKSTEP;
  } else {
    const OutputRequest request = {{start.rateHz, bufferBytes, start.mediaName},
                                   share_.pace == Pace::REALTIME};
    output_ = OpenOutput(*settings.output, loaded, OutputSettingsOf(settings), request);
  }
  Begin(settings, loaded.soundSystem != nullptr, start.startedAt);
}

void PlaybackSession::Begin(const DriverSettings& settings, bool soundSystemPaces,
                            Playback::Clock::time_point startedAt) {
  std::string cause;
  try {
    // The report lists every refill; without one, the tally's summary is all that is kept.
    const RefillRecord record =
        settings.reportPath.empty() ? RefillRecord::SUMMARY_ONLY : RefillRecord::EVERY_REFILL;
    const PlaybackLayout layout = LayoutOf(settings);
    playback_ = std::make_unique<Playback>(memory_, layout, share_.pace, output_.get(), startedAt,
                                           record, [this] { waitWork_.NoteIdle(); });
    // A sound device keeps its deadlines at either pace; a program clock only at the real one.
    const bool keepsDeadlines = output_ && (share_.pace == Pace::REALTIME || soundSystemPaces);
    steps_ = std::make_unique<SharedSteps>(
        *playback_, keepsDeadlines, [] { return PendingBreakRequest().has_value(); }, failed_);
    const auto stepForWaiter = [steps = steps_.get()](const WaitWork::Waiter& waiter) {
      return steps->StepForWaiter(waiter);
    };
    waitWork_.Set(layout.statusByteLinear, stepForWaiter, [this] { return PlayedOut(); });
    driverThread_ = std::thread([this, keepsDeadlines] { RunDriverThread(keepsDeadlines); });
    return;
  } catch (const std::system_error& error) {
    cause = error.code().message();
  } catch (const std::bad_alloc&) {
    cause = "out of memory";
  }
  waitWork_.Clear();
  steps_.reset();
  playback_.reset();
  const Failure failure = Failure::OutputFailed("the driver cannot play: " + cause);
  share_.notices.push_back(failure.sentence);
  failed_(failure);
}

// The driver thread. Real-time scheduling is asked for only where there are deadlines to keep.
void PlaybackSession::RunDriverThread(bool keepsDeadlines) {
  BlockBrokenPipeSignal();
  if (keepsDeadlines) {
    driverScheduling_ = RequestRealtimeScheduling();
  }
  steps_->RunDriverThread();
}

PlaybackSession::~PlaybackSession() { End(false); }

void PlaybackSession::Stop() {
  if (steps_) {
    steps_->Stop();
  }
}

bool PlaybackSession::PlayedOut() const { return playback_ && !ended_ && playback_->PlayedOut(); }

SessionShare PlaybackSession::End(bool letSoundOut) {
  if (ended_) {
    return SessionShare();
  }
  ended_ = true;
  if (playback_) {
    share_.programThreadSwitches = ThreadContextSwitches() - switchesAtStart_;
    waitWork_.Clear();
    steps_->Stop();
    driverThread_.join();
    share_.played = true;
    share_.tally = playback_->Tally();
    share_.driverScheduling = driverScheduling_;
    if (playback_->EndingFailure()) {
      share_.notices.push_back(playback_->EndingFailure()->sentence);
    }
  }
  if (output_) {
    share_.finishFailure = output_->Finish(letSoundOut);
    share_.deviceUnderruns = output_->DeviceUnderruns();
    if (share_.finishFailure) {
      share_.notices.push_back(share_.finishFailure->sentence);
    }
  }
  output_.reset();
  return std::move(share_);
}

}  // namespace wavfeed::host::audio
