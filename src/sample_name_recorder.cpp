/*
 * Keeps the whole path of the last successful open and cuts it to a name only when asked.
 */
#include "sample_name_recorder.h"

namespace wavfeed {

std::string SampleNameRecorder::SampleName() const {
  const std::size_t slash = openedPath_.find_last_of('/');
  return slash == std::string::npos ? openedPath_ : openedPath_.substr(slash + 1);
}

host::OpenResult SampleNameRecorder::Remember(const std::string& path, host::OpenResult result) {
  // A failed open leaves the earlier path standing.
  if (result.systemError == 0) {
    openedPath_ = path;
  }
  return result;
}

}  // namespace wavfeed
