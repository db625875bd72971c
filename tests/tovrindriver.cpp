// tovrin with a remote control on standard input, for tests that need the
// whole program in a process of its own (the restart by the back-end switch).
//
// It starts like tovrin and then reads commands, one a line:
//   tick, untick   click the back-end check box when it is not already so
//   save           click "Save settings"
//   report         answers "labelsaved <normal|warning> <text>"
//   restart        replaces the process at once, as Save does after its wait
//   create DIR WAV starts a creation of "driven" from WAV into DIR, as the
//                  Creator tab's buttons do; answers "create started"
//   quit           closes the window
// Before Qt starts it writes "inherited fds: <list>" (descriptors above 2 it
// was started with), and once the window is up "driver ready <0|1>" with the
// state of the back-end check box.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/cmdline.h"
#include "app/interrupts.h"
#include "app/mainwindow_gui.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "settings/restart.h"
#include "widgets/wraplabel_gui.h"

namespace {

void listinherited()
{
    std::string list;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(fds);
        while (const dirent* entry = ::readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != own) list += (list.empty() ? "" : " ") + std::to_string(fd);
        }
        ::closedir(fds);
    }
    std::printf("inherited fds: %s\n", list.c_str());
    std::fflush(stdout);
}

void answer(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void command(tovrin::MainWindow& window, const std::string& line)
{
    auto* box = window.findChild<QCheckBox*>("soundcardbox");
    if ((line == "tick" && !box->isChecked()) || (line == "untick" && box->isChecked())) {
        box->click();
    } else if (line == "save") {
        window.findChild<QPushButton*>("buttonsave")->click();
    } else if (line == "report") {
        const QLabel* label = window.findChild<QLabel*>("labelsaved");
        const bool warning = label->styleSheet().contains("red");
        answer(std::string("labelsaved ") + (warning ? "warning " : "normal ") +
               tovrin::labeltext(label).toStdString());
    } else if (line == "restart") {
        tovrin::restartnow({});
    } else if (line.rfind("create ", 0) == 0) {
        const std::size_t space = line.find(' ', 7);
        tovrin::customdir1() = line.substr(7, space - 7);
        tovrin::wavprobe(1, line.substr(space + 1));
        window.findChild<QLineEdit*>("entryvorn")->setText("driven");
        window.findChild<QPushButton*>("createvorn")->click();
        answer("create started");
    } else if (line == "quit") {
        window.close();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    listinherited();
    // A descriptor opened without close-on-exec, as a careless library might:
    // the new run must not inherit it.
    [[maybe_unused]] const int careless = ::open("/dev/null", O_RDONLY);

    QApplication app(argc, argv);
    std::vector<std::string> args;
    for (const QString& arg : app.arguments().mid(1)) args.push_back(arg.toStdString());
    auto window = tovrin::startup(tovrin::parsecommandline(args));
    tovrin::endonexit();
    window->show();

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            command(*window, line);
        }
    });
    QTimer::singleShot(0, window.get(), [&] {
        answer(std::string("driver ready ") + (window->findChild<QCheckBox*>("soundcardbox")->isChecked() ? "1" : "0"));
    });
    const int status = app.exec();
    std::fflush(nullptr);
    std::_Exit(status);
}
