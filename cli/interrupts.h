// Ctrl+C, SIGTERM and SIGHUP in the vorn tool, through the process's one
// signal thread (core/interrupts.h). Call one of the two before any other
// thread starts, so that every thread inherits the blocked signals.
#pragma once

#include <atomic>

namespace tovrin::cli {

// For create and export, which write a file. The first signal raises the flag
// returned here, which the write loop checks between blocks: the command
// removes its temporary file and ends with interruptstatus(). A second signal,
// or a command still running two seconds after the first (a read or write that
// does not return), ends the process at once from the signal thread, which
// removes the partial file (removepartials) and says "vorn <command>:
// interrupted; nothing was written".
const std::atomic<bool>* catchinterrupts(const char* command);

// 128 + the signal taken (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP); 0
// before one came.
int interruptstatus();

// For play and test-speakers, which make sound. The first signal runs stop
// on a thread of its own (closing an output waits for the sound server, which
// may not answer); when the command has not ended through stopended() within
// two seconds, or the stop has not returned by then, the process ends at once
// with status 0. A broken pipe on standard output fails the writes instead of
// ending the process.
void stoponinterrupts(void (*stop)());

// The command is done: waits (up to two seconds) for a stop still being
// carried out, so that it finishes its lines.
void stopended();

}  // namespace tovrin::cli
