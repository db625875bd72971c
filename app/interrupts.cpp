#include "app/interrupts.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "audio/backend.h"
#include "core/files.h"
#include "core/interrupts.h"
#include "core/platform.h"
#include "core/ui.h"

namespace tovrin {

void endoninterrupts()
{
    // The partial file first: a console that nobody reads must not keep it.
    oninterrupts(
        [](int signal, int) {
            removepartials();
            console("Quitting. Current pid: " + std::to_string(platform::processid()));
            std::fflush(nullptr);
            std::_Exit(128 + signal);
        },
        false);
}

void endonexit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Exit handlers and the destructors of static objects run in the
        // reverse order of their making: this one runs before those of every
        // object made before it. startup() has made the playback state and
        // the rest; both back ends are made here, whichever this run uses.
        primarybackend();
        alternativebackend();
        // No flush: console() writes each line out itself, and a worker that
        // waits in a write to a full pipe holds the stream's lock.
        std::atexit([] {
            removepartials();
            std::_Exit(1);
        });
    });
}

}  // namespace tovrin
