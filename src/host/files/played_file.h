#pragma once

#include <optional>
#include <string>

#include "host/files/file_system.h"

namespace wavfeed::host {

// The file the program plays, as the file layer opened it: its name as given and which file it
// is, kept after it is closed, so that no output of the run (the driver's capture, its report)
// writes over it. The last file opened for playing is the one; there is none before the first
// open. Every call runs on the program's thread: the open that notes it, and the driver's start
// call and unload, which ask.
class PlayedFile {
 public:
  explicit PlayedFile(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  PlayedFile(const PlayedFile&) = delete;
  PlayedFile& operator=(const PlayedFile&) = delete;

  // name, as given, has been opened for playing, and is the file identity. Never throws.
  void NoteOpened(std::string name, FileIdentity identity) noexcept;

  // The name of the file being played, as given; none before one has been opened.
  const std::optional<std::string>& Name() const { return name_; }

  // Whether a write to path would land in the file being played: links and hard links count,
  // since what matters is the file written, not its name. False before any open, and when path
  // names no file.
  bool IsNamedBy(const std::string& path) const;

 private:
  FileSystem& fileSystem_;
  std::optional<std::string> name_;
  FileIdentity identity_;
};

}  // namespace wavfeed::host
