/*
 * Exercises PosixFileSystem on real files, FIFOs, a socket and a device, checking the errno value
 * a call hands back as well as its effect on disk. Tests prepare their names in the fixture's
 * temporary folder, mostly without the class under test, so a check doesn't rest on the code it is
 * checking. Handles to be closed later go into the fixture's list, which TearDown walks; a test
 * that closes a handle itself must keep it out of that list.
 */
#include "host/files/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace wavfeed::host {
namespace {

// GoogleTest builds a fresh fixture for each test, so no file or handle carries over. The folder
// is declared first and so destroyed last, after TearDown has closed the listed handles.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
  // file; a test can open it straight after the call.
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }

  // A file that can't be opened also gives an empty string, so an empty result alone doesn't prove
  // that the file exists.
  std::string Contents(const std::string& name) {
    std::ifstream in(folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Opens, checks the open worked, and keeps the handle to be closed at the end of the test.
  int OpenChecked(const std::string& path) {
    const OpenResult opened = files.Open(path);
    // ASSERT macros need a function returning void, so this only records a failure and the test
    // carries on with whatever handle came back.
    EXPECT_EQ(opened.systemError, 0) << std::strerror(opened.systemError);
    if (opened.systemError == 0) {
      handles.push_back(opened.handle);
    }
    return opened.handle;
  }

  // Runs even when an ASSERT has ended the test early, so handles listed up to then are still
  // closed.
  void TearDown() override {
    for (const int handle : handles) {
      files.Close(handle);
    }
  }

  testing::TempDir folder;
  PosixFileSystem files;
  std::vector<int> handles;
};

TEST_F(PosixFileSystemTest, OpenOfAMissingNameCreatesNothing) {
  EXPECT_EQ(files.Open(folder / "missing.wav").systemError, ENOENT);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing.wav"));
}

TEST_F(PosixFileSystemTest, CreateMakesAnEmptyFileWithTheUmaskApplied) {
  // The umask belongs to the whole process, so it is put back before the first ASSERT that could
  // leave the test.
  const mode_t umaskNow = umask(022);
  const OpenResult created = files.Create(folder / "new.wav");
  umask(umaskNow);
  ASSERT_EQ(created.systemError, 0);
  handles.push_back(created.handle);

  struct stat status = {};
  ASSERT_EQ(stat((folder / "new.wav").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
  // The 0777 mask drops the file type bits. Read and write for everyone, 0666, less the umask 022
  // leaves 0644.
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

// Nothing the program does with a handle can change the user's file.
TEST_F(PosixFileSystemTest, OpenedAndCreatedHandlesCannotWrite) {
  WriteFile("song.wav", "data");
  const int opened = OpenChecked(folder / "song.wav");
  const OpenResult created = files.Create(folder / "new.wav");
  ASSERT_EQ(created.systemError, 0);
  handles.push_back(created.handle);
  // The handle from Create is held to the same rule although its file is new: write on a
  // descriptor not open for writing fails with EBADF.
  for (const int handle : {opened, created.handle}) {
    EXPECT_EQ(write(handle, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
  }
  EXPECT_EQ(Contents("song.wav"), "data");
}

TEST_F(PosixFileSystemTest, CreateNeverOpensWhatAlreadyExists) {
  WriteFile("song.wav", "data");
  // A create that followed this link would make nowhere.wav. EEXIST together with its absence
  // shows that the link itself counts as an existing name.
  std::filesystem::create_symlink(folder / "nowhere.wav", folder.path() / "dangling.wav");
  EXPECT_EQ(files.Create(folder / "song.wav").systemError, EEXIST);
  EXPECT_EQ(files.Create(folder / "dangling.wav").systemError, EEXIST);
  EXPECT_EQ(Contents("song.wav"), "data");
  EXPECT_FALSE(std::filesystem::exists(folder / "nowhere.wav"));
}

TEST_F(PosixFileSystemTest, CreateInAMissingFolderFailsWithENOENT) {
  EXPECT_EQ(files.Create(folder / "nodir/x.wav").systemError, ENOENT);
}

TEST_F(PosixFileSystemTest, ReadDeliversAtMostTheCountAndThenTheEnd) {
  WriteFile("song.wav", "0123456789");
  const int handle = OpenChecked(folder / "song.wav");
  char bytes[16] = {};
  // Ten bytes come out as 4, then the 6 left although 16 were asked for, then 0. The end is a
  // count of 0 with systemError 0, so only systemError tells it from a failure.
  const ReadResult first = files.Read(handle, bytes, 4);
  EXPECT_EQ(first.systemError, 0);
  EXPECT_EQ(std::string(bytes, first.byteCount), "0123");
  const ReadResult rest = files.Read(handle, bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, rest.byteCount), "456789");
  const ReadResult end = files.Read(handle, bytes, sizeof bytes);
  EXPECT_EQ(end.systemError, 0);
  EXPECT_EQ(end.byteCount, 0u);
}

TEST_F(PosixFileSystemTest, DirectoryOpensForReading) {
  std::filesystem::create_directory(folder / "songs");
  // Open doesn't refuse a directory; a caller finds out what it holds by asking KindOfHandle.
  const int handle = OpenChecked(folder / "songs");
  EXPECT_EQ(files.KindOfHandle(handle).kind, FileKind::DIRECTORY);
}

TEST_F(PosixFileSystemTest, KindsOfWhatANameDesignates) {
  WriteFile("song.wav", "x");
  std::filesystem::create_directory(folder / "songs");
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  // The table below expects REGULAR for this link, so KindOfPath must report the target and not
  // the link.
  std::filesystem::create_symlink(folder / "song.wav", folder.path() / "link.wav");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder / "socket";
  // The strict comparison leaves room for the terminating zero that strcpy adds to the fixed-size
  // array.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // Binding is what creates the socket's name in the folder; no listen is needed just to ask its
  // kind.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const struct {
    std::string path;
    FileKind kind;
  } cases[] = {
      {folder / "song.wav", FileKind::REGULAR}, {folder / "link.wav", FileKind::REGULAR},
      {folder / "songs", FileKind::DIRECTORY},  {folder / "pipe", FileKind::FIFO},
      {socketPath, FileKind::SOCKET},           {"/dev/null", FileKind::CHARACTER_DEVICE},
  };
  for (const auto& expected : cases) {
    const KindResult kind = files.KindOfPath(expected.path);
    EXPECT_EQ(kind.systemError, 0) << expected.path;
    EXPECT_EQ(kind.kind, expected.kind) << expected.path;
  }
  EXPECT_EQ(files.KindOfPath(folder / "missing").systemError, ENOENT);
  close(listener);
}

TEST_F(PosixFileSystemTest, KindOfAnOpenHandle) {
  WriteFile("song.wav", "x");
  EXPECT_EQ(files.KindOfHandle(OpenChecked(folder / "song.wav")).kind, FileKind::REGULAR);
  EXPECT_EQ(files.KindOfHandle(OpenChecked("/dev/null")).kind, FileKind::CHARACTER_DEVICE);
}

TEST_F(PosixFileSystemTest, CloseReportsABadHandle) {
  WriteFile("song.wav", "x");
  const OpenResult opened = files.Open(folder / "song.wav");
  ASSERT_EQ(opened.systemError, 0);
  EXPECT_EQ(files.Close(opened.handle), 0);
  // Nothing is opened between the two closes, so the number can't have been reused and the second
  // close must fail.
  EXPECT_EQ(files.Close(opened.handle), EBADF);
}

// A FIFO without a writer opens at once; the wait for its writer is WaitForInput, and the
// handle then reads as a blocking one.
TEST_F(PosixFileSystemTest, FifoOpensWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  const OpenResult opened = files.OpenWithoutWaiting(folder / "pipe");
  ASSERT_EQ(opened.systemError, 0);
  handles.push_back(opened.handle);
  // One comparison proves two things: the access mode is read-only and O_NONBLOCK is clear.
  EXPECT_EQ(fcntl(opened.handle, F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_RDONLY);
  std::thread writer([&] {
    // Opening a FIFO for writing blocks until it has a reader; the handle opened above already is
    // one.
    const int handle = open((folder / "pipe").c_str(), O_WRONLY);
    EXPECT_EQ(write(handle, "data", 4), 4);
    close(handle);
  });
  EXPECT_EQ(files.WaitForInput(opened.handle, -1), 0);
  // Joining before the read means all four bytes are in the pipe, so a single read can be expected
  // to return them together.
  writer.join();
  char bytes[8];
  const ReadResult read = files.Read(opened.handle, bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, read.byteCount), "data");
  EXPECT_EQ(files.OpenWithoutWaiting(folder / "missing").systemError, ENOENT);
}

TEST_F(PosixFileSystemTest, WaitForInputEndsOnTheWakeUpFirst) {
  int wakeUp[2];
  ASSERT_EQ(pipe(wakeUp), 0);
  // This byte is never taken out by the test, and both waits below must end on it, so WaitForInput
  // has to leave it in the pipe.
  ASSERT_EQ(write(wakeUp[1], "x", 1), 1);
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  const OpenResult opened = files.OpenWithoutWaiting(folder / "pipe");
  ASSERT_EQ(opened.systemError, 0);
  handles.push_back(opened.handle);
  // The FIFO has no writer and no data, so the wake-up is the only thing that can end this wait.
  EXPECT_EQ(files.WaitForInput(opened.handle, wakeUp[0]), EINTR);
  WriteFile("song.wav", "x");
  EXPECT_EQ(files.WaitForInput(OpenChecked(folder / "song.wav"), wakeUp[0]), EINTR)
      << "a wake-up goes first even when the handle is ready";
  close(wakeUp[0]);
  close(wakeUp[1]);
}

}  // namespace
}  // namespace wavfeed::host
