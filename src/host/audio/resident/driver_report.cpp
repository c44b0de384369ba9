/*
 * Builds the report in layers: the settings give the first values, what the load reached replaces
 * the output's name, and the session's share comes last. Without a session it returns early, so
 * the playback fields keep their defaults.
 */
#include "host/audio/resident/driver_report.h"

#include "host/audio/resident/driver_memory.h"

namespace wavfeed::host::audio {
namespace {

const char* PaceName(Pace pace) { return pace == Pace::LOCKSTEP ? "lockstep" : "realtime"; }

}  // namespace

DriverReport AssembleReport(const DriverSettings& settings, const LoadedOutput& loaded,
                            const StartShare& start, const std::optional<SessionShare>& session) {
  DriverReport report;
  report.resident = settings.resident;
  report.bufferBytes = BufferBytes(settings.paragraphs);
  report.output = settings.output->name;
  if (loaded.soundSystem != nullptr) {
    report.output = loaded.soundSystemEntry->name;
    report.outputDevice = loaded.soundSystem->DeviceName();
  }
  if (loaded.fallbackNotice) {
    report.deviceFellBack = true;
    report.notices.push_back(*loaded.fallbackNotice);
  }
  report.started = start.started;
  report.rateHz = start.rateHz;
  if (start.refusal) {
    report.notices.push_back(*start.refusal);
  }
  // The session's pace wins over the setting, which stands in only when no session was made.
  report.pace = PaceName(session ? session->pace : settings.pace);
  if (!session) {
    return report;
  }
  // Unless the session played, the tally stays at zero and driverScheduling stays empty, which the
  // JSON shows as null.
  if (session->played) {
    report.tally = session->tally;
    report.driverScheduling = ThreadSchedulingName(session->driverScheduling);
    report.programThreadSwitches = session->programThreadSwitches;
  }
  report.deviceUnderruns = session->deviceUnderruns;
  report.notices.insert(report.notices.end(), session->notices.begin(), session->notices.end());
  return report;
}

}  // namespace wavfeed::host::audio
