#pragma once

namespace wavfeed::host {

// A wake-up that one thread raises and another waits for in poll, among other descriptors: an
// eventfd, readable from the first Raise until Consume. Raise may be called from any thread, any
// number of times, and is never lost: a wait that begins after it still sees it. Raise is one
// write(2) and so async-signal-safe: a signal handler may raise the event too.
class WakeEvent {
 public:
  WakeEvent();  // throws std::system_error when no descriptor can be had
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  int Descriptor() const { return descriptor_; }
  void Raise() noexcept;
  // Makes the descriptor unreadable again until the next Raise.
  void Consume() noexcept;

 private:
  int descriptor_;
};

}  // namespace wavfeed::host
