#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "runtime/byte_string.h"

namespace wavfeed::player {

// What a sample file's chunks say of its sound: where its format fields and its sample data are.
struct SampleLayout {
  // The format fields where the canonical 44-byte header holds them: channels at positions
  // 23-24, the rate at 25-28, the bits per sample at 35-36. For a walked file, the header's
  // first 20 bytes followed by the format chunk's first 16; otherwise the header as read.
  runtime::ByteString formatHeader;
  // Bytes already read behind the header that begin the sample data.
  runtime::ByteString dataStart;
  // How many data bytes follow the header (dataStart included); nullopt: to the end of the input.
  std::optional<std::uint64_t> dataBytes;
  // False when the format was found but no data chunk follows it.
  bool holdsData = true;
};

// The next bytes of the file behind those read so far, at most count (1 to 16384) of them;
// fewer only at the end of the input.
using ChunkReader = std::function<runtime::ByteString(std::uint16_t count)>;

// Walks the chunks of a file whose 44-byte header (as read, perhaps shorter) begins RIFF, RF64
// or BW64, a size, and WAVE: each chunk is an id, a 32-bit little-endian size, the body and one
// pad byte after an odd size. Chunks before the format chunk "fmt " and between it and the data
// chunk are skipped by reading, so a pipe walks as a file does. The data chunk's size bounds the
// data; its largest value, or an RF64 size, defers to the "ds64" chunk or to the end of the input.
//
// Writers that cannot go back to fill in what they wrote are met where the bytes show it. Where
// the walk must tell a chunk from sample data, a candidate header counts only when what it
// claims holds (chunk_header_proof.h): its body fits in what is left of the input and the end of
// the input or another header follows it, read ahead as far as PROOF_READ_AHEAD_BYTES to see
// it; a known id ("data", "LIST", ...) that nothing there contradicts counts too.
// - A RIFF data chunk of size 0, or an RF64 one of 0xFFFFFFFF whose ds64 data size is 0, runs to
//   the end of the input unless nothing follows its header or a header that counts does; the
//   bytes read ahead are then dataStart, every one of them.
// - After an odd size, when a header looks to begin both past the pad byte and in its place, the
//   better proved wins, the padded place on a tie (with one at one place only, that one): a
//   writer may have left the pad byte out.
// The bytes read ahead are taken again by the walk, so pipes walk as files do.
//
// A header shorter than 44 bytes or of any other form, a data chunk reached before any format
// chunk, and a walk that reads far without finding the format, give the header as it is: its
// fixed positions, and the data from byte 45 to the end, the bytes the walk read included.
// A format chunk with no data chunk behind it (the input ends first, or a chunk's size runs past
// it) gives holdsData false.
SampleLayout WalkChunks(const runtime::ByteString& header, const ChunkReader& read);

}  // namespace wavfeed::player
