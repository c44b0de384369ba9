#include "host/machine/wait_work.h"

#include <utility>

namespace wavfeed::host {

void WaitWork::Set(std::uint32_t linear, Work work, IdleQuestion idle) {
  auto sharedWork = std::make_shared<const Work>(std::move(work));
  auto sharedIdle = std::make_shared<const IdleQuestion>(std::move(idle));
  std::lock_guard guard(lock_);
  linear_ = linear;
  work_ = std::move(sharedWork);
  idle_ = std::move(sharedIdle);
}

void WaitWork::Clear() {
  std::shared_ptr<const Work> clearedWork;
  std::shared_ptr<const IdleQuestion> clearedIdle;
  std::lock_guard guard(lock_);
  clearedWork.swap(work_);
  clearedIdle.swap(idle_);
}

bool WaitWork::Idle() const {
  std::shared_ptr<const IdleQuestion> idle;
  {
    std::lock_guard guard(lock_);
    idle = idle_;
  }
  return idle && *idle && (*idle)();
}

std::shared_ptr<const WaitWork::Work> WaitWork::WorkFor(std::uint32_t linear,
                                                        std::uint32_t length) const {
  std::lock_guard guard(lock_);
  if (work_ && linear <= linear_ && linear_ - linear < length) {
    return work_;
  }
  return nullptr;
}

// While the work runs the waiter is not marked as waiting, so the work's own write does not
// signal it; the address space's wait looks at the count again before it sleeps.
AddressSpace::WaitResult WaitWork::WaitForWrite(
    const AddressSpace& memory, AddressSpace::WatchId watch, std::uint32_t linear,
    std::uint32_t length, std::uint64_t writesSeen, int wakeupFd,
    std::optional<AddressSpace::Clock::time_point> deadline) const {
  const Waiter waiter{wakeupFd, watch, writesSeen};
  while (memory.WritesTo(watch) <= writesSeen) {
    const std::shared_ptr<const Work> work = WorkFor(linear, length);
    if (!work || !(*work)(waiter)) {
      return memory.WaitForWriteOrWakeup(watch, writesSeen, wakeupFd, deadline);
    }
  }
  return AddressSpace::WaitResult::WRITTEN;
}

}  // namespace wavfeed::host
