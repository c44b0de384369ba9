#include "host/audio/resident/realtime_scheduling.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace wavfeed::host::audio {

ThreadScheduling RequestRealtimeScheduling() {
  int priority = REALTIME_PRIORITY;
  rlimit limit{};
  // A limit of 0 still lets a privileged process through, so it is tried at the usual priority.
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur > 0) {
    priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
  }
  const sched_param parameters{.sched_priority = priority};
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0
             ? ThreadScheduling::REALTIME
             : ThreadScheduling::NORMAL;
}

const char* ThreadSchedulingName(ThreadScheduling scheduling) {
  return scheduling == ThreadScheduling::REALTIME ? "realtime" : "normal";
}

}  // namespace wavfeed::host::audio
