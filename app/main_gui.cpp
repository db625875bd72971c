// tovrin: plays and creates multichannel .vorn files.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "app/cmdline.h"
#include "app/interrupts.h"
#include "app/mainwindow_gui.h"
#include "audio/backend.h"
#include "audio/streamtags.h"
#include "core/terminal.h"

namespace {
// The argument that makes this program the device-scan helper of its own window.
const char* const scanhelperflag = "--tovrin-device-scan-helper";

// Console lines that nobody reads any more (tovrin | head, a log pipe that
// closed) must not end the window: with a handler, a write to a broken pipe
// fails and the program goes on. A handler rather than ignoring the signal,
// so that programs started from here (the browser) get the default back.
void onbrokenpipe(int) {}

void keepthroughbrokenpipes()
{
#if !defined(_WIN32)
    struct sigaction action {};
    action.sa_handler = onbrokenpipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
#endif
}
}  // namespace

int main(int argc, char** argv)
{
    tovrin::keepstandardstreams();
    tovrin::tagpluginstreams();
    if (argc == 3 && std::strcmp(argv[1], scanhelperflag) == 0) {
#if defined(__linux__)
        // A probe can hang (a device whose sound server never answers); the
        // helper must not stay behind when the window ends (closed, killed, or
        // its display gone) while it waits. The window's pid is checked after
        // the request, in case the window ended before it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (std::to_string(::getppid()) != argv[2]) return 1;
#endif
        return tovrin::writescan(STDOUT_FILENO);
    }
    // The start-up scan runs in a copy of this program, so that ALSA's plugin
    // libraries never load into the window's process unless sound is played.
    tovrin::setscanhelper({"/proc/self/exe", scanhelperflag, std::to_string(::getpid())});

    // Help and version need no display, so they are answered before Qt starts.
    const tovrin::CommandLine early = tovrin::parsecommandline(std::vector<std::string>(argv + 1, argv + argc));
    if (early.help) {
        std::fputs(tovrin::usagetext, stdout);
        return 0;
    }
    if (early.version) {
        std::printf("tovrin %s\n", TOVRIN_VERSION);
        return 0;
    }

    keepthroughbrokenpipes();
    QApplication app(argc, argv);  // takes Qt's own options out of the list
    std::vector<std::string> args;
#if defined(_WIN32)
    for (const QString& arg : app.arguments().mid(1))
        args.push_back(arg.toStdString());
#else
    // The bytes as given, from what Qt left of argv: a file name need not be
    // valid UTF-8, and a round trip through QString would name another file.
    args.assign(argv + 1, argv + argc);
#endif

    const tovrin::CommandLine line = tovrin::parsecommandline(args);
    if (!line.error.empty()) {
        std::fprintf(stderr, "%stovrin: error: %s\n", tovrin::usagetext, line.error.c_str());
        return 2;
    }

    auto window = tovrin::startup(line);
    tovrin::endonexit();
    window->show();
    window->placewhenframed();
    // Not through exit(): that is taken for a library giving up (endonexit).
    const int status = app.exec();
    std::fflush(nullptr);
    std::_Exit(status);
}
