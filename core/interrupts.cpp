#include "core/interrupts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/ui.h"

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace tovrin {

#if !defined(_WIN32)
namespace {

constexpr int taken[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the pipe that carries a signal's number to the thread; set
// once before the handlers are installed.
int wakefd = -1;

void onsignal(int which)
{
    const int saved = errno;
    const auto number = static_cast<unsigned char>(which);
    [[maybe_unused]] const ssize_t written = ::write(wakefd, &number, 1);
    errno = saved;
}

void install(std::function<void(int, int)> act, bool onlythere)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        console("Cannot watch for interrupts: " + std::string(std::strerror(errno)));
        return;
    }
    wakefd = ends[1];
    sigset_t mask;
    sigemptyset(&mask);
    for (const int which : taken) sigaddset(&mask, which);
    // The thread starts with the signals open to it whatever the caller does next.
    std::thread([readfd = ends[0], act = std::move(act), mask] {
        pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
        for (int count = 1;; ++count) {
            unsigned char number = 0;
            ssize_t got = 0;
            do {
                got = ::read(readfd, &number, 1);
            } while (got < 0 && errno == EINTR);
            if (got != 1) return;
            act(number, count);
        }
    }).detach();

    struct sigaction action {};
    action.sa_handler = onsignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int which : taken) {
        struct sigaction before {};
        if (sigaction(which, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(which, &action, nullptr);
    }
    if (onlythere) pthread_sigmask(SIG_BLOCK, &mask, nullptr);
}

}  // namespace

void oninterrupts(std::function<void(int, int)> act, bool onlythere)
{
    static std::once_flag once;
    std::call_once(once, [&] { install(std::move(act), onlythere); });
}
#else
void oninterrupts(std::function<void(int, int)>, bool) {}
#endif

}  // namespace tovrin
