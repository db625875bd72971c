// Ctrl+C and SIGTERM while create or export writes a file.
#pragma once

#include <atomic>

namespace tovrin::cli {

// Blocks SIGINT and SIGTERM and starts the one thread that takes them; call
// before any other thread starts, so that every thread inherits the mask. The
// first signal raises the flag returned here, which the write loop checks
// between blocks: the command removes its temporary file and ends with
// interruptstatus(). A second signal, or a command still running two seconds
// after the first (a read or write that does not return), ends the process
// at once from the signal thread, which removes the partial file
// (removepartials) and says "vorn <command>: interrupted; nothing was written".
const std::atomic<bool>* catchinterrupts(const char* command);

// 128 + the signal taken (130 for SIGINT, 143 for SIGTERM); 0 before one came.
int interruptstatus();

}  // namespace tovrin::cli
