// Files as the program reads and writes them.
//
// Opening an input file without ever waiting on it.
//
// A named pipe blocks open() until a writer appears, and a device may block a
// read for ever; a folder opens but cannot be read. Every file the program
// reads as input (.vorn files, WAV files) is opened here: non-blocking first,
// then checked with fstat, so that anything but a regular file is refused with
// "not a regular file" before a single byte is read.
//
// And the other end: every file the program writes (.vorn files, exports) is
// written under a hidden partial name and renamed when whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace tovrin {

// A regular file open for reading (blocking, close-on-exec), or -1 with reason
// set: "not a regular file", or the system's reason ("No such file or directory").
int openregular(const std::string& path, std::string& reason);

// The same as a stdio stream, for "rb" reading; nullptr with reason set.
std::FILE* fopenregular(const std::string& path, std::string& reason);

// A stream from fopenregular, closed when it goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InFile = std::unique_ptr<std::FILE, FileCloser>;

// fread of size bytes that goes on after an interrupted call (stdio gives up
// at the first EINTR, with the error flag set). Fewer bytes than size mean the
// end of the file or, with ferror(file) set and errno saying why, a read that
// failed: not an end, and never to be taken for one.
std::size_t readall(std::FILE* file, void* out, std::size_t size);

// read of size bytes from a descriptor that goes on after interrupted and
// short calls. got: the bytes read, fewer than size at the end of the file.
// False when a read failed (errno says why): not an end, and never to be
// taken for one.
bool readfd(int fd, void* out, std::size_t size, std::size_t& got);

// write of size bytes that goes on after interrupted and short calls; false
// when a write failed (errno says why).
bool writefd(int fd, const void* data, std::size_t size);

// Copies size bytes of in from offset on to out's position, inside the kernel
// where the file systems allow it; false when a read or write failed or in
// ended first.
bool copyrange(int in, std::uint64_t offset, std::uint64_t size, int out);

// Moves file to offset bytes from its start, also past 2 GiB; false when it
// cannot (errno says why).
bool seekfile(std::FILE* file, std::uint64_t offset);

// The hidden name a file is written under until it is whole and renamed to
// filename: ".<filename>.<pid>-<n>.part", n counting up in this process. When
// that would be longer than a folder entry may be (255 bytes) while filename
// itself is not, the start of filename with '~' and a hash of all of it stands
// in for filename. spare (up to 32): bytes a library adds to the partial name
// for a file of its own, which must fit as well.
std::string partialname(const std::string& filename, std::size_t spare = 0);
// What FLAC adds to a file's name for the copy it writes while it rewrites
// the file's metadata; removeleftovers finds these beside the partial files.
inline constexpr const char* flaceditsuffix = ".metadata_edit";

// Gives the finished partial file at temppath the name outpath. A file that
// bears that name already is replaced only once the new one is on the disk:
// the partial file is synced before the rename and the folder after it, so
// that a power cut leaves the old file or the new one, never an empty one. A
// name nothing bears yet is taken without a sync (there is nothing to lose,
// and a sync would slow a creation far below the speed of a copy). Returns ""
// when done, else what failed with the system's reason; temppath is then
// still there and outpath as it was.
std::string finishpartial(const std::string& temppath, const std::string& outpath);

// Removes the partial files of filename in folder whose process has died
// (killed, or the machine lost power), saying so on the console as "Removed
// <path>, left over from <what> that did not finish". A file stays when its
// process still exists, or while its writer holds the lock every writer takes
// on its partial file (lockpartial).
void removeleftovers(const std::string& folder, const std::string& filename, const std::string& what);

// Takes that lock on a partial file just created; held until it is closed.
void lockpartial(int fd);

// A partial file being written in this process, known to removepartials()
// from its creation until this is destroyed. The file is made by create (true
// when made) under the same lock as removepartials(), so that a process ending
// at once never leaves one behind; once removepartials() has run, create is
// not called and created() is false.
class TrackedPartial {
public:
    TrackedPartial(std::string path, const std::function<bool()>& create);
    ~TrackedPartial();
    TrackedPartial(const TrackedPartial&) = delete;
    TrackedPartial& operator=(const TrackedPartial&) = delete;
    bool created() const { return created_; }

private:
    std::string path_;
    bool created_ = false;
};

// Removes every partial file still tracked, and keeps new ones from being
// made: for a process about to end or replace itself at once (the window's
// close button, the back-end switch) while a file is being written. The
// writer goes on into a file without a name, and nothing of it stays behind.
void removepartials();
// Lets partial files be made again, after a replacement of the process failed.
void allowpartials();

}  // namespace tovrin
