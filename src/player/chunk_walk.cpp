#include "player/chunk_walk.h"

#include <algorithm>
#include <string_view>

namespace wavfeed::player {
namespace {

using runtime::ByteString;

constexpr std::size_t HEADER_BYTES = 44;
constexpr std::size_t FORM_BYTES = 12;  // RIFF, its size, WAVE
constexpr std::size_t CHUNK_HEADER_BYTES = 8;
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

// The bytes behind the form's first 12: the rest of the header, then the file, piece by piece.
class ChunkCursor {
 public:
  ChunkCursor(const ByteString& header, const ChunkReader& read) : header_(header), read_(read) {}

  // Up to count bytes; fewer only at the end of the input.
  ByteString Take(std::size_t count) {
    ByteString bytes = header_.substr(headerAt_, count);
    headerAt_ += bytes.size();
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
  ByteString kept_;
  bool keeping_ = true;
};

SampleLayout AsRead(const ByteString& header, ByteString dataStart) {
  return {header, std::move(dataStart), std::nullopt, true};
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
      return {header.substr(0, FORMAT_FIELDS_IN_HEADER) + *formatFields, {}, dataBytes, true};
    }
    std::uint64_t bodyLeft = sizeField + (sizeField & 1);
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
  }
  if (!formatFields) {
    return AsRead(header, cursor.Kept());
  }
  return {header.substr(0, FORMAT_FIELDS_IN_HEADER) + *formatFields, {}, std::nullopt, false};
}

}  // namespace wavfeed::player
