#include "host/machine/address_space.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace wavfeed::host {

// calloc, not new[]: a block this large comes from fresh zero pages, which the system makes only
// where the program touches them (a few buffers of the megabyte), so none is zeroed by hand.
AddressSpace::AddressSpace() : bytes_(static_cast<std::uint8_t*>(std::calloc(SIZE_BYTES, 1))) {
  if (bytes_ == nullptr) {
    throw std::bad_alloc();
  }
}

void AddressSpace::FreeBytes::operator()(std::uint8_t* bytes) const { std::free(bytes); }

void AddressSpace::CheckRange(std::uint32_t linear, std::size_t length) const {
  if (linear > SIZE_BYTES || length > SIZE_BYTES - linear) {
    throw std::out_of_range("address space access at " + std::to_string(linear) + " of " +
                            std::to_string(length) + " bytes");
  }
}

std::uint32_t AddressSpace::ReadU32(std::uint32_t linear) const {
  std::lock_guard guard(lock_);
  return ReadU32Locked(linear);
}

std::uint32_t AddressSpace::ReadU32(std::uint32_t linear, WatchId watch,
                                    std::uint64_t& writesAtRead) const {
  std::lock_guard guard(lock_);
  writesAtRead = watches_.at(watch).writes;
  return ReadU32Locked(linear);
}

std::uint32_t AddressSpace::ReadU32Locked(std::uint32_t linear) const {
  CheckRange(linear, 4);
  SettleZerosLocked(linear, linear + 4, false);
  const std::uint8_t* at = &bytes_[linear];
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

namespace {

constexpr std::uintptr_t PAGE_BYTES = 4096;
constexpr std::uintptr_t ALIASED_BYTES = 64;
constexpr std::size_t BACKWARD_STEP_BYTES = 128;  // a step the compiler copies in registers

// The CPU's string copy, which memcpy takes for blocks of kilobytes, runs about ten times slower
// where the destination lies less than 64 bytes past the source within a page: each load then
// seems to hit a store just made (a capture gathers its pieces 44 bytes past a paragraph, at
// their place in the file). Copied from the end, no load follows a store to its address.
void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
  const std::uintptr_t pastBytes =
      (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from)) % PAGE_BYTES;
  if (pastBytes == 0 || pastBytes >= ALIASED_BYTES || bytes < PAGE_BYTES) {
    std::memcpy(to, from, bytes);
    return;
  }
  std::size_t left = bytes;
  for (; left >= BACKWARD_STEP_BYTES; left -= BACKWARD_STEP_BYTES) {
    std::memcpy(to + left - BACKWARD_STEP_BYTES, from + left - BACKWARD_STEP_BYTES,
                BACKWARD_STEP_BYTES);
  }
  std::memcpy(to, from, left);
}

}  // namespace

void AddressSpace::Read(std::uint32_t linear, std::span<std::uint8_t> out) const {
  std::lock_guard guard(lock_);
  CheckRange(linear, out.size());
  if (!out.empty()) {
    SettleZerosLocked(linear, linear + static_cast<std::uint32_t>(out.size()), false);
    CopyBytes(out.data(), &bytes_[linear], out.size());
  }
}

void AddressSpace::Write(std::uint32_t linear, std::span<const std::uint8_t> bytes) {
  WriteRange(linear, bytes.size(),
             [&] { std::memcpy(&bytes_[linear], bytes.data(), bytes.size()); });
}

void AddressSpace::WriteByte(std::uint32_t linear, std::uint8_t value) {
  WriteRange(linear, 1, [&] { bytes_[linear] = value; });
}

void AddressSpace::Fill(std::uint32_t linear, std::uint32_t length, std::uint8_t value) {
  WriteRange(linear, length, [&] { std::memset(&bytes_[linear], value, length); });
}

void AddressSpace::ZeroLater(std::uint32_t linear, std::uint32_t length) {
  WriteRange(linear, length, [&] { dueZeros_.push_back({linear, linear + length}); });
}

void AddressSpace::SettleZerosLocked(std::uint32_t begin, std::uint32_t end,
                                     bool writesWhole) const {
  std::erase_if(dueZeros_, [&](const ZeroRange& due) {
    if (due.end <= begin || end <= due.begin) {
      return false;
    }
    if (!writesWhole || due.begin < begin || end < due.end) {
      std::memset(&bytes_[due.begin], 0, due.end - due.begin);
    }
    return true;
  });
}

