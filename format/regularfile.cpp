/*
 * Opens input files only when they are regular, and looks after the hidden partial files that
 * output is written under. The names from partialname carry the process id, which removeleftovers
 * reads back to find files of processes that are gone. The lock taken by lockpartial is the second
 * sign of life it checks. Within the process, TrackedPartial objects keep a mutex-guarded list of
 * paths, and removepartials unlinks those still on it.
 */
#include "format/regularfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/file.h>
#endif

#include "core/ui.h"

namespace tovrin {

int openregular(const std::string& path, std::string& reason)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    // The check is made on the open descriptor, not the path, so the file examined is the one
    // later read even if the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        ::close(fd);
        return -1;
    }
    // Reads of a regular file do not block anyway; clear the flag all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::FILE* fopenregular(const std::string& path, std::string& reason)
{
    const int fd = openregular(path, reason);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    // errno is read before close, which may change it. On success the stream owns fd, and fclose
    // closes it.
    if (!file) {
        reason = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

std::string partialname(const std::string& filename)
{
    // The atomic counter keeps names distinct between threads, the pid between processes: "a.vorn"
    // in process 812 gives ".a.vorn.812-0.part", then ".a.vorn.812-1.part".
    static std::atomic<unsigned> serial{0};
    return "." + filename + "." + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1)) + ".part";
}

void removeleftovers(const std::string& folder, const std::string& filename, const std::string& what)
{
#if !defined(_WIN32)
    const std::string start = "." + filename + ".";
    const std::string end = ".part";
    std::error_code code;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, code);
    for (; !code && entries != std::filesystem::directory_iterator(); entries.increment(code)) {
        const std::string name = entries->path().filename().string();
        // The length test comes first: it leaves at least one character for middle and keeps the
        // subtraction below from wrapping.
        if (name.size() <= start.size() + end.size() || name.compare(0, start.size(), start) != 0 ||
            name.compare(name.size() - end.size(), end.size(), end) != 0)
            continue;
        const std::string middle = name.substr(start.size(), name.size() - start.size() - end.size());
        const auto dash = middle.find('-');
        // Accepts digits, one dash, digits. At most nine digits before the dash keep the pid
        // within 32 bits; "812-0" has its dash at 3 and passes.
        if (dash == 0 || dash == std::string::npos || dash > 9 ||
            middle.find_first_not_of("0123456789-") != std::string::npos || middle.find('-', dash + 1) != std::string::npos ||
            dash + 1 == middle.size())
            continue;
        const auto pid = static_cast<pid_t>(std::stol(middle.substr(0, dash)));
        // Signal 0 only probes. ESRCH alone shows that the process is gone; a pid of 0 would
        // address our own process group.
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH)
            continue;  // ours, or a live process's (or one we may not signal)
        std::error_code ignored;
        if (!entries->is_regular_file(ignored) || entries->is_symlink(ignored))
            continue;
        const int fd = ::open(entries->path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Fails while another open description holds the lock, so a file still being written stays
        // even if its writer's pid is not visible here.
        const bool unused = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (unused && std::filesystem::remove(entries->path(), ignored))
            console("Removed " + entries->path().string() + ", left over from " + what + " that did not finish");
        ::close(fd);
    }
#else
    (void)folder;
    (void)filename;
    (void)what;
#endif
}

void lockpartial(int fd)
{
#if !defined(_WIN32)
    // The lock belongs to the open file description, so the system drops it when the last
    // descriptor closes, even after a crash.
    flock(fd, LOCK_EX | LOCK_NB);
#else
    (void)fd;
#endif
}

namespace {

std::mutex trackedlock;
std::vector<std::string>& tracked()
{
    static std::vector<std::string> paths;
    return paths;
}

}  // namespace

TrackedPartial::TrackedPartial(std::string path) : path_(std::move(path))
{
    const std::lock_guard hold(trackedlock);
    tracked().push_back(path_);
}

TrackedPartial::~TrackedPartial()
{
    const std::lock_guard hold(trackedlock);
    auto& paths = tracked();
    // Erases one entry only, so a path tracked twice stays listed until both objects are gone.
    const auto found = std::find(paths.begin(), paths.end(), path_);
    if (found != paths.end())
        paths.erase(found);
}

void removepartials()
{
    const std::lock_guard hold(trackedlock);
    for (const std::string& path : tracked())
        ::unlink(path.c_str());
}

}  // namespace tovrin
