/*
 * A byte queue between one writing and one reading thread, without locks. written_ and read_ count
 * all bytes ever passed and are reduced to a place in the ring only when copying, so their
 * difference is the fill, and full and empty stay distinct.
 */
#include "host/audio/outputs/pipewire_ring.h"

#include <algorithm>
#include <cstring>

namespace wavfeed::host::audio {
namespace {

// Copies count bytes between the ring at position and outside, in at most two pieces where the
// ring wraps. An empty piece is no copy: the span outside may then have no memory at all.
template <typename Copy>
void InTwoPieces(std::uint64_t position, std::size_t count, std::size_t capacity, Copy copy) {
  // With capacity 8, position 14 and count 5, start is 6: 2 bytes go at 6, then 3 at 0.
  const std::size_t start = position % capacity;
  const std::size_t first = std::min(count, capacity - start);
  if (first > 0) {
    copy(start, 0, first);
  }
  if (count > first) {
    copy(0, first, count - first);
  }
}

}  // namespace

PipeWireRing::PipeWireRing(std::size_t capacityBytes)
    : capacityBytes_(capacityBytes), bytes_(new std::uint8_t[capacityBytes]) {}

std::size_t PipeWireRing::FillBytes() const {
  // read_ is loaded first: loaded second, it could have passed the older written_, and the
  // unsigned difference would wrap.
  const std::uint64_t read = read_.load(std::memory_order_acquire);
  return static_cast<std::size_t>(written_.load(std::memory_order_acquire) - read);
}

// Never waits: takes what fits, 0 when full, and the caller keeps the rest.
std::size_t PipeWireRing::Write(std::span<const std::uint8_t> bytes) {
  const std::uint64_t written = written_.load(std::memory_order_relaxed);
  const std::size_t room =
      capacityBytes_ - static_cast<std::size_t>(written - read_.load(std::memory_order_acquire));
  const std::size_t count = std::min(room, bytes.size());
  InTwoPieces(written, count, capacityBytes_,
              [&](std::size_t ringAt, std::size_t outsideAt, std::size_t length) {
                std::memcpy(bytes_.get() + ringAt, bytes.data() + outsideAt, length);
              });
  // Released after the copy, so a reader that sees the new count also sees the bytes.
  written_.store(written + count, std::memory_order_release);
  return count;
}

std::size_t PipeWireRing::Read(std::span<std::uint8_t> into) {
  const std::uint64_t read = read_.load(std::memory_order_relaxed);
  const std::size_t held =
      static_cast<std::size_t>(written_.load(std::memory_order_acquire) - read);
  const std::size_t count = std::min(held, into.size());
  InTwoPieces(read, count, capacityBytes_,
              [&](std::size_t ringAt, std::size_t outsideAt, std::size_t length) {
                std::memcpy(into.data() + outsideAt, bytes_.get() + ringAt, length);
              });
  // Only now may the writer reuse this room; stored earlier, it could overwrite bytes still being
  // copied.
  read_.store(read + count, std::memory_order_release);
  return count;
}

}  // namespace wavfeed::host::audio
