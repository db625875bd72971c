// tovrin: plays and creates multichannel .vorn files.
#include <unistd.h>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cmdline.h"
#include "app/interrupts.h"
#include "app/mainwindow_gui.h"
#include "audio/backend.h"
#include "audio/streamtags.h"
#include "core/platform.h"
#include "core/terminal.h"

namespace {
// The argument that makes this program the device-scan helper of its own window.
const char* const scanhelperflag = "--tovrin-device-scan-helper";

}  // namespace

int main(int argc, char** argv)
{
    tovrin::keepstandardstreams();
    tovrin::tagpluginstreams();
    if (argc == 3 && std::strcmp(argv[1], scanhelperflag) == 0) {
        // A probe can hang (a device whose sound server never answers); the
        // helper must not stay behind when the window ends (closed, killed, or
        // its display gone) while it waits. The window's pid is checked after
        // the request, in case the window ended before it.
        tovrin::platform::endwithparent();
        if (std::to_string(tovrin::platform::parentprocessid()) != argv[2]) return 1;
        return tovrin::writescan(STDOUT_FILENO);
    }
    // The start-up scan runs in a copy of this program, so that ALSA's plugin
    // libraries never load into the window's process unless sound is played.
    tovrin::setscanhelper(
        {tovrin::platform::selfimage(), scanhelperflag, std::to_string(tovrin::platform::processid())});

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

    tovrin::platform::keepthroughbrokenpipes();
    QApplication app(argc, argv);  // takes Qt's own options out of the list
    std::vector<std::string> args;
#if defined(_WIN32)
    for (const QString& arg : app.arguments().mid(1)) args.push_back(arg.toStdString());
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
