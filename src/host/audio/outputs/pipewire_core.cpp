#include "host/audio/outputs/pipewire_core.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

// libpipewire 0.3's methods are macros that expand to statement expressions, a GNU extension
// that clang's -Wpedantic warns of at each use; 1.x makes them functions.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

namespace wavfeed::host::audio {
namespace {

constexpr const char* APPLICATION_NAME = "wavfeed";

void ConsumeWake(void* wake, int, uint32_t) { static_cast<WakeEvent*>(wake)->Consume(); }

// libpipewire is set up once for the process, on first use, and left so: its end is the
// process's.
void InitPipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

std::variant<std::unique_ptr<PipeWireCore>, PipeWireRefusal> PipeWireCore::Connect(
    const std::string& socketPath) {
  std::unique_ptr<PipeWireCore> connection;
  try {
    connection.reset(new PipeWireCore());
  } catch (const std::system_error& error) {
    return PipeWireRefusal{error.what(), false};
  }
  InitPipeWire();
  PipeWireCore& made = *connection;
  made.loop_ = pw_loop_new(nullptr);
  if (made.loop_ == nullptr) {
    return PipeWireRefusal{"libpipewire cannot make its loop", false};
  }
  made.wakeWatch_ = pw_loop_add_io(made.loop_, made.wake_.Descriptor(), SPA_IO_IN, false,
                                   &ConsumeWake, &made.wake_);
  made.context_ =
      pw_context_new(made.loop_, pw_properties_new(PW_KEY_APP_NAME, APPLICATION_NAME, nullptr), 0);
  if (made.context_ == nullptr || made.wakeWatch_ == nullptr) {
    return PipeWireRefusal{"libpipewire cannot make its context", false};
  }
  made.core_ = pw_context_connect(
      made.context_, pw_properties_new(PW_KEY_REMOTE_NAME, socketPath.c_str(), nullptr), 0);
  if (made.core_ == nullptr) {
    // libpipewire tells a socket that is missing or refuses as a host that is down.
    const int error = errno;
    if (error == EHOSTDOWN || error == ENOENT || error == ECONNREFUSED) {
      return PipeWireRefusal{"no server answers at " + socketPath, true};
    }
    return PipeWireRefusal{std::strerror(error) + (" at " + socketPath), false};
  }
  made.coreEvents_.version = PW_VERSION_CORE_EVENTS;
  made.coreEvents_.done = &PipeWireCore::NoteDone;
  made.coreEvents_.error = &PipeWireCore::NoteError;
  pw_core_add_listener(made.core_, &made.coreListener_, &made.coreEvents_, &made);
  return connection;
}

PipeWireCore::~PipeWireCore() {
  if (core_ != nullptr) {
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
  }
  if (context_ != nullptr) {
    pw_context_destroy(context_);
  }
  if (wakeWatch_ != nullptr) {
    pw_loop_destroy_source(loop_, wakeWatch_);
  }
  if (loop_ != nullptr) {
    pw_loop_destroy(loop_);
  }
}

void PipeWireCore::NoteDone(void* core, uint32_t id, int seq) {
  auto* noted = static_cast<PipeWireCore*>(core);
  if (id == PW_ID_CORE && seq == noted->syncSeq_) {
    noted->syncDone_ = true;
  }
}

// An error of the core itself (the socket closed, the protocol broken) ends the connection; one
// about another object is that object's, and its own listener hears of it.
void PipeWireCore::NoteError(void* core, uint32_t id, int, int res, const char* message) {
  auto* noted = static_cast<PipeWireCore*>(core);
  if (id == PW_ID_CORE && !noted->lostReason_) {
    noted->lostReason_ = message != nullptr && *message ? message : std::strerror(-res);
  }
}

void PipeWireCore::RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  // Entered, the loop queues what PipeWire's data thread hands to it, to run here.
  pw_loop_enter(loop_);
  while (!done() && !lostReason_) {
    int timeoutMs = -1;
    if (deadline != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        break;
      }
      timeoutMs = static_cast<int>(std::min<std::int64_t>(left.count(), 1'000'000));
    }
    // A signal ends a wait early: done() is looked at again.
    const int dispatched = pw_loop_iterate(loop_, timeoutMs);
    if (dispatched < 0 && dispatched != -EINTR) {
      break;
    }
  }
  pw_loop_leave(loop_);
}

bool PipeWireCore::RoundTrip(Clock::time_point deadline) {
  syncDone_ = false;
  syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
  RunUntil([&] { return syncDone_; }, deadline);
  return syncDone_;
}

}  // namespace wavfeed::host::audio
