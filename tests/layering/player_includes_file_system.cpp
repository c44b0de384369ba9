// A file of the Player that includes the host's file system: the Player opens and reads files
// only through the run-time layer's sample files.
#include "host/files/posix_file_system.h"
