/*
 * Builds the text of the device list by asking each output table row that has a listDevices
 * function and laying out its answer in columns. A system that fails gives one line and does not
 * keep the others from being listed.
 */
#include "host/audio/outputs/device_listing.h"

#include <algorithm>
#include <variant>

#include "host/audio/outputs/output_table.h"
#include "host/text/printable_text.h"

namespace wavfeed::host::audio {
namespace {

std::string SystemLines(const char* system, const DeviceList& listed) {
  if (const auto* failure = std::get_if<Failure>(&listed)) {
    return std::string(system) + ": no answer (" + text::PrintableText(failure->sentence) + ")\n";
  }
  const auto& devices = std::get<std::vector<ListedDevice>>(listed);
  std::string lines = std::string(system) + ":\n";
  std::vector<std::string> names;
  // The width is taken from the printable names, since those are what is printed.
  std::size_t nameColumns = 0;
  for (const ListedDevice& device : devices) {
    names.push_back(text::PrintableText(device.name));
    nameColumns = std::max(nameColumns, names.back().size());
  }
  for (std::size_t i = 0; i < devices.size(); ++i) {
    std::string line = "  " + names[i];
    const std::string description = text::PrintableText(devices[i].description);
    const std::string mark = devices[i].isDefault ? "(default)" : "";
    for (const std::string& part : {description, mark}) {
      if (!part.empty()) {
        // With names "hw" and "default" the width is 7: "  hw" is padded to 9 and its description
        // follows two blanks on. The max keeps a line already longer from being cut before the
        // mark.
        line.resize(std::max(line.size(), 2 + nameColumns), ' ');
        line += "  " + part;
      }
    }
    lines += line + "\n";
  }
  return lines;
}

}  // namespace

std::string DeviceListing() {
  std::string listing;
  // Each sound system's row of the output table, in the order the device output tries them.
  for (const OutputEntry& entry : OutputTable()) {
    const SoundSystemWay& system = entry.soundSystem;
    if (system.listDevices != nullptr) {
      listing += SystemLines(system.systemName, system.listDevices());
    }
  }
  return listing;
}

}  // namespace wavfeed::host::audio
