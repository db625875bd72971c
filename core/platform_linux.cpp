// The platform services on Linux (core/platform.h).
#include "core/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

namespace tovrin::platform {
namespace {

// The first number in a file, if it holds one ("max" and the like do not).
std::optional<std::uint64_t> numberin(const std::string& path)
{
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

}  // namespace

const char* name() { return "linux"; }

long processid() { return static_cast<long>(::getpid()); }
long parentprocessid() { return static_cast<long>(::getppid()); }

bool processgone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

const char* selfimage() { return "/proc/self/exe"; }

void endwithparent() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

namespace {
void onbrokenpipe(int) {}
}  // namespace

void keepthroughbrokenpipes()
{
    struct sigaction action {};
    action.sa_handler = onbrokenpipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

namespace {

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the interrupt pipe; set once before the handlers are installed.
int interruptfd = -1;
// With the signals blocked in every thread (interruptpipe's onlythere), the
// signal thread takes them with sigwait rather than through the handler: a
// thread started before main() that does not block them (a sanitizer's own)
// could otherwise be handed one and never run the handler.
bool waitforinterrupts = false;

void oninterrupt(int which)
{
    const int saved = errno;
    const auto number = static_cast<unsigned char>(which);
    [[maybe_unused]] const ssize_t written = ::write(interruptfd, &number, 1);
    errno = saved;
}

sigset_t interruptset()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int which : interrupts) sigaddset(&set, which);
    return set;
}

}  // namespace

int interruptpipe(bool onlythere, std::string& why)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    interruptfd = ends[1];
    struct sigaction action {};
    action.sa_handler = oninterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int which : interrupts) {
        struct sigaction before {};
        if (sigaction(which, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(which, &action, nullptr);
    }
    if (onlythere) {
        const sigset_t set = interruptset();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        waitforinterrupts = true;
    }
    return ends[0];
}

void takeinterrupts()
{
    if (waitforinterrupts) return;  // they stay blocked; nextinterrupt waits for them
    const sigset_t set = interruptset();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int nextinterrupt(int fd)
{
    if (waitforinterrupts) {
        const sigset_t set = interruptset();
        int which = 0;
        return sigwait(&set, &which) == 0 ? which : 0;
    }
    unsigned char number = 0;
    ssize_t got = 0;
    do {
        got = ::read(fd, &number, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? number : 0;
}

std::FILE* ownerrorstream()
{
    static std::FILE* const own = [] {
        const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        std::FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
        return file ? file : stderr;
    }();
    return own;
}

bool isterminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

void keepstandardstreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: fd itself, as the ones below it are open.
        const int placeholder = ::open("/dev/null", O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) {
            ::dup2(placeholder, fd);
            ::close(placeholder);
        }
    }
}

bool seekto(std::FILE* file, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EOVERFLOW;
        return false;
    }
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int seekfrom(std::FILE* file, std::int64_t offset, int whence)
{
    return fseeko(file, static_cast<off_t>(offset), whence);
}

std::int64_t tellfile(std::FILE* file) { return static_cast<std::int64_t>(ftello(file)); }

std::string descriptorpath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int unnamedfile(const std::string& folder) { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }

bool trylock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

const char* libraryfile(Library which)
{
    switch (which) {
    case Library::portaudio: return TOVRIN_SONAME_PORTAUDIO;
    case Library::alsa:
#if defined(TOVRIN_SONAME_ALSA)
        return TOVRIN_SONAME_ALSA;
#else
        return nullptr;
#endif
    case Library::pulse: return TOVRIN_SONAME_PULSE;
    case Library::sndfile: return TOVRIN_SONAME_SNDFILE;
    case Library::flac: return TOVRIN_SONAME_FLAC;
    case Library::soxr: return TOVRIN_SONAME_SOXR;
    }
    return nullptr;
}

void* openlibrary(const char* file, std::string& why)
{
    // Local: its names are reached through librarysymbol only. Opening a
    // library the process already has (a test linking it) gives back the same copy.
    void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = ::dlerror();
        why = error ? error : "";
    }
    return library;
}

void* librarysymbol(void* library, const char* name)
{
    ::dlerror();
    return ::dlsym(library, name);
}

// What the system has available (free, or given back by its caches at once),
// and no more than the memory limit of the process's control group leaves.
std::optional<std::uint64_t> freememory()
{
    std::optional<std::uint64_t> free;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kib = 0;
        if (fields >> name >> kib && name == "MemAvailable:") free = kib * 1024;
    }
    // "0::/path" (one hierarchy for all) or "N:memory:/path" (its own).
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string kinds = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::optional<std::uint64_t> limit, used;
        if (kinds.empty()) {
            limit = numberin("/sys/fs/cgroup" + path + "/memory.max");
            used = numberin("/sys/fs/cgroup" + path + "/memory.current");
        } else if (("," + kinds + ",").find(",memory,") != std::string::npos) {
            limit = numberin("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes");
            used = numberin("/sys/fs/cgroup/memory" + path + "/memory.usage_in_bytes");
        }
        if (!limit || !used) continue;
        const std::uint64_t left = *limit > *used ? *limit - *used : 0;
        free = free ? std::min(*free, left) : left;
    }
    return free;
}

void adviselarge(void* data, std::size_t size)
{
    constexpr std::uintptr_t huge = 2u << 20;
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (end <= start) return;
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    // Where huge pages are short, fault the rest in with one call rather than
    // one trap per page. Older kernels refuse it; the pages then come on use.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

std::string runningexecutable()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string running(path, static_cast<std::size_t>(length));
    // A file replaced on disk while it runs (an upgrade, a new install over
    // the old one) is named with " (deleted)" added. The program installed at
    // its path now is the one to run again; only when nothing runnable is
    // there does the name stay as it is, and the replacement fails with it.
    constexpr std::string_view deleted = " (deleted)";
    if (running.ends_with(deleted)) {
        struct stat self {
        }, named{};
        const bool live = ::stat("/proc/self/exe", &self) == 0 && ::stat(running.c_str(), &named) == 0 &&
                          self.st_dev == named.st_dev && self.st_ino == named.st_ino;
        const std::string installed = running.substr(0, running.size() - deleted.size());
        if (!live && ::access(installed.c_str(), X_OK) == 0) return installed;
    }
    return running;
}

std::string cannotrun(const std::string& executable)
{
    return ::access(executable.c_str(), X_OK) == 0 ? std::string() : std::strerror(errno);
}

// Close-on-exec rather than closed: if the replacement fails, this process
// keeps its files.
void keepstandardfilesonly()
{
    const int self = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* fds = self >= 0 ? ::fdopendir(self) : nullptr;
    if (!fds) {
        if (self >= 0) ::close(self);
        const long max = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
        return;
    }
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= 2) continue;
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(fds);
}

std::string replaceimage(const std::string& executable, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
    return std::strerror(errno);
}

}  // namespace tovrin::platform
