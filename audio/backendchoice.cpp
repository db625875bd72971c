// The back end of this process, and where its sound goes.
#include "audio/backend.h"

namespace tovrin {
namespace {
std::atomic<BackendKind> active{BackendKind::primary};
}

BackendKind activebackend() { return active.load(); }
void setactivebackend(BackendKind kind) { active.store(kind); }
const char* backendname(BackendKind kind) { return kind == BackendKind::primary ? "PortAudio" : "PulseAudio"; }

std::atomic<int> devicechoice{-1};

std::optional<int> primarytarget()
{
    const int chosen = devicechoice.load();
    if (chosen >= 0) return chosen;
    return primarybackend().device();
}

std::optional<SinkInfo> alternativetarget()
{
    const int chosen = devicechoice.load();
    if (chosen >= 0) {
        std::vector<SinkInfo> sinks = alternativebackend().sinks();
        if (chosen < static_cast<int>(sinks.size())) return std::move(sinks[static_cast<std::size_t>(chosen)]);
    }
    return alternativebackend().defaultsink();
}

}  // namespace tovrin
