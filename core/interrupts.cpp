#include "core/interrupts.h"

#include <mutex>
#include <string>

#include "core/platform.h"
#include "core/ui.h"

namespace tovrin {

void oninterrupts(std::function<void(int, int)> act, bool onlythere)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        // wake runs on the one signal thread, one signal at a time.
        const std::string why = platform::watchinterrupts(
            [act = std::move(act), count = 0](int signal) mutable { act(signal, ++count); }, onlythere);
        if (!why.empty()) console("Cannot watch for interrupts: " + why);
    });
}

}  // namespace tovrin
