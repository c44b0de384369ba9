// Every seed input of the fuzz targets, and every input that once broke one (regressions/),
// replayed through the same checks in the ordinary suite, so that a fault found by fuzzing stays
// fixed in every build, the sanitizer builds included.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_checks.h"

namespace wavfeed::fuzz {
namespace {

struct FuzzTarget {
  const char* name;  // also the name of its folders under corpus/ and regressions/
  void (*check)(std::string_view input);
};

const FuzzTarget TARGETS[] = {
    {"header_check", CheckHeaderCheck}, {"key_decoder", CheckKeyDecoder},
    {"line_input", CheckLineInput},     {"text_item", CheckTextItem},
    {"command_tail", CheckCommandTail}, {"screen_model", CheckScreenModel},
};

void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }

std::string ReadInput(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CorpusReplayTest : public ::testing::TestWithParam<FuzzTarget> {
 protected:
  void ReplayFolder(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      SCOPED_TRACE(entry.path().string());
      try {
        GetParam().check(ReadInput(entry.path()));
      } catch (const BrokenInvariant& broken) {
        ADD_FAILURE() << "broken invariant: " << broken.what();
      }
    }
  }
};

TEST_P(CorpusReplayTest, SavedInputsKeepEveryInvariant) {
  const std::filesystem::path fuzzFolder =
      std::filesystem::path(WAVFEED_SOURCE_DIR) / "tests" / "fuzz";
  const std::filesystem::path corpus = fuzzFolder / "corpus" / GetParam().name;
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  ReplayFolder(corpus);
  const std::filesystem::path regressions = fuzzFolder / "regressions" / GetParam().name;
  if (std::filesystem::exists(regressions)) {
    ReplayFolder(regressions);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplayTest, ::testing::ValuesIn(TARGETS),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace wavfeed::fuzz
