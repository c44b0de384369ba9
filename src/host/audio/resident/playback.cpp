#include "host/audio/resident/playback.h"

#include <algorithm>
#include <utility>

#include "host/audio/resident/setting_table.h"

namespace wavfeed::host::audio {
namespace {

SettingRefusal ReadPace(const std::string& value, DriverSettings& settings) {
  if (value == "realtime") {
    settings.pace = Pace::REALTIME;
  } else if (value == "lockstep") {
    settings.pace = Pace::LOCKSTEP;
  } else {
    return REFUSED;
  }
  return ACCEPTED;
}

std::chrono::microseconds Microseconds(Playback::Clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::microseconds>(duration);
}

}  // namespace

SettingEntry PaceSetting() {
  return {.setting = Setting::PACE,
          .variable = "WAVFEED_PACE",
          .defaultValue = "realtime",
          .help = "realtime, or lockstep: each buffer plays as soon as it is refilled",
          .acceptedForm = "use realtime or lockstep",
          .read = ReadPace,
          .option = Option("pace=realtime|lockstep")};
}

Playback::Playback(AddressSpace& memory, const PlaybackLayout& layout, Pace pace,
                   AudioOutput* output, Clock::time_point startedAt, RefillRecord record,
                   std::function<void()> playedOut)
    : memory_(memory),
      statusByteLinear_(layout.statusByteLinear),
      pace_(pace),
      output_(output),
      startedAt_(startedAt),
      playedOut_(std::move(playedOut)),
      tally_(record) {
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    const BufferPlace& place = layout.buffers[i];
    tracks_[i].place = place;
    tracks_[i].watch = memory_.Watch(place.linear, place.bytes);
  }
  snapshot_.resize(layout.buffers[0].bytes);
}

bool Playback::Step() {
  if (ended_ || stopRequested_) {
    return false;
  }
  Track& track = tracks_[next_];
  std::span<std::uint8_t> frames =
      output_ != nullptr ? output_->PlaceForNextPlay(snapshot_.size()) : std::span<std::uint8_t>();
  if (frames.empty()) {
    frames = snapshot_;
  }
  const bool refilled = TakeSnapshot(track, frames);
  if (output_ != nullptr) {
    // A buffer not refilled is the driver's silence: the output may stop its stream for it.
    if (auto failure = refilled ? output_->Play(frames) : output_->PlaySilence(frames)) {
      failure_ = std::move(failure);
      ended_ = true;
      return false;
    }
  }
  tally_.Played(refilled);
  if (stopRequested_) {
    return false;
  }
  if (!refilled) {
    NoteLateRefill(track);
  }
  Free(track);
  if (pace_ == Pace::LOCKSTEP && named_ != nullptr && !WaitForRefill(*named_)) {
    return false;
  }
  Flip(track);
  named_ = &track;
  next_ = 1 - next_;
  return true;
}

void Playback::RequestStop() {
  stopRequested_ = true;
  refillWaitWake_.Raise();
  if (output_ != nullptr) {
    output_->Interrupt();
  }
}

// Copies the buffer as it stands now into frames; true when it holds the program's data: its
// first fill, or a refill since the driver last freed it. The write count is read on both sides
// of the copy, so the answer always matches the copy.
bool Playback::TakeSnapshot(Track& track, std::span<std::uint8_t> frames) {
  std::uint64_t writesBefore;
  do {
    writesBefore = memory_.WritesTo(track.watch);
    memory_.Read(track.place.linear, frames);
    track.writesAtSnapshot = memory_.WritesTo(track.watch);
  } while (track.writesAtSnapshot != writesBefore);
  if (!track.freed) {
    return true;
  }
  if (track.writesAtSnapshot == track.writesWhenFreed) {
    return false;
  }
  NoteRefill(track);
  return true;
}

void Playback::NoteRefill(Track& track) {
  if (track.refillNoted) {
    return;
  }
  track.refillNoted = true;
  const Clock::time_point refilledAt = memory_.LastWriteTo(track.watch);
  tally_.Refilled(Microseconds(refilledAt - track.flippedAt),
                  Microseconds(refilledAt - startedAt_));
}

// A refill that came after the buffer was taken still answers the flip: it is counted, and it
// shows the silence just played to be an underrun. Its data is lost to the zeroing that follows.
void Playback::NoteLateRefill(Track& track) {
  if (memory_.WritesTo(track.watch) != track.writesAtSnapshot) {
    NoteRefill(track);
  }
}

// Zeroed as the program and every later read see it; the zeros are stored only where the refill
// does not write the whole buffer first.
void Playback::Free(Track& track) {
  memory_.ZeroLater(track.place.linear, track.place.bytes);
  track.writesWhenFreed = memory_.WritesTo(track.watch);
  track.freed = true;
}

// False when a stop was requested while waiting. A refill that is there already costs no wait.
// The wake-up is consumed before each look, so one raised after the look ends the sleep.
bool Playback::WaitForRefill(const Track& track) {
  if (memory_.WritesTo(track.watch) != track.writesWhenFreed) {
    return !stopRequested_;
  }
  {
    std::lock_guard guard(awaitedLock_);
    awaitedWatch_ = track.watch;
    awaitedWritesWhenFreed_ = track.writesWhenFreed;
  }
  if (playedOut_) {
    playedOut_();
  }
  for (;;) {
    refillWaitWake_.Consume();
    if (stopRequested_ || memory_.WritesTo(track.watch) != track.writesWhenFreed ||
        ProgramWaits()) {
      break;
    }
    memory_.WaitForWriteOrWakeup(track.watch, track.writesWhenFreed, refillWaitWake_.Descriptor());
  }
  {
    std::lock_guard guard(awaitedLock_);
    awaitedWatch_.reset();
  }
  return !stopRequested_;
}

// A wait noted before the byte's latest flip waited for that flip, which has come.
bool Playback::ProgramWaits() const {
  std::lock_guard guard(awaitedLock_);
  return programWait_ && memory_.WritesTo(programWait_->statusWatch) <= programWait_->writes;
}

void Playback::NoteProgramWaits(AddressSpace::WatchId statusWatch, std::uint64_t writesSeen) {
  std::lock_guard guard(awaitedLock_);
  programWait_ = ProgramWait{statusWatch, writesSeen};
  if (awaitedWatch_) {
    refillWaitWake_.Raise();
  }
}

bool Playback::PlayedOut() const {
  std::lock_guard guard(awaitedLock_);
  return awaitedWatch_ && memory_.WritesTo(*awaitedWatch_) == awaitedWritesWhenFreed_;
}

// The flip's time is taken before the byte is written, so no refill can seem to precede it.
void Playback::Flip(Track& track) {
  track.flippedAt = Clock::now();
  track.refillNoted = false;
  memory_.WriteByte(statusByteLinear_, track.place.number);
}

}  // namespace wavfeed::host::audio
