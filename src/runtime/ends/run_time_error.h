#pragma once

#include <cstdint>
#include <exception>

namespace wavfeed::runtime {

// The numbers a run-time error can carry; the report shows them in decimal.
inline constexpr std::uint8_t ERROR_ILLEGAL_ARGUMENT = 5;
inline constexpr std::uint8_t ERROR_OVERFLOW = 6;
inline constexpr std::uint8_t ERROR_OUT_OF_MEMORY = 7;
inline constexpr std::uint8_t ERROR_STRING_TOO_LONG = 15;
inline constexpr std::uint8_t ERROR_OUT_OF_PAPER = 27;
inline constexpr std::uint8_t ERROR_BAD_REQUEST = 51;
inline constexpr std::uint8_t ERROR_BAD_FILE_NUMBER = 52;
inline constexpr std::uint8_t ERROR_FILE_NOT_FOUND = 53;
inline constexpr std::uint8_t ERROR_BAD_FILE_MODE = 54;
inline constexpr std::uint8_t ERROR_FILE_ALREADY_OPEN = 55;
inline constexpr std::uint8_t ERROR_GENERAL_FAILURE = 57;
inline constexpr std::uint8_t ERROR_BAD_FILE_NAME = 64;
inline constexpr std::uint8_t ERROR_TOO_MANY_FILES = 67;
inline constexpr std::uint8_t ERROR_DEVICE_UNAVAILABLE = 68;
inline constexpr std::uint8_t ERROR_ACCESS_DENIED = 70;
inline constexpr std::uint8_t ERROR_DRIVE_NOT_READY = 71;
inline constexpr std::uint8_t ERROR_DATA_ERROR = 72;
inline constexpr std::uint8_t ERROR_NOT_SAME_DEVICE = 74;
inline constexpr std::uint8_t ERROR_PATH_ACCESS = 75;
inline constexpr std::uint8_t ERROR_PATH_NOT_FOUND = 76;
inline constexpr std::uint8_t ERROR_MEMORY_DAMAGED = 241;

// A failing run-time service throws this where the failure happens, before it has changed any
// state. It carries only the error number; the call site is added where the program called the
// service, and the report is made once, at the edge (StopWithError).
class RunTimeError : public std::exception {
 public:
  explicit RunTimeError(std::uint8_t errorNumber) : errorNumber_(errorNumber) {}
  std::uint8_t errorNumber() const { return errorNumber_; }
  const char* what() const noexcept override { return "run-time error"; }

 private:
  std::uint8_t errorNumber_;
};

}  // namespace wavfeed::runtime
