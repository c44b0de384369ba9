#include "player/chunk_walk.h"

#include <algorithm>
#include <string_view>

#include "player/chunk_header_proof.h"

namespace wavfeed::player {
namespace {

using runtime::ByteString;

constexpr std::size_t HEADER_BYTES = 44;
constexpr std::size_t FORM_BYTES = 12;  // RIFF, its size, WAVE
constexpr std::size_t FORMAT_FIELD_BYTES = 16;
constexpr std::size_t FORMAT_FIELDS_IN_HEADER = 20;
constexpr std::size_t DS64_DATA_SIZE_END = 16;  // the RIFF size, then the data size, 64 bits each
constexpr std::uint32_t SIZE_UNKNOWN = 0xFFFFFFFF;
constexpr std::uint16_t READ_PIECE_BYTES = 16384;
// Bytes the walk may read behind the header while it has not found the format: kept, so that a
// file it cannot make sense of still plays from byte 45, as one without chunks does.
constexpr std::size_t KEPT_BYTES_LIMIT = 1 << 20;

std::uint64_t LittleEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

bool IsWaveForm(const ByteString& header, bool& sixtyFourBit) {
  const std::string_view form(header.data(), 4);
  sixtyFourBit = form == "RF64" || form == "BW64";
  return (form == "RIFF" || sixtyFourBit) && header.compare(8, 4, "WAVE") == 0;
}

// The bytes behind the form's first 12: those put back, the rest of the header, then the file,
// piece by piece.
class ChunkCursor {
 public:
  ChunkCursor(const ByteString& header, const ChunkReader& read) : header_(header), read_(read) {}

  // Up to count bytes; fewer only at the end of the input.
  ByteString Take(std::size_t count) {
    ByteString bytes = putBack_.substr(0, count);
    putBack_.erase(0, bytes.size());
    const ByteString fromHeader = header_.substr(headerAt_, count - bytes.size());
    bytes += fromHeader;
    headerAt_ += fromHeader.size();
    while (bytes.size() < count) {
      const auto piece =
          static_cast<std::uint16_t>(std::min<std::size_t>(count - bytes.size(), READ_PIECE_BYTES));
      const ByteString read = read_(piece);
      if (keeping_) {
        kept_ += read;
      }
      bytes += read;
      if (read.size() < piece) {
        break;
      }
    }
    return bytes;
  }

  // Takes onto bytes until it holds count; false when the input ended first.
  bool Extend(ByteString& bytes, std::size_t count) {
    if (bytes.size() < count) {
      bytes += Take(count - bytes.size());
    }
    return bytes.size() >= count;
  }

  // False when the input ended first.
  bool Skip(std::uint64_t count) {
    while (count > 0) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, READ_PIECE_BYTES));
      if (Take(piece).size() < piece) {
        return false;
      }
      count -= piece;
      if (KeptTooMuch()) {
        return true;  // the walk gives up at its next step
      }
    }
    return true;
  }

  // Bytes taken and not used, to be taken again first: how the walk looks ahead, on a pipe too.
  void PutBack(const ByteString& bytes) { putBack_ = bytes + putBack_; }

  // Those bytes already taken from the input that have not been used.
  ByteString TakeBuffered() { return Take(putBack_.size() + header_.size() - headerAt_); }

  void StopKeeping() {
    keeping_ = false;
    kept_.clear();
  }
  bool KeptTooMuch() const { return kept_.size() > KEPT_BYTES_LIMIT; }
  const ByteString& Kept() const { return kept_; }

 private:
  const ByteString& header_;
  std::size_t headerAt_ = FORM_BYTES;
  const ChunkReader& read_;
  ByteString putBack_;
  ByteString kept_;
  bool keeping_ = true;
};

SampleLayout AsRead(const ByteString& header, ByteString dataStart) {
  return {header, std::move(dataStart), std::nullopt, true};
}

// After an odd-sized body: past the pad byte, unless a writer left it out. When a header looks
// to begin at one place only, the walk goes on there; when at both, each is proved by reading
// ahead, and the better proved wins, the padded place on a tie.
void SkipPadByte(ChunkCursor& cursor) {
  ByteString ahead = cursor.Take(1 + CHUNK_HEADER_BYTES);
  if (ahead.empty()) {
    return;
  }
  bool padByteLeftOut = LooksLikeChunkHeader(ahead);
  if (padByteLeftOut && LooksLikeChunkHeader(std::string_view(ahead).substr(1))) {
    const std::size_t wanted =
        std::max(ProofBytes(ahead), 1 + ProofBytes(std::string_view(ahead).substr(1)));
    const bool inputEnded = !cursor.Extend(ahead, wanted);
    const std::string_view unpadded = ahead;
    padByteLeftOut = ProveChunkHeader(unpadded, inputEnded).Rank() >
                     ProveChunkHeader(unpadded.substr(1), inputEnded).Rank();
  }
  cursor.PutBack(padByteLeftOut ? ahead : ahead.substr(1));
}

