/*
 * Checks how text settings become DriverSettings or a one-line refusal, and that every way of
 * giving a value leads to the same result. Parse feeds the parser from a map, while
 * ReadWithOptions goes through the command line and the real process environment. The accepted and
 * refused tables run each value through Parse first, then hand the outcome to
 * ExpectOptionsReadAsTheVariable as the reference for the option forms. The process environment is
 * shared by the tests, so whatever one puts there has to be removed before the next read. The last
 * tests hold the setting table and the help text to the same defaults and names.
 */
#include "host/audio/resident/driver_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "command_line.h"
#include "host/audio/resident/setting_table.h"
#include "support/temp_dir.h"
#include "wav_writer.h"

namespace wavfeed::host::audio {
namespace {

using Environment = std::map<std::string, std::string>;

// Runs the parser on the map alone, leaving the process environment out of it. A name missing from
// the map is unset and keeps its default, while a name mapped to an empty string is set and can be
// refused.
Expected<DriverSettings> Parse(const Environment& environment) {
  return ParseDriverSettings([&](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    return found != environment.end() ? std::optional<std::string>(found->second) : std::nullopt;
  });
}

// The ways a value can be typed as its setting's option: "--name=value", "--name value" and,
// for an option with a letter, "-l value"; a flag only for its one value.
std::vector<std::vector<std::string>> OptionForms(const char* variable, const std::string& value) {
  for (const SettingEntry& entry : SettingTable()) {
    // Compared as a string_view so that the characters count; two const char pointers would
    // compare addresses.
    if (std::string_view(entry.variable) != variable) {
      continue;
    }
    const std::string_view spelling = entry.option.spelling;
    // The spelling may carry a placeholder after '='. Where there is none, find gives npos and
    // substr keeps the whole spelling.
    const std::string name = "--" + std::string(spelling.substr(0, spelling.find('=')));
    // A flag has no place for a value, so it can express just the one it stands for. Any other
    // value yields no forms, and the caller's loop then has nothing to compare.
    if (entry.option.flagValue != nullptr) {
      return value == entry.option.flagValue ? std::vector<std::vector<std::string>>{{name}}
                                             : std::vector<std::vector<std::string>>{};
    }
    // An empty value is kept in both forms, as "--name=" and as a separate empty argument, so the
    // refusals of empty values are reached through options too.
    std::vector<std::vector<std::string>> forms = {{name + "=" + value}, {name, value}};
    if (entry.option.letter != '\0') {
      forms.push_back({std::string("-") + entry.option.letter, value});
    }
    return forms;
  }
  // An empty list alone would let a misspelt variable pass unnoticed, since the caller would loop
  // over nothing.
  ADD_FAILURE() << variable << " has no option";
  return {};
}

// What the driver reads in a run started with these options before the file's name, as main and
// the driver do it: the command line read, its settings put in the environment, and the
// environment read.
Expected<std::unique_ptr<DriverSettings>> ReadWithOptions(std::vector<std::string> options) {
  options.insert(options.begin(), "wavfeed");
  options.emplace_back("song.wav");
  // The pointers are taken only once options has its final size. Adding a string later could move
  // the others and leave argv pointing at freed or moved text.
  std::vector<char*> argv;
  for (std::string& argument : options) {
    argv.push_back(argument.data());
  }
  // argv ends with a null pointer as main's does, and the count passed below leaves it out.
  argv.push_back(nullptr);
  const Command command = ReadCommandLine(static_cast<int>(argv.size()) - 1, argv.data(),
                                          [](const std::string&) { return false; });
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(command.kind, CommandKind::PLAY) << command.usageError;
  PutSettingsInEnvironment(command.settings);
  auto read = ReadDriverSettingsFromEnvironment();
  // The variables are cleared after the read, which needs them, and before returning, so that the
  // next form does not inherit the value of this one.
  for (const SettingValue& setting : command.settings) {
    unsetenv(setting.variable.c_str());
  }
  return read;
}

// Each option form of variable=value gives what the variable gives: the same settings, or the
// refusal's same line.
void ExpectOptionsReadAsTheVariable(const char* variable, const std::string& value,
                                    const Expected<DriverSettings>& byVariable) {
  for (const std::vector<std::string>& form : OptionForms(variable, value)) {
    SCOPED_TRACE(::testing::PrintToString(form));
    const auto byOption = ReadWithOptions(form);
    // Null when the variable was accepted, so the reference result decides which of the two
    // outcomes the option form has to match.
    if (const auto* failure = std::get_if<Failure>(&byVariable)) {
      // ASSERT leaves only this helper, not the test that called it; it keeps std::get below from
      // throwing on the wrong alternative.
      ASSERT_TRUE(std::holds_alternative<Failure>(byOption));
      EXPECT_EQ(std::get<Failure>(byOption), *failure);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::unique_ptr<DriverSettings>>(byOption))
          << std::get<Failure>(byOption).sentence;
      // The environment reader returns a pointer and Parse a value, so the pointer is followed to
      // compare the settings themselves.
      EXPECT_EQ(*std::get<std::unique_ptr<DriverSettings>>(byOption),
                std::get<DriverSettings>(byVariable));
    }
  }
}

struct AcceptedCase {
  const char* variable;
  const char* value;
  // The lambdas in the table capture nothing, so they convert to this plain function pointer. An
  // empty body says that the value spells out the default.
  void (*expect)(DriverSettings&);  // turns the defaults into the expected settings
};

TEST(DriverSettingsTest, UnsetVariablesKeepTheDefaults) {
  const auto parsed = Parse({});
  ASSERT_TRUE(std::holds_alternative<DriverSettings>(parsed));
  const auto& settings = std::get<DriverSettings>(parsed);
  EXPECT_TRUE(settings.resident);
  // Compares addresses: the setting must point to the very object DefaultOutput returns, not to an
  // equal one.
  EXPECT_EQ(settings.output, &DefaultOutput());
  EXPECT_STREQ(settings.output->name, "device");
  EXPECT_EQ(settings.pace, Pace::REALTIME);
  EXPECT_EQ(settings.buffer1Segment, 0x9000);
  EXPECT_EQ(settings.paragraphs, 0x0400);
  EXPECT_EQ(settings.statusSegment, 0x0D00);
  EXPECT_EQ(settings.statusOffset, 0x0000);
  EXPECT_EQ(settings.firstBufferNumber, 0);
  EXPECT_EQ(settings.reportPath, "");
}

TEST(DriverSettingsTest, AcceptedValuesAreTaken) {
  // Each row sets one variable and leaves the others at their defaults, so a value must also agree
  // with those defaults. Status 8FFF:0000 starts at 0x8FFF0, 16 bytes below the default buffers at
  // 0x90000, and is accepted; 8FFF:0005 is in the refused table.
  const AcceptedCase cases[] = {
      {"WAVFEED_OUTPUT", "device", [](DriverSettings&) {}},
      {"WAVFEED_OUTPUT", "pulse", [](DriverSettings& s) { s.output = OutputNamed("pulse"); }},
      {"WAVFEED_OUTPUT", "alsa", [](DriverSettings& s) { s.output = OutputNamed("alsa"); }},
      {"WAVFEED_OUTPUT", "null", [](DriverSettings& s) { s.output = OutputNamed("null"); }},
      {"WAVFEED_OUTPUT", "OUT.WAV",
       [](DriverSettings& s) {
         // A path changes two fields, the output and the capture path. The extension is matched in
         // any letter case, but the path is kept as typed.
         s.output = OutputNamed("capture");
         s.capturePath = "OUT.WAV";
       }},
      {"WAVFEED_OUTPUT", "render.Wav",
       [](DriverSettings& s) {
         s.output = OutputNamed("capture");
         s.capturePath = "render.Wav";
       }},
      {"WAVFEED_DEVICE", "hw:0,0", [](DriverSettings& s) { s.deviceName = "hw:0,0"; }},
      {"WAVFEED_DEVICE", "alsa_output.pci-0000_00_1f.3.analog-stereo",
       [](DriverSettings& s) { s.deviceName = "alsa_output.pci-0000_00_1f.3.analog-stereo"; }},
      {"WAVFEED_OUTPUT", "out/render.wav",
       [](DriverSettings& s) {
         s.output = OutputNamed("capture");
         s.capturePath = "out/render.wav";
       }},
      {"WAVFEED_OUTPUT", ".wav",
       [](DriverSettings& s) {
         // The extension alone is enough; nothing has to stand before it.
         s.output = OutputNamed("capture");
         s.capturePath = ".wav";
       }},
      {"WAVFEED_PACE", "realtime", [](DriverSettings&) {}},
      {"WAVFEED_PACE", "lockstep", [](DriverSettings& s) { s.pace = Pace::LOCKSTEP; }},
      {"WAVFEED_BUFFERS", "9000:0400", [](DriverSettings&) {}},
      {"WAVFEED_BUFFERS", "a000:07fe",
       [](DriverSettings& s) {
         // Hexadecimal digits may be in lower case.
         s.buffer1Segment = 0xA000;
         s.paragraphs = 0x07FE;
       }},
      {"WAVFEED_BUFFERS", "0:0",
       [](DriverSettings& s) {
         // Fewer than four digits are taken as well, and zero paragraphs make both buffers empty.
         s.buffer1Segment = 0;
         s.paragraphs = 0;
       }},
      {"WAVFEED_BUFFERS", "FFFF:0000",
       [](DriverSettings& s) {
         // Fits because the buffers are empty. With one paragraph, FFFF:0001, buffer 2 would need
         // segment 0x10000 and is refused.
         s.buffer1Segment = 0xFFFF;
         s.paragraphs = 0;
       }},
      // The last byte of buffer 2 is the last byte of the address space.
      {"WAVFEED_BUFFERS", "D000:1FFF",
       [](DriverSettings& s) {
         s.buffer1Segment = 0xD000;
         s.paragraphs = 0x1FFF;
       }},
      {"WAVFEED_STATUS", "0D00:FFF5", [](DriverSettings& s) { s.statusOffset = 0xFFF5; }},
      {"WAVFEED_STATUS", "8FFF:0000", [](DriverSettings& s) { s.statusSegment = 0x8FFF; }},
      {"WAVFEED_STATUS", "ffff:ffff",
       [](DriverSettings& s) {
         // Only the first status byte lies at 0x10FFEF; the offset then wraps to 0, so the next
         // one is at 0xFFFF0.
         s.statusSegment = 0xFFFF;
         s.statusOffset = 0xFFFF;
       }},
      {"WAVFEED_FIRST", "0", [](DriverSettings&) {}},
      {"WAVFEED_FIRST", "255", [](DriverSettings& s) { s.firstBufferNumber = 255; }},
      {"WAVFEED_FIRST", "007", [](DriverSettings& s) { s.firstBufferNumber = 7; }},
      {"WAVFEED_DRIVER", "none", [](DriverSettings& s) { s.resident = false; }},
      {"WAVFEED_REPORT", "report.json", [](DriverSettings& s) { s.reportPath = "report.json"; }},
  };
  for (const AcceptedCase& accepted : cases) {
    SCOPED_TRACE(std::string(accepted.variable) + "=" + accepted.value);
    const auto parsed = Parse({{accepted.variable, accepted.value}});
    // The streamed message is evaluated only when the assertion fails, which is when the result
    // holds a Failure to read.
    ASSERT_TRUE(std::holds_alternative<DriverSettings>(parsed))
        << std::get<Failure>(parsed).sentence;
    // Starting from the defaults and changing only the named fields makes the comparison catch a
    // value that also disturbs some other setting.
    DriverSettings expected = DefaultDriverSettings();
    accepted.expect(expected);
    EXPECT_EQ(std::get<DriverSettings>(parsed), expected);
    ExpectOptionsReadAsTheVariable(accepted.variable, accepted.value, parsed);
  }
}

struct RefusedCase {
  const char* variable;
  const char* value;
  const char* acceptedForm;  // a part of the message that names the accepted form
};

TEST(DriverSettingsTest, MalformedValuesAreRefusedNamingTheVariableAndTheAcceptedForm) {
  // The whole text has to match: a leading space, a sign, a 0x prefix, a fifth digit or a missing
  // half is refused rather than trimmed or read in part. The last rows are well formed but collide
  // with another area at its default. The default buffers run from 0x90000 to 0x97FFF, so
  // 97FF:000F is their last byte, and a block starting at 8FFF:0005 reaches 0x90000 with its
  // twelfth byte. Buffers at 0C00:0100 cover 0xC000 to 0xDFFF and with it the status block at
  // 0xD000.
  const RefusedCase cases[] = {
      {"WAVFEED_OUTPUT", "", "use device, pipewire, pulse, alsa, null, or a path ending in .wav"},
      {"WAVFEED_OUTPUT", "speaker",
       "use device, pipewire, pulse, alsa, null, or a path ending in .wav"},
      {"WAVFEED_OUTPUT", "Device",
       "use device, pipewire, pulse, alsa, null, or a path ending in .wav"},
      {"WAVFEED_OUTPUT", "song.wave",
       "use device, pipewire, pulse, alsa, null, or a path ending in .wav"},
      {"WAVFEED_OUTPUT", "wav",
       "use device, pipewire, pulse, alsa, null, or a path ending in .wav"},
      {"WAVFEED_DEVICE", "",
       "use the name of a PipeWire node, a PulseAudio sink, or an ALSA device"},
      {"WAVFEED_PACE", "", "use realtime or lockstep"},
      {"WAVFEED_PACE", "fast", "use realtime or lockstep"},
      {"WAVFEED_BUFFERS", "", "use SSSS:PPPP"},
      {"WAVFEED_BUFFERS", "9000", "use SSSS:PPPP"},
      {"WAVFEED_BUFFERS", "9000:", "use SSSS:PPPP"},
      {"WAVFEED_BUFFERS", ":0400", "use SSSS:PPPP"},
      {"WAVFEED_BUFFERS", "9000:04000", "use SSSS:PPPP"},
      {"WAVFEED_BUFFERS", "9000-0400", "use SSSS:PPPP"},
      {"WAVFEED_BUFFERS", "9000:04g0", "use SSSS:PPPP"},
      {"WAVFEED_BUFFERS", " 9000:0400", "use SSSS:PPPP"},
      {"WAVFEED_BUFFERS", "D000:2000", "would not lie wholly inside the address space"},
      {"WAVFEED_BUFFERS", "FFFF:FFFF", "would not lie wholly inside the address space"},
      {"WAVFEED_BUFFERS", "FFFF:0001", "would not lie wholly inside the address space"},
      {"WAVFEED_STATUS", "", "use SSSS:OOOO"},
      {"WAVFEED_STATUS", "0D00", "use SSSS:OOOO"},
      {"WAVFEED_STATUS", "0D00:10000", "use SSSS:OOOO"},
      {"WAVFEED_FIRST", "", "use a decimal number from 0 to 255"},
      {"WAVFEED_FIRST", "256", "use a decimal number from 0 to 255"},
      {"WAVFEED_FIRST", "-1", "use a decimal number from 0 to 255"},
      {"WAVFEED_FIRST", "+1", "use a decimal number from 0 to 255"},
      {"WAVFEED_FIRST", "0x10", "use a decimal number from 0 to 255"},
      {"WAVFEED_FIRST", "1000", "use a decimal number from 0 to 255"},
      {"WAVFEED_DRIVER", "", "use none"},
      {"WAVFEED_DRIVER", "None", "use none"},
      {"WAVFEED_REPORT", "", "use the path"},
      // The status block, the buffers and the program's memory lie apart.
      {"WAVFEED_STATUS", "9000:0000", "the status block would lie inside the driver's buffers"},
      {"WAVFEED_STATUS", "97FF:000F", "the status block would lie inside the driver's buffers"},
      {"WAVFEED_STATUS", "8FFF:0005", "the status block would lie inside the driver's buffers"},
      {"WAVFEED_STATUS", "2000:0010", "the status block would lie inside the program's own memory"},
      {"WAVFEED_BUFFERS", "0C00:0100", "the buffers would cover the driver's status block"},
      {"WAVFEED_BUFFERS", "1F00:0100", "the buffers would cover the program's own memory"},
  };
  for (const RefusedCase& refused : cases) {
    SCOPED_TRACE(std::string(refused.variable) + "=" + refused.value);
    const auto parsed = Parse({{refused.variable, refused.value}});
    ASSERT_TRUE(std::holds_alternative<Failure>(parsed));
    const std::string& message = std::get<Failure>(parsed).sentence;
    // The prefix blames the variable that was set, also when it collides with a default, so the
    // same overlap is told from either side.
    EXPECT_TRUE(
        message.starts_with(std::string(refused.variable) + " is \"" + refused.value + "\": "))
        << message;
    EXPECT_NE(message.find(refused.acceptedForm), std::string::npos) << message;
    // The option forms must give this same line, naming the variable even though the value was
    // typed as an option.
    ExpectOptionsReadAsTheVariable(refused.variable, refused.value, parsed);
  }
}

TEST(DriverSettingsTest, ARefusalIsOneLineWhateverTheValueHolds) {
  // The newline would split the message and the escape byte would reach a terminal raw; each is
  // shown as a backslash, x and two upper-case digits.
  const auto parsed = Parse({{"WAVFEED_PACE", "real\ntime\x1b[2J"}});
  ASSERT_TRUE(std::holds_alternative<Failure>(parsed));
  EXPECT_EQ(std::get<Failure>(parsed).sentence,
            "WAVFEED_PACE is \"real\\x0Atime\\x1B[2J\": use realtime or lockstep");
}

struct CaptureAndReport {
  const char* label;
  std::string capture;
  std::string report;
};

// The report, written at unload, would replace the captured sound: refused, whatever name leads
// the report to the capture, and with nothing made or changed.
TEST(DriverSettingsTest, AReportThatNamesTheCaptureIsRefused) {
  wavfeed::testing::TempDir dir;
  tools::WriteFileBytes(dir / "take.wav", "an earlier take");
  std::filesystem::create_symlink(dir / "take.wav", dir / "take.json");
  std::filesystem::create_hard_link(dir / "take.wav", dir / "hard.json");
  // The target is relative and does not exist, so a comparison of existing files alone could not
  // tell that this report leads to the capture.
  std::filesystem::create_symlink("later.wav", dir / "later.json");
  const CaptureAndReport cases[] = {
      {"the same name", dir / "take.wav", dir / "take.wav"},
      {"a link", dir / "take.wav", dir / "take.json"},
      {"a hard link", dir / "take.wav", dir / "hard.json"},
      {"a link to a capture not made yet", dir / "later.wav", dir / "later.json"},
  };
  for (const CaptureAndReport& paths : cases) {
    SCOPED_TRACE(paths.label);
    const auto parsed =
        Parse({{"WAVFEED_OUTPUT", paths.capture}, {"WAVFEED_REPORT", paths.report}});
    ASSERT_TRUE(std::holds_alternative<Failure>(parsed));
    // The sentence ends with the capture's path as given, whichever link the report was named by.
    EXPECT_EQ(std::get<Failure>(parsed).sentence,
              "WAVFEED_REPORT names the capture: the report would write over " + paths.capture);
  }
  // Comparing the paths must not create the capture they lead to.
  EXPECT_FALSE(std::filesystem::exists(dir / "later.wav"));
  // take.json leads to take.wav, a different file from this capture, so a report through a link is
  // accepted when the link leads elsewhere.
  EXPECT_TRUE(std::holds_alternative<DriverSettings>(
      Parse({{"WAVFEED_OUTPUT", dir / "later.wav"}, {"WAVFEED_REPORT", dir / "take.json"}})));
  EXPECT_TRUE(std::holds_alternative<DriverSettings>(
      Parse({{"WAVFEED_OUTPUT", "null"}, {"WAVFEED_REPORT", dir / "take.wav"}})))
      << "without a capture the report may go anywhere";
}

TEST(DriverSettingsTest, ReadsTheProcessEnvironment) {
  // The final 1 replaces a value that is already set, so the result does not depend on the shell
  // that started the test.
  setenv("WAVFEED_FIRST", "9", 1);
  auto read = ReadDriverSettingsFromEnvironment();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<DriverSettings>>(read));
  EXPECT_EQ(std::get<std::unique_ptr<DriverSettings>>(read)->firstBufferNumber, 9);

