// Where the driver's output paths lead, asked of real files: which names reach one file, and why
// a path could not be written, with nothing made or changed on the way.

#include "host/audio/outputs/writable_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/file_snapshot.h"
#include "support/temp_dir.h"
#include "support/unprivileged_user.h"
#include "wav_writer.h"

namespace wavfeed::host::audio {
namespace {

namespace fs = std::filesystem;
using wavfeed::testing::TreeSnapshot;

// Each test gets its own folder holding two real files and every kind of link the path functions
// must follow. SetUp never makes later.wav, sooner.wav or the folder gone, so names that lead
// there stand for files still to be made.
class WritablePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::WriteFileBytes(dir_ / "song.wav", "RIFF");
    tools::WriteFileBytes(dir_ / "other.wav", "RIFF");
    fs::create_symlink(dir_ / "song.wav", dir_ / "link.wav");
    fs::create_hard_link(dir_ / "song.wav", dir_ / "hard.wav");
    // The target is relative, so it is resolved from the folder of the link and not from the
    // working directory. chain.json adds a second hop: chain.json to dangling.json to later.wav,
    // which does not exist.
    fs::create_symlink("later.wav", dir_ / "dangling.json");
    fs::create_symlink("dangling.json", dir_ / "chain.json");
    // A link to the folder itself gives each name in it a second spelling, here/later.wav for
    // later.wav, even for a file that does not exist.
    fs::create_symlink(dir_.path(), dir_ / "here");
    fs::create_symlink(dir_ / "gone/take.wav", dir_ / "nowhere.wav");
    fs::create_directory(dir_ / "folder.wav");
  }

  wavfeed::testing::TempDir dir_;
};

struct NamePair {
  const char* label;
  std::string first;
  std::string second;
  bool oneFile;
};

TEST_F(WritablePathTest, NamesThatReachOneFileAreTakenForOne) {
  const NamePair cases[] = {
      {"the same name", dir_ / "song.wav", dir_ / "song.wav", true},
      {"the same name spelt otherwise", dir_ / "folder.wav/../song.wav", dir_ / "./song.wav", true},
      {"a link", dir_ / "link.wav", dir_ / "song.wav", true},
      {"a hard link", dir_ / "hard.wav", dir_ / "song.wav", true},
      {"a link to a file not made yet", dir_ / "dangling.json", dir_ / "later.wav", true},
      {"links to links to a file not made yet", dir_ / "chain.json", dir_ / "later.wav", true},
      {"a file not made yet in a linked folder", dir_ / "here/later.wav", dir_ / "later.wav", true},
      {"two files", dir_ / "song.wav", dir_ / "other.wav", false},
      {"two names not made yet", dir_ / "later.wav", dir_ / "sooner.wav", false},
      {"a file and a name not made yet", dir_ / "song.wav", dir_ / "later.wav", false},
  };
  for (const NamePair& names : cases) {
    SCOPED_TRACE(names.label);
    EXPECT_EQ(NameOneFile(names.first, names.second), names.oneFile);
    // The answer must not depend on the order, above all where only one of the two names is a
    // link.
    EXPECT_EQ(NameOneFile(names.second, names.first), names.oneFile);
  }
}

TEST_F(WritablePathTest, ALinkToAFileNotMadeYetResolvesToThatFile) {
  // fs::canonical fails on a path that does not exist, so only the folder is made canonical and
  // the missing name is added after it. Comparing with dir_ as it stands would fail where the
  // temporary folder is itself reached through a link.
  EXPECT_EQ(ResolvedPath(dir_ / "chain.json"), fs::canonical(dir_.path()) / "later.wav");
  EXPECT_EQ(ResolvedPath(dir_ / "here/./folder.wav/../x.wav"),
            fs::canonical(dir_.path()) / "x.wav");
}

struct WriteCase {
  const char* label;
  std::string path;
  // Empty when the path can be written, otherwise the system's wording for the error.
  std::optional<std::string> reason;
};

TEST_F(WritablePathTest, APathThatCannotBeWrittenSaysWhyAndNothingIsMade) {
  const WriteCase cases[] = {
      {"a file", dir_ / "song.wav", std::nullopt},
      {"a new file", dir_ / "new.wav", std::nullopt},
      {"a link to a new file", dir_ / "dangling.json", std::nullopt},
      {"a device", "/dev/full", std::nullopt},
      {"a missing folder", dir_ / "gone/take.wav", "No such file or directory"},
      {"a link into a missing folder", dir_ / "nowhere.wav", "No such file or directory"},
      {"a file as the folder", dir_ / "song.wav/take.wav", "Not a directory"},
      {"a folder", dir_ / "folder.wav", "Is a directory"},
  };
  // Taken once around all the cases: a probe that created new.wav or later.wav, or left a changed
  // file behind, would show in the comparison after the loop.
  const auto before = TreeSnapshot(dir_.path());
  for (const WriteCase& write : cases) {
    SCOPED_TRACE(write.label);
    EXPECT_EQ(WhyUnwritable(write.path), write.reason);
  }
  EXPECT_EQ(TreeSnapshot(dir_.path()), before);
}

// Rights bind only an unprivileged user: root gives them up first.
TEST_F(WritablePathTest, AFolderOrFileWithoutTheRightToWriteIsRefused) {
  fs::create_directory(dir_ / "kept");
  tools::WriteFileBytes(dir_ / "kept.wav", "RIFF");
  // Without the write bit on the folder no new name can be made in it; the 0444 file below is
  // refused by its own mode, although its folder could be searched.
  ASSERT_EQ(chmod((dir_ / "kept").c_str(), 0555), 0);
  ASSERT_EQ(chmod((dir_ / "kept.wav").c_str(), 0444), 0);
  // The other user must be able to pass through the folder. Without the search right the lookup
  // itself would be denied, and both cases would pass for the wrong reason.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  for (const std::string& path : {dir_ / "kept/take.wav", dir_ / "kept.wav"}) {
    SCOPED_TRACE(path);
    const auto before = TreeSnapshot(dir_.path());
    // The callback reports through a number, so the comparison becomes 0 for the expected reason
    // and 1 for another reason or none.
    EXPECT_EQ(wavfeed::testing::AsUnprivilegedUser(
                  [&] { return WhyUnwritable(path) == "Permission denied" ? 0 : 1; }),
              0);
    EXPECT_EQ(TreeSnapshot(dir_.path()), before);
  }
}

}  // namespace
}  // namespace wavfeed::host::audio
