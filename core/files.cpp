#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/platform.h"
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
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        ::close(fd);
        return -1;
    }
    // Reads of a regular file do not block anyway; clear the flag all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::FILE* fopenregular(const std::string& path, std::string& reason)
{
    const int fd = openregular(path, reason);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        reason = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

std::size_t readall(std::FILE* file, void* out, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t got = 0;
    while (got < size) {
        errno = 0;
        got += std::fread(bytes + got, 1, size - got, file);
        if (got == size || std::feof(file) || !std::ferror(file) || errno != EINTR) break;
        std::clearerr(file);  // the interrupted call read nothing; ask again
    }
    return got;
}

bool readfd(int fd, void* out, std::size_t size, std::size_t& got)
{
    auto* bytes = static_cast<unsigned char*>(out);
    got = 0;
    while (got < size) {
        const ssize_t done = ::read(fd, bytes + got, size - got);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return false;
        if (done == 0) break;
        got += static_cast<std::size_t>(done);
    }
    return true;
}

bool writefd(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

bool copyrange(int in, std::uint64_t offset, std::uint64_t size, int out)
{
    auto from = static_cast<off_t>(offset);
    while (size > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 30));
        const ssize_t done = ::copy_file_range(in, &from, out, nullptr, step, 0);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break;  // not between these files: copied below
        if (done <= 0) return false;
        size -= static_cast<std::uint64_t>(done);
    }
    std::vector<unsigned char> buffer(size > 0 ? std::size_t{1} << 20 : 0);
    while (size > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        const ssize_t got = ::pread(in, buffer.data(), step, from);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || !writefd(out, buffer.data(), static_cast<std::size_t>(got))) return false;
        from += got;
        size -= static_cast<std::uint64_t>(got);
    }
    return true;
}

bool seekfile(std::FILE* file, std::uint64_t offset) { return platform::seekto(file, offset); }

namespace {

// The longest name a folder entry may have on the file systems written to.
constexpr std::size_t namemax = 255;
// The most partialname adds to the part of the name it takes from filename:
// the leading dot, ".<pid>-<n>.part" with a pid of up to 9 digits (the most
// removeleftovers accepts) and an n of up to 10.
constexpr std::size_t partialextra = 1 + 1 + 9 + 1 + 10 + 5;
// The most a library may add to a partial name for a file of its own.
constexpr std::size_t sparemax = 32;
// A shortened stem: the start of the name, '~' and 16 hex digits of a hash of
// all of it, short enough for any partial name and its spare bytes.
constexpr std::size_t stemmax = namemax - partialextra - sparemax;
constexpr std::size_t hashdigits = 16;

// 64-bit FNV-1a: the same for the same name in every process.
std::uint64_t namehash(const std::string& text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// What stands for filename in a partial name too long with the whole name:
// its start (cut between characters) and a hash of all of it, which keeps the
// partial names of two long names that start alike apart. A short name stays
// whole (its partial names always fit), and so does a name that cannot be a
// folder entry itself, to fail when the partial file is created rather than
// after all of it has been written.
std::string partialstem(const std::string& filename)
{
    if (filename.size() <= stemmax || filename.size() > namemax) return filename;
    std::size_t keep = stemmax - 1 - hashdigits;
    while (keep > 0 && (static_cast<unsigned char>(filename[keep]) & 0xC0) == 0x80)
        --keep;  // not inside a UTF-8 character
    char hash[hashdigits + 1];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(namehash(filename)));
    return filename.substr(0, keep) + "~" + hash;
}

}  // namespace

std::string partialname(const std::string& filename, std::size_t spare)
{
    static std::atomic<unsigned> serial{0};
    const std::string tail =
        "." + std::to_string(platform::processid()) + "-" + std::to_string(serial.fetch_add(1)) + ".part";
    // The whole name where it fits, as it always was; the stem where it does not.
    const std::string whole = "." + filename + tail;
    return whole.size() + std::min(spare, sparemax) <= namemax ? whole : "." + partialstem(filename) + tail;
}

namespace {

// fdatasync of the file at path, through a descriptor of its own (the
// writers have closed theirs, and a library may have rewritten the file).
std::string syncfile(const std::string& path)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::strerror(errno);
    int done = -1;
    do {
        done = ::fdatasync(fd);
    } while (done != 0 && errno == EINTR);
    const std::string reason = done == 0 ? std::string() : std::strerror(errno);
    ::close(fd);
    return reason;
}

