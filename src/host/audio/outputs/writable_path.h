#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace wavfeed::host::audio {

// Where a path the driver writes to (the capture, the report) leads, asked before anything is
// written there. Nothing here creates, opens or changes a file.

// The file a write to path would reach: absolute, every link followed, the last one too where it
// leads to no file yet, and without . or .. parts.
std::filesystem::path ResolvedPath(const std::string& path);

// Whether writes to the two paths would land in one file, whatever names it: by device and inode
// when both name a file, by the resolved path when either names none yet (a link to a file not
// made yet included).
bool NameOneFile(const std::string& first, const std::string& second);

// Why a write to path would fail before its first byte, in the system's words: its folder is
// missing ("No such file or directory"), read-only ("Permission denied", "Read-only file
// system") or not a folder ("Not a directory"), the path names a folder ("Is a directory"), or
// the file itself may not be written. nullopt when the write can be made, by this process's own
// rights.
std::optional<std::string> WhyUnwritable(const std::string& path);

}  // namespace wavfeed::host::audio
