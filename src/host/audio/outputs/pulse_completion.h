#pragma once

#include <pulse/pulseaudio.h>

namespace wavfeed::host::audio {

// What an asynchronous operation of libpulse on a stream said when it completed; the operation
// must be cancelled before its Completion goes away unanswered.
struct Completion {
  bool done = false;
  bool succeeded = false;
};

inline void NoteCompletion(pa_stream*, int success, void* completion) {
  auto* noted = static_cast<Completion*>(completion);
  noted->done = true;
  noted->succeeded = success != 0;
}

}  // namespace wavfeed::host::audio
