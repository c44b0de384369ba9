#pragma once

#include <string>

#include "host/files/file_system.h"

namespace wavfeed {

// Passes every call on to another file layer and remembers the name of the last file it opened
// or created: the sample file, which the program opens once. The sound output names its stream
// for the desktop's mixer after it. Used on the program's thread only.
class SampleNameRecorder final : public host::FileSystem {
 public:
  explicit SampleNameRecorder(host::FileSystem& inner) : inner_(inner) {}

  // The last component of the path opened last ("song.wav" for "music/song.wav"); empty before
  // any open, and for standard input.
  std::string SampleName() const;

  host::OpenResult Open(const std::string& path) override { return Remember(path, inner_.Open(path)); }
  host::OpenResult OpenWithoutWaiting(const std::string& path) override {
    return Remember(path, inner_.OpenWithoutWaiting(path));
  }
  host::OpenResult OpenStandardInput() override { return Remember("", inner_.OpenStandardInput()); }
  int WaitForInput(int handle, int wakeupFd) override { return inner_.WaitForInput(handle, wakeupFd); }
  host::OpenResult Create(const std::string& path) override {
    return Remember(path, inner_.Create(path));
  }
  host::ReadResult Read(int handle, char* bytes, std::size_t count) override {
    return inner_.Read(handle, bytes, count);
  }
  int Close(int handle) override { return inner_.Close(handle); }
  host::KindResult KindOfPath(const std::string& path) override { return inner_.KindOfPath(path); }
  host::KindResult KindOfHandle(int handle) override { return inner_.KindOfHandle(handle); }

 private:
  host::OpenResult Remember(const std::string& path, host::OpenResult result);

  host::FileSystem& inner_;
  std::string openedPath_;
};

}  // namespace wavfeed
