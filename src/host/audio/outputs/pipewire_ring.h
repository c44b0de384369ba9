#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace wavfeed::host::audio {

// The bytes between the thread that plays, which writes what each Play hands on, and PipeWire's
// data thread, which reads them into the stream's buffers on each cycle of the graph: one writer
// and one reader, neither of which ever waits for the other. The counts only grow, so that each
// side sees how much the other has moved on since it last looked.
class PipeWireRing {
 public:
  explicit PipeWireRing(std::size_t capacityBytes);

  std::size_t CapacityBytes() const { return capacityBytes_; }
  // What was written and not yet read: exact on the reader's side, at most this on the writer's.
  std::size_t FillBytes() const;
  // The bytes read so far, all of them.
  std::uint64_t ReadBytes() const { return read_.load(std::memory_order_acquire); }

  // The writer: copies as much of bytes as there is room for; returns how much.
  std::size_t Write(std::span<const std::uint8_t> bytes);
  // The reader: copies up to into.size() bytes out; returns how much.
  std::size_t Read(std::span<std::uint8_t> into);

 private:
  const std::size_t capacityBytes_;
  const std::unique_ptr<std::uint8_t[]> bytes_;
  std::atomic<std::uint64_t> written_{0};  // raised by the writer alone
  std::atomic<std::uint64_t> read_{0};     // raised by the reader alone
};

}  // namespace wavfeed::host::audio
