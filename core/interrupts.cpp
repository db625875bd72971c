/*
 * Reads signals from the platform layer on one detached thread and passes each to the caller's
 * function with a running count, until a read gives 0.
 */
#include "core/interrupts.h"

#include <mutex>
#include <string>
#include <thread>

#include "core/platform.h"
#include "core/ui.h"

namespace tovrin {
namespace {

void install(std::function<void(int, int)> act, bool onlythere)
{
    std::string why;
    const int fd = platform::interruptpipe(onlythere, why);
    if (fd < 0) {
        console("Cannot watch for interrupts: " + why);
        return;
    }
    std::thread([fd, act = std::move(act)] {
        platform::takeinterrupts();
        for (int count = 1;; ++count) {
            const int signal = platform::nextinterrupt(fd);
            if (signal == 0) return;
            act(signal, count);
        }
    }).detach();
}

}  // namespace

void oninterrupts(std::function<void(int, int)> act, bool onlythere)
{
    static std::once_flag once;
    // An install that failed returns normally, so it uses up the flag too: later calls do not try
    // again.
    std::call_once(once, [&] { install(std::move(act), onlythere); });
}

}  // namespace tovrin
