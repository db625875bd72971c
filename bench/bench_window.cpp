// Time to the first paint and idle memory: tovrin against a plain Qt Widgets
// program of about its weight (bench/peer/tabbedqt.cpp: five tabs, 32 labels
// and buttons, a slider, a combo box, a style sheet), measured in turns in the
// same run; the smallest Qt window (bench/peer/minimalqt.cpp) for context.
// Desktop programs found on the machine (menu entries whose program links Qt
// Widgets) are timed the same way, as information only.
//
//   bench_window [rounds] [--no-apps] [-- tovrin arguments]    (default: 9 rounds)
//
// Needs an X server in DISPLAY; a private one without a window manager is
// best: Xvfb :18 -screen 0 1280x800x24 & DISPLAY=:18 build/bench/bench_window
// On two cores: taskset -c 0,1 for both the server and the bench (the programs
// it starts inherit it). For tovrin's own device scan to find the sound server,
// run it with the test server's environment: eval "$(scripts/testaudio.sh start)".
//
// The time runs from the fork to the first drawing the X server sees on the
// screen after the program's top-level window is mapped (a Damage event on the
// root window); the memory is the program's resident size two seconds after
// that, idle. tovrin and the peers are found next to this program.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Sample {
    double seconds = -1;
    long rsskib = -1;
    int width = 0, height = 0;  // of the window drawn
};

struct Program {
    std::string name;
    std::vector<std::string> argv;
    bool information = false;  // timed, not compared
    std::vector<double> times, memory;
};

