// SIGINT (Ctrl+C), SIGTERM (kill, a session's end) and SIGHUP (the terminal
// closed, an ssh session dropped): the one way the window and vorn take them.
#pragma once

#include <functional>

namespace tovrin {

// Installs handlers for the three signals and starts the one thread that acts
// on them: each signal taken is handed to `act` on that thread, one at a time,
// with the number of signals taken so far (1 for the first). The handlers only
// wake that thread, so a program started later gets the default actions back
// with its new image, and a signal ignored when the process started (nohup, a
// job started in the background) stays ignored. With onlythere, the calling
// thread blocks the signals and every thread it starts afterwards inherits
// that, so that no other thread's call is interrupted: call it before any
// other thread starts. Only the first call does anything.
void oninterrupts(std::function<void(int signal, int count)> act, bool onlythere);

}  // namespace tovrin
