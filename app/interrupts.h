// Ctrl+C in the window's terminal, SIGTERM (kill, a session's end) and SIGHUP
// (the terminal closed) end the window as its close button does.
#pragma once

namespace tovrin {

// Takes SIGINT, SIGTERM and SIGHUP through the process's one signal thread
// (core/interrupts.h), which on the first of them writes "Quitting. Current pid: <pid>", removes the
// partial file of a creation cut short (removepartials) and ends the process at
// once with status 128 + the signal. The handlers only wake that thread; a
// program started from here (the browser, the restart's new run) gets the
// default actions back with its new image. A signal ignored when the window
// started stays ignored. Call before the window runs; later calls do nothing.
void endoninterrupts();

// For the window's own program, once the window is built: an exit() from a
// library ends the process at once with status 1, the partial file of a
// creation cut short removed. Qt and Xlib call exit(1) when the connection to
// the X server breaks (the server ended, the session is gone); exit()'s own
// course would run the static objects' destructors while workers, the device
// scan and the audio threads still run, and hang on the locks those threads
// hold (the sound library's, while the scan waits on its helper). The program
// itself must then never end through exit() or a return from main: closing()
// and the signals end it at once already, and the event loop's end must too.
void endonexit();

}  // namespace tovrin
