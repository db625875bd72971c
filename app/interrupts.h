// Ctrl+C in the window's terminal, SIGTERM (kill, a session's end) and SIGHUP
// (the terminal closed) end the window as its close button does.
#pragma once

namespace tovrin {

// Installs handlers for SIGINT, SIGTERM and SIGHUP and starts the one thread
// that acts on them: it writes "Quitting. Current pid: <pid>", removes the
// partial file of a creation cut short (removepartials) and ends the process at
// once with status 128 + the signal. The handlers only wake that thread; a
// program started from here (the browser, the restart's new run) gets the
// default actions back with its new image. A signal ignored when the window
// started stays ignored. Call before the window runs; later calls do nothing.
void endoninterrupts();

}  // namespace tovrin
