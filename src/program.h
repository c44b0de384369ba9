#pragma once

namespace wavfeed::host {
class FileSystem;
}

namespace wavfeed {

// Runs the program once on this process's terminal: reads the driver's settings, builds the
// machine (address space, interrupt vectors, tick clock, the resident driver on vector 0x64),
// opens the console, plays, and releases everything on whichever way the run ends. Returns the
// exit status; an end by a break request ends the process by its signal instead of returning.
// The sample file is reached through fileSystem, the seam where tests inject faults.
int RunProgram(int argc, char** argv, host::FileSystem& fileSystem);

}  // namespace wavfeed