long rssof(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

long pidofwindow(Display* display, Window window)
{
    const Atom netwmpid = XInternAtom(display, "_NET_WM_PID", True);
    if (netwmpid == None) return -1;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, netwmpid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// Starts the program and waits for the first drawing after one of its
// top-level windows is mapped, inside that window. The Damage object on the
// root window reports every drawing on the screen; nothing else draws on a
// private server.
Sample measure(Display* display, int damageevent, const std::vector<std::string>& argv, const std::string& home)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last program's window gone
    XSync(display, True);                                         // drop what came before
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (!home.empty()) setenv("HOME", home.c_str(), 1);  // the desktop programs' settings stay out of the user's
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    Sample sample;
    bool mapped = false;
    XRectangle window{};
    const auto deadline = start + std::chrono::seconds(20);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (sample.seconds < 0 && std::chrono::steady_clock::now() < deadline) {
        if (!XPending(display)) {
            poll(&connection, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect &&
            pidofwindow(display, event.xmap.window) == pid) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, event.xmap.window, &attributes)) {
                mapped = true;
                window = {static_cast<short>(attributes.x), static_cast<short>(attributes.y),
                          static_cast<unsigned short>(attributes.width),
                          static_cast<unsigned short>(attributes.height)};
            }
        } else if (event.type == damageevent + XDamageNotify && mapped) {
            const XRectangle& area = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
            if (area.x < window.x + window.width && window.x < area.x + area.width &&
                area.y < window.y + window.height && window.y < area.y + area.height) {
                sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                sample.width = window.width;
                sample.height = window.height;
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    sample.rsskib = rssof(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XSelectInput(display, root, NoEventMask);
    return sample;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool linksqtwidgets(const fs::path& program)
{
    const std::string command = "readelf -d '" + program.string() + "' 2>/dev/null | grep -q 'libQt[56]Widgets'";
    return std::system(command.c_str()) == 0;
}

// The programs of the machine's menu entries that are Qt Widgets programs.
std::vector<Program> desktopprograms()
{
    std::vector<Program> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/share/applications", error)) {
        if (entry.path().extension() != ".desktop") continue;
        std::ifstream file(entry.path());
        std::string line, exec;
        bool terminal = false;
        while (std::getline(file, line)) {
            if (exec.empty() && line.rfind("Exec=", 0) == 0)
                exec =
                    line.substr(5, line.find(' ', 5) == std::string::npos ? std::string::npos : line.find(' ', 5) - 5);
            if (line == "Terminal=true") terminal = true;
        }
        if (exec.empty() || terminal) continue;
        fs::path program = exec;
        if (program.is_relative()) program = fs::path("/usr/bin") / program;
        if (!fs::exists(program) || !linksqtwidgets(program)) continue;
        found.push_back({program.filename().string(), {program.string()}, true, {}, {}});
    }
    std::sort(found.begin(), found.end(), [](const Program& a, const Program& b) { return a.name < b.name; });
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    bool apps = true;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            extra.assign(argv + i + 1, argv + argc);
            break;
        }
        if (std::strcmp(argv[i], "--no-apps") == 0)
            apps = false;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("bench_window: no X display (set DISPLAY, e.g. a private Xvfb)\n", stderr);
        return 2;
    }
    int damageevent = 0, damageerror = 0;
    if (!XDamageQueryExtension(display, &damageevent, &damageerror)) {
        std::fputs("bench_window: the X server has no Damage extension\n", stderr);
        return 2;
    }
    const Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);

    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    std::vector<Program> programs;
    programs.push_back({"tovrin", {(here.parent_path() / "tovrin").string()}, false, {}, {}});
    programs[0].argv.insert(programs[0].argv.end(), extra.begin(), extra.end());
    programs.push_back({"peer", {(here / "bench_tabbedqt").string()}, false, {}, {}});
    // The same program with a window of tovrin's size, once that is known.
    programs.push_back({"peer at tovrin's size", {(here / "bench_tabbedqt").string()}, false, {}, {}});
    programs.push_back({"minimal", {(here / "bench_minimalqt").string()}, true, {}, {}});
    for (const Program& p : programs) {
        if (!fs::exists(p.argv[0])) {
            std::fprintf(stderr, "bench_window: %s is missing (build the bench_window target)\n", p.argv[0].c_str());
            return 2;
        }
    }
    if (apps)
        for (Program& p : desktopprograms()) programs.push_back(std::move(p));
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    char scratch[] = "/tmp/bench_window-XXXXXX";
    const std::string home = mkdtemp(scratch) ? scratch : "";

    // tovrin's window size, for the peer that takes it.
    {
        const Sample first = measure(display, damageevent, programs[0].argv, "");
        if (first.seconds < 0) {
            std::fputs("bench_window: tovrin drew no window\n", stderr);
            return 1;
        }
        const std::string size = std::to_string(first.width) + "x" + std::to_string(first.height);
        programs[2].argv.insert(programs[2].argv.end(), {"--size", size});
        std::printf("tovrin's window: %s (one run before the rounds, not counted)\n", size.c_str());
    }
    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d:", r + 1);
        // A different order each round, so that none always runs first.
        for (size_t k = 0; k < programs.size(); ++k) {
            Program& p = programs[(k + r) % programs.size()];
            const Sample s = measure(display, damageevent, p.argv, p.information ? home : "");
            if (s.seconds < 0 && !p.information) {
                std::fprintf(stderr, "\nbench_window: %s drew no window\n", p.name.c_str());
                return 1;
            }
            std::printf(" %s %.3f s %.1f MB;", p.name.c_str(), s.seconds, s.rsskib / 1024.0);
            if (s.seconds >= 0) {
                p.times.push_back(s.seconds);
                p.memory.push_back(static_cast<double>(s.rsskib) / 1024.0);
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    if (!home.empty()) fs::remove_all(home);

    double load[3] = {};
    if (getloadavg(load, 3) > 0)
        std::printf("load average at the end: %.2f (cores: %ld)\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
    const double to = median(programs[0].times), mo = median(programs[0].memory);
    for (size_t k = 1; k <= 2; ++k) {
        const double tp = median(programs[k].times), mp = median(programs[k].memory);
        std::printf("median time to the first paint: tovrin %.3f s, %s %.3f s, ratio %.2f (target at most 1.15)\n", to,
                    programs[k].name.c_str(), tp, to / tp);
        std::printf("median idle memory: tovrin %.1f MB, %s %.1f MB, ratio %.2f (target at most 1.10)\n", mo,
                    programs[k].name.c_str(), mp, mo / mp);
    }
    for (size_t k = 3; k < programs.size(); ++k) {
        const Program& p = programs[k];
        if (p.times.empty()) {
            std::printf("for information, %s: no window drawn\n", p.name.c_str());
            continue;
        }
        std::printf("for information, %s: %.3f s (tovrin %.2fx), %.1f MB\n", p.name.c_str(), median(p.times),
                    to / median(p.times), median(p.memory));
    }
    return 0;
}
