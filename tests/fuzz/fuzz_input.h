#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wavfeed::fuzz {

// A fuzz input read front to back as the choices of one run; an input that runs out reads as
// zeros, so every input is a valid run.
class FuzzInput {
 public:
  explicit FuzzInput(std::string_view bytes) : bytes_(bytes) {}

  bool empty() const { return bytes_.empty(); }

  std::uint8_t TakeByte() {
    if (bytes_.empty()) {
      return 0;
    }
    const auto byte = static_cast<std::uint8_t>(bytes_[0]);
    bytes_.remove_prefix(1);
    return byte;
  }

  // A size of 1 to 255, as the console holds a screen's columns and rows.
  int TakeScreenSize() { return 1 + TakeByte() % 255; }

  std::string TakeBytes(std::size_t count) {
    const std::string_view taken = bytes_.substr(0, count);
    bytes_.remove_prefix(taken.size());
    return std::string(taken);
  }

  std::string_view Rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

}  // namespace wavfeed::fuzz
