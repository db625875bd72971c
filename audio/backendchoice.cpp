// The back end of this process, and where its sound goes.
#include "audio/backend.h"

#include <mutex>

namespace tovrin {
namespace {
std::atomic<BackendKind> active{BackendKind::primary};

// The sink Submit chose: its index and its name. Guarded by chosenlock.
std::mutex chosenlock;
int chosenindex = -1;
std::string chosenname;

// The name Submit gave for index, if that is the choice.
std::optional<std::string> namechosen(int index)
{
    std::lock_guard hold(chosenlock);
    if (index != chosenindex || chosenname.empty()) return std::nullopt;
    return chosenname;
}
}  // namespace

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

void choosesink(int index, const std::string& name)
{
    std::lock_guard hold(chosenlock);
    chosenindex = index;
    chosenname = name;
}

std::optional<SinkInfo> alternativetarget()
{
    const int chosen = devicechoice.load();
    if (chosen < 0) return alternativebackend().defaultsink();
    std::vector<SinkInfo> sinks = alternativebackend().sinks();
    for (SinkInfo& sink : sinks) sink.chosen = true;
    if (const std::optional<std::string> name = namechosen(chosen)) {
        for (SinkInfo& sink : sinks)
            if (sink.name == *name) return std::move(sink);
        throw AudioError("the chosen sink " + *name + " is gone");
    }
    if (chosen < static_cast<int>(sinks.size())) return std::move(sinks[static_cast<std::size_t>(chosen)]);
    throw AudioError("there is no sink with index " + std::to_string(chosen) + " (the server has " +
                     std::to_string(sinks.size()) + ")");
}

}  // namespace tovrin
