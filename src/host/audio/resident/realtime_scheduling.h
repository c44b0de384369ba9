#pragma once

namespace wavfeed::host::audio {

enum class ThreadScheduling {
  NORMAL,    // the system's time sharing, as every thread starts
  REALTIME,  // SCHED_FIFO at REALTIME_PRIORITY
};

// Low among real-time threads: above every normal thread, so that a busy machine does not make
// the sound wait, and below the sound servers' own (PulseAudio asks for 5 by default, PipeWire
// for more), which must run first.
inline constexpr int REALTIME_PRIORITY = 4;

// Puts the calling thread in SCHED_FIFO at REALTIME_PRIORITY (or the lower limit RLIMIT_RTPRIO
// sets) when the system allows it: RLIMIT_RTPRIO, or the privilege to raise priorities. Leaves
// it a normal thread, quietly, otherwise. Returns what the thread has now.
ThreadScheduling RequestRealtimeScheduling();

// "realtime" or "normal", as the driver's report says it.
const char* ThreadSchedulingName(ThreadScheduling scheduling);

}  // namespace wavfeed::host::audio
