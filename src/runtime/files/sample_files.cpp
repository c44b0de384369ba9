#include "runtime/files/sample_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <string_view>

#include "host/files/file_system.h"
#include "host/files/played_file.h"
#include "host/process/break_request.h"
#include "runtime/ends/program_end.h"
#include "runtime/ends/run_time_error.h"
#include "runtime/ends/system_errors.h"

namespace wavfeed::runtime {
namespace {

host::OpenResult OpenUninterrupted(host::FileSystem& fileSystem, const ByteString& name) {
  host::OpenResult opened;
  do {
    opened = fileSystem.Open(name);
  } while (opened.systemError == EINTR);
  return opened;
}

constexpr std::array<std::string_view, 11> RUN_TIME_DEVICE_NAMES = {
    "NULL:", "KYBD:", "SCRN:", "CONS:", "LPT1:", "LPT2:",
    "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:",
};
constexpr std::size_t DEVICE_NAME_LENGTH = 5;
// The name that stands for the process's standard input, as every player on this host takes it.
constexpr std::string_view STANDARD_INPUT_NAME = "-";

[[noreturn]] void FailWithSystemError(int systemError) {
  throw RunTimeError(ErrorNumberForSystemError(systemError));
}

// A 0 byte cannot be part of a name on this host: the name would end there and another file
// than the one named would be opened or created.
bool IsBadFileName(const ByteString& name) {
  return name.empty() || name.find_first_of(std::string_view("*?\0", 3)) != ByteString::npos;
}

// Upper-casing is only for this test; the open itself uses the name as given.
bool IsRunTimeDeviceName(const ByteString& name) {
  if (name.size() < DEVICE_NAME_LENGTH) {
    return false;
  }
  ByteString head = name.substr(0, DEVICE_NAME_LENGTH);
  std::transform(head.begin(), head.end(), head.begin(), [](char byte) {
    return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : byte;
  });
  return std::find(RUN_TIME_DEVICE_NAMES.begin(), RUN_TIME_DEVICE_NAMES.end(), head) !=
         RUN_TIME_DEVICE_NAMES.end();
}

bool ReadsAsDevice(host::FileKind kind) {
  return kind == host::FileKind::CHARACTER_DEVICE || kind == host::FileKind::FIFO ||
         kind == host::FileKind::SOCKET;
}

}  // namespace

SampleFiles::SampleFiles(host::FileSystem& fileSystem, host::PlayedFile& playedFile)
    : fileSystem_(fileSystem), playedFile_(playedFile) {}

SampleFiles::~SampleFiles() { CloseAll(); }

void SampleFiles::OpenBinary(const ByteString& name, std::int16_t fileNumber) {
  // The whole name is used: cut short, a long path would name another file, and create it.
  // The system's own limits on names give error 64 (ENAMETOOLONG).
  if (IsBadFileName(name)) {
    throw RunTimeError(ERROR_BAD_FILE_NAME);
  }
  if (openFiles_.contains(fileNumber)) {
    throw RunTimeError(ERROR_FILE_ALREADY_OPEN);
  }
  if (IsRunTimeDeviceName(name)) {
    throw RunTimeError(ERROR_BAD_FILE_MODE);
  }
  host::FileIdentity identity;
  const OpenFile file = OpenForBinaryAccess(name, identity);
  try {
    ByteString openedName = name;
    openFiles_.emplace(fileNumber, file);
    playedFile_.NoteOpened(std::move(openedName), identity);
  } catch (const std::bad_alloc&) {
    fileSystem_.Close(file.handle);
    throw RunTimeError(ERROR_OUT_OF_MEMORY);
  }
}

SampleFiles::OpenFile SampleFiles::OpenForBinaryAccess(const ByteString& name,
                                                       host::FileIdentity& identity) {
  host::OpenResult opened;
  // A failing look-up is left to the open, which meets the same condition and reports it.
  const host::KindResult named =
      name == STANDARD_INPUT_NAME ? host::KindResult{} : fileSystem_.KindOfPath(name);
  const bool namesFifo = named.systemError == 0 && named.kind == host::FileKind::FIFO;
  if (name == STANDARD_INPUT_NAME) {
    opened = fileSystem_.OpenStandardInput();
  } else if (namesFifo) {
    // The wait for a writer is made below, where a break request can end it.
    opened = fileSystem_.OpenWithoutWaiting(name);
  } else {
    opened = OpenUninterrupted(fileSystem_, name);
    if (opened.systemError == ENOENT) {
      do {
        opened = fileSystem_.Create(name);
      } while (opened.systemError == EINTR);
      if (opened.systemError == 0) {
        createdFiles_.push_back(name);
      }
    }
  }
  if (opened.systemError != 0) {
    FailWithSystemError(opened.systemError);
  }

  // A fresh handle of this host starts at position 0 and a device has none, so there is
  // nothing to move.
  const host::KindResult kind = fileSystem_.KindOfHandle(opened.handle);
  int refusal = kind.systemError;
  if (refusal == 0 && kind.kind == host::FileKind::DIRECTORY) {
    // A directory opens for reading; its contents are no sample data.
    refusal = EISDIR;
  }
  if (refusal != 0) {
    fileSystem_.Close(opened.handle);
    FailWithSystemError(refusal);
  }
  if (namesFifo) {
    try {
      WaitForInput(opened.handle);
    } catch (...) {
      fileSystem_.Close(opened.handle);
      throw;
    }
  }
  identity = kind.identity;
  return OpenFile{opened.handle, ReadsAsDevice(kind.kind), false};
}

void SampleFiles::WaitForInput(int handle) {
  for (;;) {
    const int systemError = fileSystem_.WaitForInput(handle, host::BreakRequestFd());
    if (systemError == 0) {
      return;
    }
    if (systemError != EINTR) {
      FailWithSystemError(systemError);
    }
    // No test point of the break request, but a wait that may last without end (a FIFO
    // without a writer, a pipe without data): a request that came meanwhile ends it here.
    ActOnBreakRequest();
  }
}

SampleFiles::OpenFile& SampleFiles::FileNumbered(std::int16_t fileNumber) {
  const auto found = openFiles_.find(fileNumber);
  if (found == openFiles_.end()) {
    throw RunTimeError(ERROR_BAD_FILE_NUMBER);
  }
  return found->second;
}

ByteString SampleFiles::ReadBytes(std::int16_t fileNumber, std::uint16_t count) {
  OpenFile& file = FileNumbered(fileNumber);
  if (count > MAX_STRING_LENGTH) {
    throw RunTimeError(ERROR_STRING_TOO_LONG);
  }
  if (count == 0) {
    file.endOfFile = false;
    return {};
  }
  ByteString bytes;
  try {
    bytes.resize(count);
  } catch (const std::bad_alloc&) {
    throw RunTimeError(ERROR_OUT_OF_MEMORY);
  }
  std::size_t delivered = 0;
  while (delivered < count) {
    if (file.isDevice) {
      WaitForInput(file.handle);
    }
    const host::ReadResult read =
        fileSystem_.Read(file.handle, bytes.data() + delivered, count - delivered);
    if (read.systemError == EINTR) {
      continue;
    }
    if (read.systemError != 0) {
      FailWithSystemError(read.systemError);
    }
    if (read.byteCount == 0) {
      break;
    }
    delivered += read.byteCount;
  }
  bytes.resize(delivered);
  file.endOfFile = delivered < count;
  return bytes;
}

std::int16_t SampleFiles::AtEndOfFile(std::int16_t fileNumber) {
  return FileNumbered(fileNumber).endOfFile ? -1 : 0;
}

void SampleFiles::CloseAll() {
  for (const auto& [fileNumber, file] : openFiles_) {
    fileSystem_.Close(file.handle);
  }
  openFiles_.clear();
}

}  // namespace wavfeed::runtime
