/*
 * Connects to a PipeWire server and takes one snapshot of its nodes and default sink.
 * ReachPipeWire first rules out an absent server, then connects and has ReadRegistry run the
 * core's loop. During those round trips the callbacks of RegistryReader fill its registry, on the
 * thread that waits. The proxies and listeners are gone before the snapshot is returned, so later
 * changes on the server do not reach it.
 */
#include "host/audio/outputs/pipewire_registry.h"

#include <pipewire/extensions/metadata.h>
#include <spa/utils/json.h>

#include <algorithm>
#include <cstring>

// libpipewire 0.3's methods are macros that expand to statement expressions, a GNU extension
// that clang's -Wpedantic warns of at each use; 1.x makes them functions.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

namespace wavfeed::host::audio {
namespace {

constexpr const char* DEFAULT_METADATA = "default";
constexpr const char* DEFAULT_SINK_KEY = "default.audio.sink";
// Room for a node's name in the metadata's value; longer names are not PipeWire's.
constexpr int MOST_NAME_BYTES = 1024;

// A missing dictionary or key gives an empty string, so a node lacking a property is still listed.
std::string Property(const spa_dict* properties, const char* key) {
  const char* value = properties != nullptr ? spa_dict_lookup(properties, key) : nullptr;
  return value != nullptr ? value : "";
}

// The registry's listener, and the "default" metadata bound to hear its properties.
struct RegistryReader {
  PipeWireRegistry read;
  pw_registry* registry = nullptr;
  spa_hook registryListener{};
  pw_metadata* metadata = nullptr;
  spa_hook metadataListener{};

