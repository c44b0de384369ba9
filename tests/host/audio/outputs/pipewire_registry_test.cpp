/*
 * Checks that the name is taken from a JSON object wherever its key stands, and that a value
 * without one gives an empty name.
 */
#include "host/audio/outputs/pipewire_registry.h"

#include <gtest/gtest.h>

namespace wavfeed::host::audio {
namespace {

// The default sink as the session manager writes it in the "default" metadata.
TEST(PipeWireRegistryTest, TheNameIsReadOutOfTheMetadataValue) {
  const struct {
    // Raw strings keep the backslashes, so the escaped quotes reach the parser as JSON and must
    // come out as plain quotes.
    const char* value;
    const char* name;
  } cases[] = {
      {R"({"name":"capture"})", "capture"},
      {R"({ "name": "alsa_output.pci-0000_00_1f.3.analog-stereo" })",
       "alsa_output.pci-0000_00_1f.3.analog-stereo"},
      {R"({"priority":10,"name":"after"})", "after"},
      {R"({"name":"with \"quotes\""})", "with \"quotes\""},
      {R"({})", ""},
      {R"({"priority":10})", ""},
      {"capture", ""},
      {"", ""},
  };
  for (const auto& metadata : cases) {
    SCOPED_TRACE(metadata.value);
    EXPECT_EQ(NameInMetadataValue(metadata.value), metadata.name);
  }
}

}  // namespace
}  // namespace wavfeed::host::audio
