#include "host/audio/outputs/pipewire_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace wavfeed::host::audio {
namespace {

std::vector<std::uint8_t> Counting(std::size_t count, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Writes and reads of the sizes given, in turn, on a ring of 10 bytes: each read gives what was
// written in order, across the wrap, and a write takes only what there is room for.
TEST(PipeWireRingTest, BytesComeOutInOrderAcrossTheWrap) {
  const struct {
    std::size_t write;
    std::size_t written;  // what the write took
    std::size_t read;
    std::size_t fillAfter;
  } steps[] = {
      {7, 7, 4, 3},    // 3 held at 4..6
      {9, 7, 0, 10},   // full: wraps, 3 refused
      {0, 0, 10, 0},   // all out, in two pieces
      {10, 10, 3, 7},  // a whole ring from the middle
      {1, 1, 8, 0},
  };
  PipeWireRing ring(10);
  std::uint8_t nextWritten = 0;
  std::uint8_t nextRead = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.write);
    const std::vector<std::uint8_t> bytes = Counting(step.write, nextWritten);
    EXPECT_EQ(ring.Write(bytes), step.written);
    nextWritten = static_cast<std::uint8_t>(nextWritten + step.written);
    std::vector<std::uint8_t> into(step.read, 0xEE);
    EXPECT_EQ(ring.Read(into), step.read);
    EXPECT_EQ(into, Counting(step.read, nextRead));
    nextRead = static_cast<std::uint8_t>(nextRead + step.read);
    EXPECT_EQ(ring.FillBytes(), step.fillAfter);
    EXPECT_EQ(ring.ReadBytes(), nextRead);
  }
}

// A read of more than is held gives what is held and leaves the rest of its room untouched.
TEST(PipeWireRingTest, AShortReadTouchesNothingBeyondWhatItGives) {
  PipeWireRing ring(8);
  ASSERT_EQ(ring.Write(Counting(3, 1)), 3u);
  std::vector<std::uint8_t> into(6, 0xEE);
  EXPECT_EQ(ring.Read(into), 3u);
  EXPECT_EQ(into, (std::vector<std::uint8_t>{1, 2, 3, 0xEE, 0xEE, 0xEE}));
}

// The thread that plays and PipeWire's data thread at once, neither waiting: every byte arrives
// once and in order (and the build under TSan finds no race).
TEST(PipeWireRingTest, AWriterAndAReaderOnTwoThreadsPassEveryByteInOrder) {
  constexpr std::size_t TOTAL = 1 << 20;
  PipeWireRing ring(4096);
  std::thread writer([&] {
    const std::vector<std::uint8_t> bytes = Counting(TOTAL, 0);
    std::size_t written = 0;
    while (written < TOTAL) {
      written += ring.Write(
          std::span(bytes).subspan(written, std::min<std::size_t>(1000, TOTAL - written)));
    }
  });
  std::vector<std::uint8_t> received;
  std::vector<std::uint8_t> piece(777);
  while (received.size() < TOTAL) {
    const std::size_t got = ring.Read(piece);
    received.insert(received.end(), piece.begin(),
                    piece.begin() + static_cast<std::ptrdiff_t>(got));
  }
  writer.join();
  EXPECT_EQ(received, Counting(TOTAL, 0));
}

}  // namespace
}  // namespace wavfeed::host::audio
