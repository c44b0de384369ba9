#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "host/audio/outputs/audio_output.h"
#include "host/audio/outputs/pace_clock.h"
#include "host/audio/outputs/played_position.h"
#include "host/audio/outputs/pulse_connection.h"
#include "host/audio/outputs/stall_watch.h"
#include "host/audio/outputs/stream_timing.h"

struct pa_stream;
struct pa_operation;

namespace wavfeed::host::audio {

// One playback stream of a PulseConnection, which must outlive it: the file's rate, s16le, two
// channels, named for the desktop's mixer (media name, role "music").
//
// The server holds as much of the stream as the two buffers can feed (StreamTiming::ServerHold):
// each buffer is written whole as Play gets it, and Play returns once the server has played the
// one before it down to the guard, so that the server then holds the guard, the whole buffer and
// the link's allowance, and its sink mixes a buffer ahead (within its limit) while it plays them.
// The sink wakes that seldom, and a refill that comes a little late, or a sink whose latency
// another client makes shorter, finds it still well fed. The moment comes from the server's own
// word of what is heard (the stream's timing: what it has read, less what its sink holds), asked
// as Play returns, every 500 ms or once a buffer where buffers are longer, and reckoned on at
// the rate between. A local server's answer
// comes while the thread sleeps towards that moment, which wakes it no more than the rest of what
// the server sends meanwhile (its requests, a rewinding sink's release of shared memory): one
// wake-up a buffer. A server on another host is heard as each word comes, since a word that lay
// unread would be reckoned from a late time.
//
// The driver's own silence goes to the server until all sound written before it is heard; then
// the stream is corked and flushed of the silence it holds, and the silence paced by the clock,
// until the next Play starts the stream again as at first, from where the server stopped reading.
class PulseStreamOutput final : public AudioOutput {
 public:
  PulseStreamOutput(PulseConnection& connection, const StreamRequest& request,
                    const std::string& sinkName);
  ~PulseStreamOutput() override;
  PulseStreamOutput(const PulseStreamOutput&) = delete;
  PulseStreamOutput& operator=(const PulseStreamOutput&) = delete;

  std::optional<Failure> Play(std::span<const std::uint8_t> frames) override;
  std::optional<Failure> PlaySilence(std::span<const std::uint8_t> frames) override;
  void Interrupt() override;
  std::optional<Failure> Finish(bool letSoundOut) override;
  std::uint64_t DeviceUnderruns() const override { return underflows_; }

 private:
  using Clock = PulseConnection::Clock;

  static void NoteUnderflow(pa_stream*, void* output);
  static void NoteRequest(pa_stream*, std::size_t, void* output);
  static void NotePosition(pa_stream* stream, int success, void* output);
  static void NoteStarted(pa_stream*, void* output);
  bool AwaitReady();
  bool Failed();
  void Write(std::span<const std::uint8_t> frames);
  void AwaitHeard(std::int64_t bytes);
  void AskPosition();
  void WatchTheServer();
  std::optional<Failure> Hand(std::span<const std::uint8_t> frames);
  void StopStream();
  void AwaitStopped(pa_operation* corking, pa_operation* flushing);
  void Uncork();
  void LetSoundOut();
  void Cut();
  void Release();

  PulseConnection& connection_;
  const std::uint64_t bytesPerSecond_;
  const std::uint32_t linkAllowanceBytes_;  // 0 for a server on this host
  const StreamTiming::ServerHold hold_;
  // A moment of the server's reckoned this near counts as come: a wait that short would cost a
  // wake-up of its own for nothing.
  const Clock::duration tolerance_;
  const Clock::duration reckonLimit_;
  const Clock::duration startReckonLimit_;  // before the sink plays the stream
  pa_stream* stream_ = nullptr;
  std::optional<Failure> failure_;

  // --- the thread that runs the loop: the one that plays, then the unloading one
  bool ready_ = false;
  bool corked_ = true;
  bool sinkTakesStream_ = false;  // the sink has begun to play the stream
  std::uint64_t writtenBytes_ = 0;
  std::uint64_t soundEndBytes_ = 0;  // where the last frames that were not silence end
  std::uint64_t dataEndBytes_ = 0;   // where the last buffer of the program's data ends
  bool stopped_ = false;             // corked and flushed for the driver's silence
  std::uint64_t startBytes_ = 0;     // where the stream started last, at first or after a stop
  PaceClock silenceClock_;
  std::uint64_t underflows_ = 0;
  PlayedPosition position_;
  std::uint64_t positionsNoted_ = 0;
  // Whether the server takes the stream at all: its requests, or its read index moving on.
  StallWatch stallWatch_;
  pa_operation* positionQuery_ = nullptr;
  Clock::time_point positionAskedAt_{};
  std::int64_t readIndexSeen_ = 0;

  // --- any thread
  std::atomic<bool> interruptRequested_{false};
};

}  // namespace wavfeed::host::audio
