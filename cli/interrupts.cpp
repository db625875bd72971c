#include "cli/interrupts.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace tovrin::cli {
namespace {

// Process-wide: the thread may outlive the command's frame.
std::atomic<bool> raised{false};
std::atomic<int> taken{0};

}  // namespace

const std::atomic<bool>* catchinterrupts()
{
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigaddset(&interrupt, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    std::thread([interrupt] {
        int which = 0;
        if (sigwait(&interrupt, &which) != 0) return;
        taken.store(which);
        raised.store(true);
        // Asked twice: the partial file is left for the next creation to remove.
        if (sigwait(&interrupt, &which) != 0) return;
        _exit(128 + which);
    }).detach();
    return &raised;
}

int interruptstatus()
{
    const int which = taken.load();
    return which == 0 ? 0 : 128 + which;
}

}  // namespace tovrin::cli
