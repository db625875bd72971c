#include "cli/interrupts.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "core/files.h"

namespace tovrin::cli {
namespace {

// Process-wide: the thread may outlive the command's frame.
std::atomic<bool> raised{false};
std::atomic<int> taken{0};

// How long the write loop has to see the flag before the signal thread ends
// the process itself.
constexpr timespec grace{2, 0};

}  // namespace

const std::atomic<bool>* catchinterrupts(const char* command)
{
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigaddset(&interrupt, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    std::thread([interrupt, name = std::string(command)] {
        int which = 0;
        if (sigwait(&interrupt, &which) != 0) return;
        taken.store(which);
        raised.store(true);
        // The write loop looks at the flag between blocks; a read or write
        // that does not return (a stalled disk) keeps it from looking. Asked
        // twice, or not done within the grace, the process ends from here,
        // and the partial file goes first.
        int again = -1;
        do {
            again = sigtimedwait(&interrupt, nullptr, &grace);
        } while (again < 0 && errno == EINTR);
        removepartials();
        std::fprintf(stderr, "vorn %s: interrupted; nothing was written\n", name.c_str());
        _exit(128 + (again > 0 ? again : which));
    }).detach();
    return &raised;
}

int interruptstatus()
{
    const int which = taken.load();
    return which == 0 ? 0 : 128 + which;
}

}  // namespace tovrin::cli
