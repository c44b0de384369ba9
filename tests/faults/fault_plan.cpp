/*
 * Turns the text of a fault plan into a list with one fault for each planned read. ParseFaultPlan
 * cuts the text at commas and splits off a repeat count, while ParseFault reads the remainder as a
 * pass, a short read or an errno name. The first unreadable item clears the list and sets the
 * error, so a caller never gets half a plan.
 */
#include "faults/fault_plan.h"

#include <cerrno>
#include <charconv>

namespace wavfeed::testing {
namespace {

struct NamedErrno {
  std::string_view name;
  int value;
};

// The conditions a read of a sample file can meet on this host.
constexpr NamedErrno READ_ERRNOS[] = {
    {"EIO", EIO},       {"ENXIO", ENXIO},         {"ENODEV", ENODEV},       {"EINTR", EINTR},
    {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},       {"EBADF", EBADF},         {"EINVAL", EINVAL},
    {"EISDIR", EISDIR}, {"ENOMEDIUM", ENOMEDIUM}, {"EOVERFLOW", EOVERFLOW},
};

constexpr std::string_view SHORT_PREFIX = "short:";

// The whole text must be one number: "10x" leaves a rest, an empty or overflowing text reports a
// problem, and 0 is refused.
bool ParseCount(std::string_view digits, std::size_t& count) {
  const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  return problem == std::errc() && end == digits.data() + digits.size() && count > 0;
}

bool ParseFault(std::string_view item, Fault& fault) {
  if (item == "pass") {
    fault = Fault::Pass();
    return true;
  }
  if (item.starts_with(SHORT_PREFIX)) {
    std::size_t byteLimit = 0;
    if (!ParseCount(item.substr(SHORT_PREFIX.size()), byteLimit)) {
      return false;
    }
    fault = Fault::Short(byteLimit);
    return true;
  }
  const int systemError = ErrnoNamed(item);
  fault = Fault::Failing(systemError);
  return systemError != 0;
}

}  // namespace

int ErrnoNamed(std::string_view name) {
  for (const NamedErrno& known : READ_ERRNOS) {
    if (known.name == name) {
      return known.value;
    }
  }
  return 0;
}

FaultPlan ParseFaultPlan(std::string_view text) {
  FaultPlan plan;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // The last item needs its own case: npos + 1 wraps to 0, so substr would return the same text
    // and the loop would never end.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);

    const std::size_t star = item.find('*');
    std::size_t repeat = 1;
    Fault fault;
    if (!ParseFault(item.substr(0, star), fault) ||
        (star != std::string_view::npos && !ParseCount(item.substr(star + 1), repeat))) {
      plan.error =
          "cannot read the item \"" + std::string(item) +
          "\" (use pass, short:N or an errno name such as EIO, each with *COUNT if wanted)";
      plan.reads.clear();
      return plan;
    }
    plan.reads.insert(plan.reads.end(), repeat, fault);
  }
  return plan;
}

}  // namespace wavfeed::testing
