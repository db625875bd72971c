#include "app/interrupts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "audio/backend.h"
#include "core/files.h"
#include "core/ui.h"

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tovrin {

#if !defined(_WIN32)
namespace {

// The write end of the pipe that carries a signal's number to the thread; set
// once before the handlers are installed.
int wakefd = -1;

void onsignal(int which)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(which);
    [[maybe_unused]] const ssize_t written = ::write(wakefd, &number, 1);
    errno = saved;
}

// The thread that ends the process once a signal has come.
void endonwake(int readfd)
{
    unsigned char number = 0;
    ssize_t got = 0;
    do {
        got = ::read(readfd, &number, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) return;
    // The partial file first: a console that nobody reads must not keep it.
    removepartials();
    console("Quitting. Current pid: " + std::to_string(::getpid()));
    std::fflush(nullptr);
    ::_exit(128 + number);
}

void install()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        console("Cannot watch for interrupts: " + std::string(std::strerror(errno)));
        return;
    }
    wakefd = ends[1];
    std::thread(endonwake, ends[0]).detach();

    struct sigaction action {};
    action.sa_handler = onsignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int which : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the window was started to ignore (nohup, a job started in
        // the background) stays ignored.
        struct sigaction before {};
        if (sigaction(which, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(which, &action, nullptr);
    }
}

}  // namespace

void endoninterrupts()
{
    static std::once_flag once;
    std::call_once(once, install);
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
            ::_exit(1);
        });
    });
}
#else
void endoninterrupts() {}
void endonexit() {}
#endif

}  // namespace tovrin