// A size field that a writer into a pipe could not come back to: 0 for a RIFF data chunk, or
// 0xFFFFFFFF deferring to a ds64 size of 0. It means "to the end" only when sample data, not
// another chunk, follows the data chunk's header; a real 0 (nothing behind, or a chunk) stays.
bool MayBeLeftOpen(bool sixtyFourBit, std::uint64_t sizeField,
                   std::optional<std::uint64_t> dataBytes) {
  return dataBytes == 0u && sizeField == (sixtyFourBit ? SIZE_UNKNOWN : 0);
}

}  // namespace

SampleLayout WalkChunks(const ByteString& header, const ChunkReader& read) {
  bool sixtyFourBit = false;
  if (header.size() < HEADER_BYTES || !IsWaveForm(header, sixtyFourBit)) {
    return AsRead(header, {});
  }
  ChunkCursor cursor(header, read);
  std::optional<ByteString> formatFields;
  std::optional<std::uint64_t> ds64DataBytes;
  for (;;) {
    if (!formatFields && cursor.KeptTooMuch()) {
      return AsRead(header, cursor.Kept());
    }
    const ByteString chunkHeader = cursor.Take(CHUNK_HEADER_BYTES);
    if (chunkHeader.size() < CHUNK_HEADER_BYTES) {
      break;
    }
    const std::string_view id(chunkHeader.data(), 4);
    const std::uint64_t sizeField = LittleEndian(std::string_view(chunkHeader).substr(4));
    if (id == "data") {
      if (!formatFields) {
        return AsRead(header, cursor.Kept());
      }
      std::optional<std::uint64_t> dataBytes;
      if (sizeField != SIZE_UNKNOWN) {
        dataBytes = sizeField;
      } else if (sixtyFourBit) {
        dataBytes = ds64DataBytes;
      }
      ByteString dataStart = cursor.TakeBuffered();
      if (MayBeLeftOpen(sixtyFourBit, sizeField, dataBytes)) {
        bool inputEnded = !cursor.Extend(dataStart, CHUNK_HEADER_BYTES);
        if (LooksLikeChunkHeader(dataStart)) {
          inputEnded = !cursor.Extend(dataStart, ProofBytes(dataStart));
        }
        if (!dataStart.empty() && !ProveChunkHeader(dataStart, inputEnded).CountsAsChunk()) {
          dataBytes = std::nullopt;
        }
      }
      if (dataBytes) {
        dataStart.resize(std::min<std::uint64_t>(dataStart.size(), *dataBytes));
      }
      return {header.substr(0, FORMAT_FIELDS_IN_HEADER) + *formatFields, std::move(dataStart),
              dataBytes, true};
    }
    std::uint64_t bodyLeft = sizeField;
    if (id == "fmt " && !formatFields && sizeField >= FORMAT_FIELD_BYTES) {
      ByteString fields = cursor.Take(FORMAT_FIELD_BYTES);
      if (fields.size() < FORMAT_FIELD_BYTES) {
        break;
      }
      formatFields = std::move(fields);
      cursor.StopKeeping();
      bodyLeft -= FORMAT_FIELD_BYTES;
    } else if (id == "ds64" && sixtyFourBit && !ds64DataBytes && sizeField >= DS64_DATA_SIZE_END) {
      const ByteString sizes = cursor.Take(DS64_DATA_SIZE_END);
      if (sizes.size() < DS64_DATA_SIZE_END) {
        break;
      }
      ds64DataBytes = LittleEndian(std::string_view(sizes).substr(8));
      bodyLeft -= DS64_DATA_SIZE_END;
    }
    if (!cursor.Skip(bodyLeft)) {
      break;
    }
    if (sizeField % 2 == 1) {
      SkipPadByte(cursor);
    }
  }
  if (!formatFields) {
    return AsRead(header, cursor.Kept());
  }
  return {header.substr(0, FORMAT_FIELDS_IN_HEADER) + *formatFields, {}, std::nullopt, false};
}

}  // namespace wavfeed::player
