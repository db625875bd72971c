/*
 * Takes an output file from creation under a partial name to its final name, with failures thrown
 * as JobFailure and turned into text by runjob. create sets the descriptor and the partial name
 * that the write calls, close and commit then use, so it comes first. The destructor unlinks
 * whatever partial name is still set, and commit clears that name only after the rename.
 * ProgressTicker separately limits how often progress reaches the Ui.
 */
#include "core/outputfile.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "core/ui.h"

namespace tovrin {

namespace {

constexpr auto progressevery = std::chrono::milliseconds(250);

std::string folderof(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

}  // namespace

std::optional<std::string> runjob(const std::function<void()>& steps)
{
    try {
        steps();
        return std::nullopt;
    } catch (const JobFailure& failure) {
        return failure.reason;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string("unknown error");
    }
}

void stopifinterrupted(const std::atomic<bool>* interrupted)
{
    if (interrupted && interrupted->load()) throw JobFailure{"interrupted"};
}

ProgressTicker::ProgressTicker(std::uint64_t total) : total_(total), last_(std::chrono::steady_clock::now())
{
    ui().setprogress(0);
}

void ProgressTicker::at(std::uint64_t done)
{
    const auto now = std::chrono::steady_clock::now();
    // A total of 0 returns here, before the division below.
    if (now - last_ < progressevery || total_ == 0) return;
    last_ = now;
    // The interval has restarted even if the percentage turns out unchanged. With done 512 and
    // total 2048 this is 51200 / 2048 = 25.
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent != shown_) ui().setprogress(shown_ = percent);
}

OutputFile::OutputFile(std::string path, std::string what, std::string shown, std::size_t spare)
    : path_(std::move(path)), what_(std::move(what)), shown_(std::move(shown)), spare_(spare)
{
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0) ::close(fd_);
    // Removed while still tracked, so that no moment leaves it behind.
    if (!partial_.empty()) ::unlink(partial_.c_str());
}

void OutputFile::create()
{
    const std::string folder = folderof(path_);
    const std::string filename = std::filesystem::path(path_).filename().string();
    removeleftovers(folder, filename, what_);
    const std::string partial = (std::filesystem::path(path_).parent_path() / partialname(filename, spare_)).string();
    // Stays 0 when removepartials has run and the lambda is not called; the failure below then
    // gives the reason for EIO.
    errno = 0;
    // Removed at once if the process ends while it is written (a second
    // Ctrl+C, or one while a read or write does not return).
    tracked_.emplace(partial, [&] {
        do {
            fd_ = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd_ < 0 && errno == EINTR);
        return fd_ >= 0;
    });
    if (fd_ < 0) throw JobFailure{"could not create a file in " + folder + ": " + std::strerror(errno ? errno : EIO)};
    // Set only once the open succeeded: O_EXCL refuses a name already taken, and the destructor
    // must not unlink that other file.
    partial_ = partial;
    lockpartial(fd_);  // held until closed: tells removeleftovers it is in use
}

void OutputFile::write(const void* data, std::size_t size) { put(data, size, std::nullopt); }

void OutputFile::writeat(std::uint64_t offset, const void* data, std::size_t size) { put(data, size, offset); }

void OutputFile::put(const void* data, std::size_t size, std::optional<std::uint64_t> offset)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        errno = 0;
        const ssize_t done =
            offset ? ::pwrite(fd_, bytes, size, static_cast<off_t>(*offset)) : ::write(fd_, bytes, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) throw JobFailure{"could not write " + shown_ + ": " + std::strerror(errno ? errno : EIO)};
        bytes += done;
        size -= static_cast<std::size_t>(done);
        // A short write moves all three on: 4 of 10 bytes written at offset 100 leave 6 to write
        // at 104.
        if (offset) *offset += static_cast<std::uint64_t>(done);
    }
}

void OutputFile::close()
{
    if (fd_ < 0) return;
    errno = 0;
    const int closed = ::close(fd_);
    // Forgotten before the result is looked at, so that the destructor cannot close a number
    // another file may have by then.
    fd_ = -1;
    if (closed != 0 && errno != EINTR)
        throw JobFailure{"could not write " + shown_ + ": " + std::strerror(errno ? errno : EIO)};
}

void OutputFile::commit(const std::atomic<bool>* interrupted)
{
    close();
    // Last check before the rename: a throw here leaves partial_ set, so the destructor removes
    // the partial file and path_ stays untouched.
    stopifinterrupted(interrupted);
    // Synced first when it replaces a file of that name (finishpartial).
    if (const std::string failed = finishpartial(partial_, path_); !failed.empty()) throw JobFailure{failed};
    partial_.clear();
}

}  // namespace tovrin