// Waiters are woken after the lock is let go, so that they do not wake only to wait for it.
template <typename Store>
void AddressSpace::WriteRange(std::uint32_t linear, std::size_t length, Store store) {
  WakeList wake;
  {
    std::lock_guard guard(lock_);
    CheckRange(linear, length);
    if (length == 0) {
      return;
    }
    const auto end = linear + static_cast<std::uint32_t>(length);
    SettleZerosLocked(linear, end, true);
    store();
    RecordWriteLocked(linear, end, wake);
  }
  for (std::size_t i = 0; i < wake.count; ++i) {
    wake.events[i]->Raise();
  }
}

// Called with lock_ held for a non-empty write [begin, end). The clock is read only when a
// watch is touched, so an unwatched write costs a scan of a handful of ranges and nothing more.
void AddressSpace::RecordWriteLocked(std::uint32_t begin, std::uint32_t end, WakeList& wake) {
  bool touched = false;
  Clock::time_point now{};
  for (WatchedRange& range : watches_) {
    if (begin < range.end && range.begin < end) {
      if (!touched) {
        now = Clock::now();
        touched = true;
      }
      ++range.writes;
      range.lastWrite = now;
      if (range.waiting && wake.count < wake.events.size()) {
        wake.events[wake.count++] = range.written.get();
      }
    }
  }
}

AddressSpace::WatchId AddressSpace::Watch(std::uint32_t linear, std::uint32_t length) {
  std::lock_guard guard(lock_);
  CheckRange(linear, length);
  watches_.push_back(
      {linear, linear + length, 0, Clock::time_point{}, std::make_unique<WakeEvent>()});
  return watches_.size() - 1;
}

std::uint64_t AddressSpace::WritesTo(WatchId watch) const {
  std::lock_guard guard(lock_);
  return watches_.at(watch).writes;
}

AddressSpace::Clock::time_point AddressSpace::LastWriteTo(WatchId watch) const {
  std::lock_guard guard(lock_);
  return watches_.at(watch).lastWrite;
}

AddressSpace::WaitResult AddressSpace::WaitForWriteOrWakeup(
    WatchId watch, std::uint64_t writesSeen, int wakeupFd,
    std::optional<Clock::time_point> deadline) const {
  return Wait(watch, writesSeen, wakeupFd, deadline);
}

// Marks the range waited on, under the lock, before sleeping on its wake event, so a write that
// lands between the check and the sleep still signals it. Watch() may grow watches_ while this
// thread sleeps, so the range is looked up afresh after every wake-up.
AddressSpace::WaitResult AddressSpace::Wait(WatchId watch, std::uint64_t writesSeen, int wakeupFd,
                                            std::optional<Clock::time_point> deadline) const {
  for (;;) {
    WakeEvent* written;
    {
      std::lock_guard guard(lock_);
      WatchedRange& range = watches_.at(watch);
      if (range.writes > writesSeen) {
        range.waiting = false;
        return WaitResult::WRITTEN;
      }
      range.waiting = true;
      written = range.written.get();
    }
    timespec timeout{};
    if (deadline) {
      const auto left = std::max(*deadline - Clock::now(), Clock::duration::zero());
      const auto leftNs = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(leftNs / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(leftNs % 1'000'000'000);
    }
    pollfd ready[2] = {{written->Descriptor(), POLLIN, 0}, {wakeupFd, POLLIN, 0}};
    const int events = ppoll(ready, wakeupFd >= 0 ? 2 : 1, deadline ? &timeout : nullptr, nullptr);
    written->Consume();
    if (events > 0 && wakeupFd >= 0 && (ready[1].revents & POLLIN) != 0) {
      std::lock_guard guard(lock_);
      watches_.at(watch).waiting = false;
      return WaitResult::WOKEN;
    }
    if (events == 0) {
      std::lock_guard guard(lock_);
      WatchedRange& range = watches_.at(watch);
      range.waiting = false;
      return range.writes > writesSeen ? WaitResult::WRITTEN : WaitResult::TIMED_OUT;
    }
  }
}

}  // namespace wavfeed::host