  // Called for each global the server announces. Nodes are copied at once, as the strings in
  // properties belong to libpipewire. Of the metadata objects, only the first named "default" is
  // bound; the check for nullptr keeps a second from taking over its proxy and hook.
  static void NoteGlobal(void* reader, uint32_t id, uint32_t, const char* type, uint32_t,
                         const spa_dict* properties) {
    auto* noted = static_cast<RegistryReader*>(reader);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
      noted->read.nodes.push_back({Property(properties, PW_KEY_NODE_NAME),
                                   Property(properties, PW_KEY_OBJECT_SERIAL),
                                   Property(properties, PW_KEY_NODE_DESCRIPTION),
                                   Property(properties, PW_KEY_MEDIA_CLASS)});
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && noted->metadata == nullptr &&
               Property(properties, PW_KEY_METADATA_NAME) == DEFAULT_METADATA) {
      // Set before the bind, so a failed bind loses only the default sink's name, not the
      // knowledge that a session manager is there.
      noted->read.hasSessionManager = true;
      noted->metadata = static_cast<pw_metadata*>(pw_registry_bind(
          noted->registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
      if (noted->metadata != nullptr) {
        // Static because the listener keeps a pointer to the events rather than a copy.
        static const pw_metadata_events events = [] {
          pw_metadata_events made{};
          made.version = PW_VERSION_METADATA_EVENTS;
          made.property = &RegistryReader::NoteProperty;
          return made;
        }();
        pw_metadata_add_listener(noted->metadata, &noted->metadataListener, &events, noted);
      }
    }
  }

  // Hears each property of the bound metadata, of which only the default sink set on the core
  // itself counts. A later value replaces an earlier one, and a null value, a property removed,
  // empties the name.
  static int NoteProperty(void* reader, uint32_t subject, const char* key, const char*,
                          const char* value) {
    auto* noted = static_cast<RegistryReader*>(reader);
    if (subject == PW_ID_CORE && key != nullptr && std::strcmp(key, DEFAULT_SINK_KEY) == 0) {
      noted->read.defaultSinkName = value != nullptr ? NameInMetadataValue(value) : "";
    }
    return 0;
  }
};

}  // namespace

// The first match in the order announced wins. The pointer is into nodes, so it holds only while
// this registry lives and nodes is unchanged.
const PipeWireNode* PipeWireRegistry::Find(const std::string& name) const {
  const auto found = std::find_if(nodes.begin(), nodes.end(), [&](const PipeWireNode& node) {
    return node.name == name || node.serial == name;
  });
  return found != nodes.end() ? &*found : nullptr;
}

// Walks the object as key, value, key, value. In {"id":5,"name":"x"} the key id does not match, 5
// is skipped, then name matches and x is returned. Text that is no object, or a name that does not
// fit the buffer, gives an empty string. value must not be null.
std::string NameInMetadataValue(const char* value) {
  spa_json outer;
  spa_json object;
  spa_json_init(&outer, value, std::strlen(value));
  if (spa_json_enter_object(&outer, &object) <= 0) {
    return "";
  }
  char key[64];
  while (spa_json_get_string(&object, key, sizeof key) > 0) {
    if (std::strcmp(key, "name") == 0) {
      char name[MOST_NAME_BYTES];
      return spa_json_get_string(&object, name, sizeof name) > 0 ? name : "";
    }
    // The value has to be stepped over, or the next turn would read it as a key.
    const char* skipped;
    if (spa_json_next(&object, &skipped) <= 0) {
      break;
    }
  }
  return "";
}

// Two round trips: the first lists the globals, the second hears the metadata bound on the way.
std::optional<PipeWireRegistry> ReadRegistry(PipeWireCore& core,
                                             PipeWireCore::Clock::time_point deadline) {
  // The listeners hold pointers to this local, so they must be removed before it goes out of
  // scope.
  RegistryReader reader;
  reader.registry = pw_core_get_registry(core.Core(), PW_VERSION_REGISTRY, 0);
  if (reader.registry == nullptr) {
    return std::nullopt;
  }
  static const pw_registry_events events = [] {
    pw_registry_events made{};
    made.version = PW_VERSION_REGISTRY_EVENTS;
    made.global = &RegistryReader::NoteGlobal;
    return made;
  }();
  pw_registry_add_listener(reader.registry, &reader.registryListener, &events, &reader);
  // The bind is sent while the first trip runs, so its properties are sure to have come only once
  // a second sync is answered. Both trips share one deadline, so the whole wait stays within it.
  const bool answered = core.RoundTrip(deadline) && core.RoundTrip(deadline);
  if (reader.metadata != nullptr) {
    spa_hook_remove(&reader.metadataListener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(reader.metadata));
  }
  spa_hook_remove(&reader.registryListener);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(reader.registry));
  if (!answered) {
    return std::nullopt;
  }
  return std::move(reader.read);
}

std::variant<ReachedPipeWire, PipeWireRefusal> ReachPipeWire(std::chrono::seconds limit,
                                                             bool yieldsToNamedPulseServer) {
  if (std::optional<PipeWireRefusal> absence = PipeWireAbsence(yieldsToNamedPulseServer)) {
    return *std::move(absence);
  }
  // The path can be dereferenced unchecked: PipeWireAbsence has just returned nullopt, which it
  // does only when a socket is named.
  auto connected = PipeWireCore::Connect(*PipeWireSocketPath());
  if (auto* refusal = std::get_if<PipeWireRefusal>(&connected)) {
    return *refusal;
  }
  auto core = std::get<std::unique_ptr<PipeWireCore>>(std::move(connected));
  std::optional<PipeWireRegistry> registry =
      ReadRegistry(*core, PipeWireCore::Clock::now() + limit);
  if (!registry) {
    // A lost server gives its own reason; otherwise the time ran out, told for a limit of 3 as
    // "within 3 s".
    return PipeWireRefusal{core->LostReason().value_or("the server did not answer within " +
                                                       std::to_string(limit.count()) + " s"),
                           false};
  }
  return ReachedPipeWire{std::move(core), *std::move(registry)};
}

}  // namespace wavfeed::host::audio
