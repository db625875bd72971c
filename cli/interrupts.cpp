#include "cli/interrupts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/files.h"
#include "core/interrupts.h"
#include "core/platform.h"

namespace tovrin::cli {
namespace {

// Process-wide: the signal thread outlives the command's frame.
std::atomic<bool> raised{false};
std::atomic<int> taken{0};
std::atomic<bool> ended{false};
std::atomic<int> stopping{0};  // 1 while a signal's stop runs, 2 once it has returned

// How long a command has to see the first signal before the process ends.
constexpr auto grace = std::chrono::seconds(2);

[[noreturn]] void endwrite(const std::string& command, int signal)
{
    removepartials();
    std::fprintf(stderr, "vorn %s: interrupted; nothing was written\n", command.c_str());
    std::_Exit(128 + signal);
}

}  // namespace

const std::atomic<bool>* catchinterrupts(const char* command)
{
    oninterrupts(
        [name = std::string(command)](int signal, int count) {
            if (count > 1) endwrite(name, signal);
            taken.store(signal);
            raised.store(true);
            // The write loop looks at the flag between blocks; a read or write
            // that does not return (a stalled disk) keeps it from looking.
            std::thread([name, signal] {
                std::this_thread::sleep_for(grace);
                endwrite(name, signal);
            }).detach();
        },
        true);
    return &raised;
}

int interruptstatus()
{
    const int which = taken.load();
    return which == 0 ? 0 : 128 + which;
}

void stoponinterrupts(void (*stop)())
{
    // vorn play 2>&1 | head plays on when head has gone.
    platform::keepthroughbrokenpipes();
    oninterrupts(
        [stop](int, int count) {
            if (count > 1) return;
            stopping.store(1);
            std::thread([stop] {
                stop();
                stopping.store(2);
            }).detach();
            // A one-shot playback on PulseAudio cannot be interrupted, and a
            // stop held up by the server keeps the command waiting: after the
            // grace, leave them.
            std::thread([] {
                const auto until = std::chrono::steady_clock::now() + grace;
                while (std::chrono::steady_clock::now() < until && (!ended.load() || stopping.load() != 2))
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (!ended.load() || stopping.load() != 2) {
                    std::fflush(stdout);
                    std::fflush(stderr);
                    std::_Exit(0);
                }
            }).detach();
        },
        true);
}

void stopended()
{
    ended.store(true);
    for (int i = 0; i < 200 && stopping.load() == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace tovrin::cli