// The folder's entries to the disk, so that a rename in it lasts. A folder
// that cannot be synced (some file systems refuse it) leaves the new name
// as safe as it ever was, and the file is in place by now: not a failure.
void syncfolder(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

}  // namespace

std::string finishpartial(const std::string& temppath, const std::string& outpath)
{
    const std::string renamefailed = "could not rename the finished file to " + outpath + ": ";
#if defined(_WIN32)
    std::error_code code;
    std::filesystem::rename(temppath, outpath, code);
    return code ? renamefailed + code.message() : std::string();
#else
    // A name nothing bears: taken in one step, which fails if a file took it meanwhile.
    if (::renameat2(AT_FDCWD, temppath.c_str(), AT_FDCWD, outpath.c_str(), RENAME_NOREPLACE) == 0) return {};
    bool replacing = errno == EEXIST;
    if (!replacing) {
        // A file system without that kind of rename (or a reason of its own,
        // which the rename below gives again): asked the long way.
        struct stat existing {};
        replacing = ::lstat(outpath.c_str(), &existing) == 0;
    }
    if (replacing) {
        const std::string reason = syncfile(temppath);
        if (!reason.empty()) return "could not write " + outpath + " to the disk: " + reason;
    }
    if (::rename(temppath.c_str(), outpath.c_str()) != 0) return renamefailed + std::strerror(errno);
    if (replacing) syncfolder(outpath);
    return {};
#endif
}

void removeleftovers(const std::string& folder, const std::string& filename, const std::string& what)
{
#if !defined(_WIN32)
    // A partial file starts with the whole name or, when that was too long, with the stem.
    const std::string starts[] = {"." + filename + ".", "." + partialstem(filename) + "."};
    // It ends in ".part"; a library's own file for a partial file (FLAC's
    // rewrite of its metadata) adds to that name.
    const std::string ends[] = {".part", ".part" + std::string(flaceditsuffix)};
    std::error_code code;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, code);
    for (; !code && entries != std::filesystem::directory_iterator(); entries.increment(code)) {
        const std::string name = entries->path().filename().string();
        const auto match = [&](const std::string& start, const std::string& end) {
            return name.size() > start.size() + end.size() && name.compare(0, start.size(), start) == 0 &&
                   name.compare(name.size() - end.size(), end.size(), end) == 0;
        };
        const std::string* start = nullptr;
        const std::string* end = nullptr;
        for (const std::string& s : starts)
            for (const std::string& e : ends)
                if (!start && match(s, e)) {
                    start = &s;
                    end = &e;
                }
        if (!start) continue;
        const std::string middle = name.substr(start->size(), name.size() - start->size() - end->size());
        const auto dash = middle.find('-');
        if (dash == 0 || dash == std::string::npos || dash > 9 ||
            middle.find_first_not_of("0123456789-") != std::string::npos ||
            middle.find('-', dash + 1) != std::string::npos || dash + 1 == middle.size())
            continue;
        const long pid = std::stol(middle.substr(0, dash));
        if (pid <= 0 || pid == platform::processid() || !platform::processgone(pid))
            continue;  // ours, or a live process's (or one we may not signal)
        std::error_code ignored;
        if (!entries->is_regular_file(ignored) || entries->is_symlink(ignored)) continue;
        const int fd = ::open(entries->path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        const bool unused = platform::trylock(fd);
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

void lockpartial(int fd) { platform::trylock(fd); }

namespace {

std::mutex trackedlock;
bool partialsended = false;  // set by removepartials; guarded by trackedlock
// Never destroyed: removepartials() may run from an exit handler, after the
// static objects made later than that handler's registration are gone.
std::vector<std::string>& tracked()
{
    static auto* const paths = new std::vector<std::string>;
    return *paths;
}

}  // namespace

TrackedPartial::TrackedPartial(std::string path, const std::function<bool()>& create) : path_(std::move(path))
{
    const std::lock_guard hold(trackedlock);
    if (partialsended) return;
    created_ = create();
    if (created_) tracked().push_back(path_);
}

TrackedPartial::~TrackedPartial()
{
    if (!created_) return;
    const std::lock_guard hold(trackedlock);
    auto& paths = tracked();
    const auto found = std::find(paths.begin(), paths.end(), path_);
    if (found != paths.end()) paths.erase(found);
}

void removepartials()
{
    const std::lock_guard hold(trackedlock);
    partialsended = true;
    for (const std::string& path : tracked()) ::unlink(path.c_str());
}

void allowpartials()
{
    const std::lock_guard hold(trackedlock);
    partialsended = false;
}

}  // namespace tovrin
