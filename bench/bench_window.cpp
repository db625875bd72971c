// Time to a visible window and idle memory: tovrin against a minimal Qt
// Widgets program (bench/peer/minimalqt.cpp), measured alternately in the same run.
// For context it also times the minimal program with one line of text in its
// window: what any window that shows text pays on this machine.
//
//   bench_window [rounds] [-- tovrin arguments]     (default: 9 rounds)
//
// Needs an X server in DISPLAY; a private one without a window manager is
// best: Xvfb :18 -screen 0 1280x800x24 & DISPLAY=:18 build/bench/bench_window
// For tovrin's own device scan to find the sound server, run it with the test
// server's environment: eval "$(scripts/testaudio.sh start)".
//
// The time runs from the fork to the moment the program's top-level window is
// mapped (the MapNotify the X server sends for it); the memory is the
// program's resident size two seconds after that, idle. Both programs are
// found next to this one: ../tovrin and bench_minimalqt.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Sample {
    double seconds = -1;
    long rsskib = -1;
};

long rssof(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

long pidofwindow(Display* display, Window window)
{
    const Atom netwmpid = XInternAtom(display, "_NET_WM_PID", True);
    if (netwmpid == None)
        return -1;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, netwmpid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Starts the program and waits until one of its top-level windows is mapped.
Sample measure(Display* display, const std::vector<std::string>& argv)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);  // drop what came before
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    Sample sample;
    const auto deadline = start + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!XPending(display)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect &&
            pidofwindow(display, event.xmap.window) == pid) {
            sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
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

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            extra.assign(argv + i + 1, argv + argc);
            break;
        }
        rounds = std::max(1, std::atoi(argv[i]));
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("bench_window: no X display (set DISPLAY, e.g. a private Xvfb)\n", stderr);
        return 2;
    }
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    std::vector<std::string> tovrin = {(here.parent_path() / "tovrin").string()};
    tovrin.insert(tovrin.end(), extra.begin(), extra.end());
    const std::vector<std::string> peer = {(here / "bench_minimalqt").string()};
    const std::vector<std::string> textpeer = {peer[0], "--text"};
    for (const auto& program : {tovrin[0], peer[0]}) {
        if (!fs::exists(program)) {
            std::fprintf(stderr, "bench_window: %s is missing (build tovrin and bench_minimalqt)\n", program.c_str());
            return 2;
        }
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    std::vector<double> tours, tpeer, ttext, mours, mpeer;
    for (int r = 0; r < rounds; ++r) {
        const Sample p = measure(display, peer);
        const Sample o = measure(display, tovrin);
        const Sample t = measure(display, textpeer);
        if (o.seconds < 0 || p.seconds < 0 || t.seconds < 0) {
            std::fprintf(stderr, "bench_window: a window did not appear (tovrin %.3f, peer %.3f, peer with text %.3f)\n",
                         o.seconds, p.seconds, t.seconds);
            return 1;
        }
        std::printf("round %d: tovrin %.3f s, %.1f MB; minimal Qt %.3f s, %.1f MB; with one label %.3f s\n", r + 1,
                    o.seconds, o.rsskib / 1024.0, p.seconds, p.rsskib / 1024.0, t.seconds);
        std::fflush(stdout);
        tours.push_back(o.seconds);
        tpeer.push_back(p.seconds);
        ttext.push_back(t.seconds);
        mours.push_back(static_cast<double>(o.rsskib) / 1024.0);
        mpeer.push_back(static_cast<double>(p.rsskib) / 1024.0);
    }
    XCloseDisplay(display);
    double load[3] = {};
    if (getloadavg(load, 3) > 0)
        std::printf("load average at the end: %.2f (cores: %ld)\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
    const double to = median(tours), tp = median(tpeer), tt = median(ttext), mo = median(mours), mp = median(mpeer);
    std::printf("median time to a visible window: tovrin %.3f s, minimal Qt %.3f s, ratio %.2f (target at most 1.30)\n", to,
                tp, to / tp);
    std::printf("for context, the minimal program with one label: %.3f s, ratio %.2f against the minimal program\n", tt,
                tt / tp);
    std::printf("median idle memory: tovrin %.1f MB, minimal Qt %.1f MB, ratio %.2f (target at most 1.50)\n", mo, mp,
                mo / mp);
    return 0;
}
