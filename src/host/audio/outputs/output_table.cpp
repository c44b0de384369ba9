/*
 * Decides what a run plays through, from one constant table with a row for each choice. A row is
 * found by value or by name, its texts make the help and error sentences, and its function
 * pointers do the work. For sound systems, ReachSoundSystem tries rows in table order and leaves
 * the first that answers in LoadedOutput; for a capture, CheckCapture leaves the locked file
 * there. OpenOutput runs after these, uses what they left, and adds a clock where real pace is
 * asked of an output without a sound system.
 */
#include "host/audio/outputs/output_table.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "host/audio/outputs/clock_paced_output.h"
#include "host/audio/outputs/failed_output.h"
#include "host/audio/outputs/null_output.h"
#include "host/audio/outputs/pipewire_presence.h"
#include "host/audio/outputs/sound_system_loader.h"
#include "host/audio/outputs/wav_capture_output.h"
#include "host/audio/outputs/writable_path.h"
#include "host/text/printable_text.h"

namespace wavfeed::host::audio {
namespace {

// Each sound system's module, in the program's module folder (sound_system_loader.h): the
// system's code and the library it links are loaded when its row is reached or listed.
constexpr char PIPEWIRE_MODULE[] = "pipewire.so";
constexpr char PULSE_MODULE[] = "pulse.so";
constexpr char ALSA_MODULE[] = "alsa.so";

// A PipeWire that is not there is told before its module is loaded, so that a machine without
// it (or a run that PULSE_SERVER sends elsewhere) never maps libpipewire.
SoundSystemReach ReachPipeWireIfThere(const std::string& nodeName, bool amongOthers) {
  if (const std::optional<PipeWireRefusal> absence = PipeWireAbsence(amongOthers)) {
    // noServer becomes the reach's absent flag, by which ReachSoundSystem keeps this failure out
    // of the fallback notice.
    return {Failure::LoadFailed(absence->why), absence->noServer};
  }
  return ReachThroughModule<PIPEWIRE_MODULE>(nodeName, amongOthers);
}

// Follows loaded.soundSystem without a test, so ReachSoundSystem must have succeeded for this row
// first.
std::unique_ptr<AudioOutput> OpenThroughSoundSystem(LoadedOutput& loaded, const OutputSettings&,
                                                    const OutputRequest& request) {
  return loaded.soundSystem->OpenOutput(request.stream);
}

std::unique_ptr<AudioOutput> OpenNullOutput(LoadedOutput&, const OutputSettings&,
                                            const OutputRequest&) {
  return std::make_unique<NullOutput>();
}

// The capture must be writable, and no other run may hold it, before anything plays.
std::optional<Failure> CheckCapture(const OutputSettings& settings, LoadedOutput& loaded) {
  const auto failed = [&](const std::string& why) {
    return Failure::LoadFailed("capture to " + text::PrintableText(settings.capturePath) +
                               " failed: " + why);
  };
  if (const std::optional<std::string> why = WhyUnwritable(settings.capturePath)) {
    return failed(*why);
  }
  auto taken = HeldCapture::Take(settings.capturePath);
  if (const auto* refused = std::get_if<Failure>(&taken)) {
    return failed(refused->sentence);
  }
  // Kept in loaded so that the lock lasts from this check until OpenCapture takes the file over.
  loaded.heldCapture = std::get<HeldCapture>(std::move(taken));
  return std::nullopt;
}

// A capture at the real pace is written as it plays, for whoever reads it meanwhile.
std::unique_ptr<AudioOutput> OpenCapture(LoadedOutput& loaded, const OutputSettings& settings,
                                         const OutputRequest& request) {
  const auto writes =
      request.realtime ? WavCaptureOutput::Writes::EACH_BUFFER : WavCaptureOutput::Writes::GATHERED;
  auto opened = WavCaptureOutput::Open(settings.capturePath, request.stream.rateHz,
                                       std::move(loaded.heldCapture), writes);
  if (auto* capture = std::get_if<std::unique_ptr<WavCaptureOutput>>(&opened)) {
    return std::move(*capture);
  }
  // An open function has no failure to return, so the reason travels in an output whose first Play
  // gives it.
  return std::make_unique<FailedOutput>(std::get<Failure>(std::move(opened)));
}

constexpr OutputReads READS_DEVICE = {.deviceName = true};

// Every output, the sound systems in the order device tries them. Every row names each field
// whose default is a struct, so that the compiler can tell one left out by mistake.
constexpr OutputEntry TABLE[] = {
    {.name = "device",
     .acceptedAs = "device",
     .reads = READS_DEVICE,
     .soundSystem = {},
     .triesEverySoundSystem = true,
     .open = OpenThroughSoundSystem},
    {.name = "pipewire",
     .help = "pipewire",
     .acceptedAs = "pipewire",
     .reads = READS_DEVICE,
     .soundSystem = {.reach = ReachPipeWireIfThere,
                     .whatItIs = "PipeWire",
                     .deviceNoun = "PipeWire node",
                     .reasonName = "PipeWire",
                     .noticeName = "the PipeWire output",
                     .systemName = "PipeWire",
                     .listDevices = ListThroughModule<PIPEWIRE_MODULE>},
     .open = OpenThroughSoundSystem},
    {.name = "pulse",
     .help = "pulse",
     .acceptedAs = "pulse",
     .reads = READS_DEVICE,
     .soundSystem = {.reach = ReachThroughModule<PULSE_MODULE>,
                     .whatItIs = "a PulseAudio server",
                     .deviceNoun = "PulseAudio sink",
                     .reasonName = "PulseAudio",
                     .noticeName = "the PulseAudio output",
                     .systemName = "PulseAudio",
                     .listDevices = ListThroughModule<PULSE_MODULE>},
     .open = OpenThroughSoundSystem},
    {.name = "alsa",
     .help = "alsa",
     .acceptedAs = "alsa",
     .reads = READS_DEVICE,
     .soundSystem = {.reach = ReachThroughModule<ALSA_MODULE>,
                     .whatItIs = "ALSA",
                     .deviceNoun = "ALSA device",
                     .reasonName = "the ALSA device",
                     .noticeName = "the ALSA device",
                     .defaultDevice = "default",
                     .systemName = "ALSA",
                     .listDevices = ListThroughModule<ALSA_MODULE>},
     .open = OpenThroughSoundSystem},
    {.name = "null",
     .help = "null",
     .acceptedAs = "null",
     .reads = {},
     .soundSystem = {},
     .open = OpenNullOutput},
    {.name = "capture",
     .help = "a path ending in .wav to capture to",
     .acceptedAs = "a path ending in .wav",
     .setByPath = true,
     .reads = {.capturePath = true},
     .soundSystem = {},
     .check = CheckCapture,
     .open = OpenCapture},
};

// A row counts as a sound system by its reach function alone; the device row has none, as it only
// stands for the others.
bool IsSoundSystem(const OutputEntry& entry) { return entry.soundSystem.reach != nullptr; }

// For "device" this gives pipewire, pulse and alsa in that order, for "alsa" that row alone, for
// "null" or "capture" nothing. Rows are compared by address, so output must be a row of TABLE
// itself, not a copy.
std::vector<const OutputEntry*> SoundSystemsTriedBy(const OutputEntry& output) {
  std::vector<const OutputEntry*> tried;
  for (const OutputEntry& entry : TABLE) {
    if (IsSoundSystem(entry) && (output.triesEverySoundSystem || &entry == &output)) {
      tried.push_back(&entry);
    }
  }
  return tried;
}

// "a, b, c, or d"; "a or b".
std::string ListWithOr(const std::vector<std::string>& items) {
  std::string list;
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (index > 0) {
      // Two items are parted by a blank alone, three or more by commas, the last one included; a
      // single item comes out bare.
      list += items.size() > 2 ? ", " : " ";
    }
    if (index > 0 && index + 1 == items.size()) {
      list += "or ";
    }
    list += items[index];
  }
  return list;
}

std::string WithArticle(const std::string& noun) {
  // Goes by the first letter, not the sound: "an ALSA device", "a PulseAudio sink". A new noun
  // must read well under that rule.
  const bool vowel =
      !noun.empty() && std::string_view("AEIOUaeiou").find(noun[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + noun;
}

std::vector<std::string> DeviceNouns() {
  std::vector<std::string> nouns;
  for (const OutputEntry& entry : TABLE) {
    if (IsSoundSystem(entry) && entry.reads.deviceName) {
      nouns.emplace_back(entry.soundSystem.deviceNoun);
    }
  }
  return nouns;
}

// A capture is named by its suffix in any letter case: OUT.WAV too.
bool NamesCapture(const std::string& value) {
  constexpr std::string_view SUFFIX = ".wav";
  if (value.size() < SUFFIX.size()) {
    return false;
  }
  const std::string_view suffix = std::string_view(value).substr(value.size() - SUFFIX.size());
  return std::equal(suffix.begin(), suffix.end(), SUFFIX.begin(), [](char a, char b) {
    // Only the value's letter is lowered, so SUFFIX must stay in lower case. The cast is needed
    // because tolower is undefined for a negative char, which a byte of a UTF-8 path can be.
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

// One system as a message names it, with its device when it names one.
std::string MessageName(const OutputEntry& entry, const char* name, const std::string& deviceName) {
  const SoundSystemWay& way = entry.soundSystem;
  // Of the table's rows only alsa has a default device, so only its messages carry one: "the ALSA
  // device default" when none is named, "the ALSA device hw:1" when hw:1 is.
  if (way.defaultDevice == nullptr) {
    return name;
  }
  return std::string(name) + " " +
         (deviceName.empty() ? std::string(way.defaultDevice) : deviceName);
}

}  // namespace

std::span<const OutputEntry> OutputTable() { return TABLE; }

// Taken by position, so the device row must stay first in TABLE.
const OutputEntry& DefaultOutput() { return TABLE[0]; }

// Looks at the row's name alone, so "capture" finds the capture row here, while OutputSelectedBy
// finds that row by a path ending in .wav and gives nullptr for "capture".
const OutputEntry* OutputNamed(std::string_view name) {
  const auto* found = std::find_if(std::begin(TABLE), std::end(TABLE),
                                   [name](const OutputEntry& entry) { return entry.name == name; });
  return found != std::end(TABLE) ? found : nullptr;
}

const OutputEntry* OutputSelectedBy(const std::string& value) {
  for (const OutputEntry& entry : TABLE) {
    if (entry.setByPath ? NamesCapture(value) : value == entry.name) {
      return &entry;
    }
  }
  return nullptr;
}

std::string OutputsHelp() {
  std::vector<std::string> items;
  for (const OutputEntry& entry : TABLE) {
    if (entry.help != nullptr) {
      items.emplace_back(entry.help);
      continue;
    }
    std::string tried;
    // A row without a help text is described by what it tries: "device (PipeWire, else a
    // PulseAudio server, else ALSA)".
    for (const OutputEntry* system : SoundSystemsTriedBy(entry)) {
      tried += (tried.empty() ? "" : ", else ") + std::string(system->soundSystem.whatItIs);
    }
    items.push_back(std::string(entry.name) + " (" + tried + ")");
  }
  return ListWithOr(items);
}

std::string OutputsAcceptedForm() {
  std::vector<std::string> items;
  for (const OutputEntry& entry : TABLE) {
    items.emplace_back(entry.acceptedAs);
  }
  // Gives "use device, pipewire, pulse, alsa, null, or a path ending in .wav".
  return "use " + ListWithOr(items);
}

std::string DevicesHelp() {
  return "the " + ListWithOr(DeviceNouns()) + " to play on; unset: the sound system's own choice";
}

std::string DevicesAcceptedForm() {
  std::vector<std::string> names;
  for (const std::string& noun : DeviceNouns()) {
    names.push_back(WithArticle(noun));
  }
  return "use the name of " + ListWithOr(names) + ", or leave it unset";
}

std::optional<Failure> ReachSoundSystem(const OutputEntry& output, const std::string& deviceName,
                                        LoadedOutput& loaded) {
  const std::vector<const OutputEntry*> tried = SoundSystemsTriedBy(output);
  // The null and capture rows have no system to reach: that is success, and loaded.soundSystem is
  // left as it was.
  if (tried.empty()) {
    return std::nullopt;
  }
  struct Failed {
    const OutputEntry* entry;
    std::string why;
    bool absent;
  };
  // Failures are gathered in the order tried; they serve either the notice, when a later system
  // answers, or the final error, when none does.
  std::vector<Failed> failed;
  for (const OutputEntry* entry : tried) {
    // The second argument is true only when there are other systems to try, as for "device", and
    // false for a row chosen by itself.
    SoundSystemReach reach = entry->soundSystem.reach(deviceName, tried.size() > 1);
    if (auto* system = std::get_if<std::unique_ptr<SoundSystem>>(&reach.reached)) {
      loaded.soundSystem = std::move(*system);
      loaded.soundSystemEntry = entry;
      // The notice names only the first system that failed without being absent. With PipeWire
      // absent, PulseAudio failing and ALSA reached, it reads "the PulseAudio output cannot be had
      // (WHY): playing through the ALSA device default". Where every earlier system was absent, no
      // notice is set.
      const auto noticed = std::find_if(failed.begin(), failed.end(),
                                        [](const Failed& tried) { return !tried.absent; });
      if (noticed != failed.end()) {
        const OutputEntry& first = *noticed->entry;
        loaded.fallbackNotice = MessageName(first, first.soundSystem.noticeName, deviceName) +
                                " cannot be had (" + noticed->why + "): playing through " +
                                MessageName(*entry, entry->soundSystem.noticeName, deviceName);
      }
      return std::nullopt;
    }
    failed.push_back({entry, std::get<Failure>(std::move(reach.reached)).sentence, reach.absent});
  }
  // Here absent systems are named too, so that the error accounts for each one tried.
  std::string reasons;
  for (const Failed& tried : failed) {
    reasons += (reasons.empty() ? "" : "; ") +
               MessageName(*tried.entry, tried.entry->soundSystem.reasonName, deviceName) + ": " +
               tried.why;
  }
  return Failure::LoadFailed("no sound output can be had (" + reasons + ")");
}

std::unique_ptr<AudioOutput> OpenOutput(const OutputEntry& output, LoadedOutput& loaded,
                                        const OutputSettings& settings,
                                        const OutputRequest& request) {
  std::unique_ptr<AudioOutput> opened = output.open(loaded, settings, request);
  // No sound system in loaded means an output that returns at once, so ReachSoundSystem must have
  // run before this test. A FailedOutput may be wrapped too; its failure still comes at once, as
  // the clock is not waited for after one.
  if (request.realtime && loaded.soundSystem == nullptr) {
    opened = std::make_unique<ClockPacedOutput>(std::move(opened), request.stream.rateHz);
  }
  return opened;
}

}  // namespace wavfeed::host::audio
