#pragma once

#include "host/files/file_system.h"

namespace wavfeed::host {

// The FileSystem of this host: open(2), fcntl(2), poll(2), read(2), close(2), stat(2) and fstat(2).
class PosixFileSystem final : public FileSystem {
 public:
  OpenResult Open(const std::string& path) override;
  OpenResult OpenWithoutWaiting(const std::string& path) override;
  OpenResult OpenStandardInput() override;
  int WaitForInput(int handle, int wakeupFd) override;
  OpenResult Create(const std::string& path) override;
  ReadResult Read(int handle, char* bytes, std::size_t count) override;
  int Close(int handle) override;
  KindResult KindOfPath(const std::string& path) override;
  KindResult KindOfHandle(int handle) override;
};

}  // namespace wavfeed::host