  setenv("WAVFEED_FIRST", "nine", 1);
  // The second call must see the new value, so settings cannot be remembered from the first read.
  read = ReadDriverSettingsFromEnvironment();
  ASSERT_TRUE(std::holds_alternative<Failure>(read));
  EXPECT_TRUE(std::get<Failure>(read).sentence.starts_with("WAVFEED_FIRST"));
  // Left in place, the bad value would turn later reads of the environment in this process into
  // refusals.
  unsetenv("WAVFEED_FIRST");
}

// The defaults --help shows are the ones the driver uses: each, written out as a value, gives the
// settings an empty environment gives.
TEST(DriverSettingsTest, EveryDefaultTheTableShowsIsTheDefaultTheDriverUses) {
  for (const SettingEntry& entry : SettingTable()) {
    // A setting without a default to show has no text that could be parsed back.
    if (entry.defaultValue == nullptr) {
      continue;
    }
    const auto parsed = Parse({{entry.variable, entry.defaultValue}});
    ASSERT_TRUE(std::holds_alternative<DriverSettings>(parsed)) << entry.variable;
    EXPECT_EQ(std::get<DriverSettings>(parsed), DefaultDriverSettings()) << entry.variable;
  }
}

// Each entry begins with its option, its letter first where it has one, and names its variable.
TEST(DriverSettingsTest, HelpListsEverySettingOnceWithinEightyColumns) {
  const std::string help = SettingsHelp();
  for (const SettingEntry& entry : SettingTable()) {
    // The space before and the colon after keep a mention elsewhere in the text, or a longer name
    // that contains this one, from counting. Both searches give the same position when the entry
    // is not repeated.
    const std::string variable = std::string(" ") + entry.variable + ": ";
    EXPECT_EQ(help.find(variable), help.rfind(variable)) << entry.variable;
    // Both shapes put the long option in the same column: two spaces, the letter with its dash, a
    // comma and a space take six characters, as many as the six spaces of an entry without a
    // letter.
    const std::string option =
        (entry.option.letter != '\0' ? std::string("\n  -") + entry.option.letter + ", --"
                                     : std::string("\n      --")) +
        entry.option.spelling + " ";
    // The newline put before the help lets the first line match like the others, as the pattern
    // begins with one.
    EXPECT_NE(("\n" + help).find(option), std::string::npos) << option;
    // Both searches run on the text with the added newline, so their positions can be compared
    // directly.
    EXPECT_LT(("\n" + help).find(option), ("\n" + help).find(variable)) << entry.variable;
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // getline drops the newline, so a line of exactly 80 characters still passes; size counts
    // bytes.
    EXPECT_LE(line.size(), 80U) << line;
  }
}

}  // namespace
}  // namespace wavfeed::host::audio
