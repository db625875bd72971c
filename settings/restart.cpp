#include "settings/restart.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/backend.h"
#include "core/files.h"
#include "core/ui.h"
#include "playback/control.h"
#include "playback/state.h"

namespace tovrin {
namespace {

// Marks every descriptor above standard error close-on-exec, so that the new
// run starts with standard input, output and error only. Close-on-exec rather
// than closed: if the replacement fails, this process keeps its files.
void closeonexec()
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

}  // namespace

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
        struct stat self {}, named {};
        const bool live = ::stat("/proc/self/exe", &self) == 0 && ::stat(running.c_str(), &named) == 0 &&
                          self.st_dev == named.st_dev && self.st_ino == named.st_ino;
        const std::string installed = running.substr(0, running.size() - deleted.size());
        if (!live && ::access(installed.c_str(), X_OK) == 0) return installed;
    }
    return running;
}

std::string replaceprocess(const std::string& executable, const std::vector<std::string>& args)
{
    if (executable.empty()) return "the running executable cannot be found";
    // Checked before anything is torn down, so that the usual failures (the
    // file was removed or lost its execute bit) leave playback and audio alone.
    if (::access(executable.c_str(), X_OK) != 0)
        return executable + ": " + std::strerror(errno);

    const PlaybackState& state = playbackstate();
    if (state.currentplay.load() != 0 || state.streamer.load() != PlayerKind::none) endvorn(0);
    if (!closeprimary()) console("An output stream is still open; it closes with this process");
    closeonexec();
    // A creation in progress ends with this process; so does its partial file.
    removepartials();

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(executable.c_str(), argv.data());
    const int error = errno;
    allowpartials();  // this process goes on after all
    return executable + ": " + std::strerror(error);
}

void restartnow(const std::vector<std::string>& args)
{
    const std::string why = replaceprocess(runningexecutable(), args);
    console("Restart failed: " + why);
    ui().setlabel(Label::labelsaved, "  Restart failed: " + why, Tone::warning);
}

}  // namespace tovrin
