/*
 * Remembers the opened file's identity, so that a path can be checked for leading to that same
 * file.
 */
#include "host/files/played_file.h"

#include <utility>

namespace wavfeed::host {

void PlayedFile::NoteOpened(std::string name, FileIdentity identity) noexcept {
  name_ = std::move(name);
  identity_ = identity;
}

bool PlayedFile::IsNamedBy(const std::string& path) const {
  if (!name_) {
    return false;
  }
  const KindResult named = fileSystem_.KindOfPath(path);
  // A path that cannot be looked up never matches.
  return named.systemError == 0 && named.identity == identity_;
}

}  // namespace wavfeed::host
