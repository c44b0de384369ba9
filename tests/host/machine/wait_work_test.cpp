#include "host/machine/wait_work.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace wavfeed::host {
namespace {

using namespace std::chrono_literals;

// The wait for a write to [linear, linear + length) that does the work; true for a write.
bool WaitForWrite(const WaitWork& work, const AddressSpace& memory, AddressSpace::WatchId watch,
                  std::uint32_t linear, std::uint32_t length, std::uint64_t writesSeen,
                  std::chrono::milliseconds limit) {
  return work.WaitForWrite(memory, watch, linear, length, writesSeen, -1,
                           AddressSpace::Clock::now() + limit) == AddressSpace::WaitResult::WRITTEN;
}

// The work set for a byte runs on the thread that waits for a range holding it, until its write
// is there; a wait on another range never runs it, and a work that cannot run now leaves the
// wait to sleep until another thread's write.
TEST(WaitWorkTest, AWaitForTheWorksByteDoesTheWorkOnItsOwnThread) {
  AddressSpace memory;
  WaitWork work;
  const AddressSpace::WatchId status = memory.Watch(0x500, 4);
  const AddressSpace::WatchId other = memory.Watch(0x600, 1);
  std::vector<std::thread::id> workedOn;
  bool canWork = true;
  std::vector<std::uint64_t> writesSeen;
  work.Set(0x502, [&](const WaitWork::Waiter& waiter) {
    EXPECT_EQ(waiter.wakeupFd, -1);
    EXPECT_EQ(waiter.watch, status);
    writesSeen.push_back(waiter.writesSeen);
    if (!canWork) {
      return false;
    }
    workedOn.push_back(std::this_thread::get_id());
    if (workedOn.size() == 2) {
      memory.WriteByte(0x502, 1);
    }
    return true;
  });
  EXPECT_TRUE(WaitForWrite(work, memory, status, 0x500, 4, 0, 5s));
  EXPECT_EQ(workedOn, std::vector<std::thread::id>(2, std::this_thread::get_id()));
  EXPECT_EQ(writesSeen, std::vector<std::uint64_t>(2, 0)) << "the work is told what is waited for";

  EXPECT_FALSE(WaitForWrite(work, memory, other, 0x600, 1, 0, 5ms));
  EXPECT_EQ(workedOn.size(), 2u);

  canWork = false;
  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    memory.WriteByte(0x500, 2);
  });
  EXPECT_TRUE(WaitForWrite(work, memory, status, 0x500, 4, 1, 5s));
  writer.join();
  work.Clear();
  canWork = true;
  EXPECT_FALSE(WaitForWrite(work, memory, status, 0x500, 4, 2, 5ms));
  EXPECT_EQ(workedOn.size(), 2u);
}

}  // namespace
}  // namespace wavfeed::host
