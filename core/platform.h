// What the program asks of the operating system beyond standard C++ and the
// libraries it uses. One file implements it for each system
// (core/platform_linux.cpp); a port to another system writes its own, and the
// build takes the one named after the system it builds for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::platform {

// The system's name in the console lines of the players: "linux", "win32" or
// "darwin".
const char* name();

// This process's id, and its parent's.
long processid();
long parentprocessid();

// True when no process of that id runs; one this process may not signal
// counts as running.
bool processgone(long pid);

// A path that starts this very program image again, even when its file was
// replaced since it started (the device-scan helper runs it).
const char* selfimage();

// Ends this process when its parent ends (the device-scan helper, which must
// not outlive the window); does nothing where the system cannot.
void endwithparent();

// A write to a pipe that nobody reads fails (EPIPE) instead of ending the
// process. A handler, not an ignored signal, so that a program started from
// here gets the default back.
void keepthroughbrokenpipes();

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a closed terminal) as bytes on a
// pipe: installs handlers that write each signal's number there, one byte,
// and returns the pipe's read end; -1, with the system's reason in why, when
// it cannot. A signal ignored when the process started stays ignored, and a
// program started later gets the default actions back with its new image.
// With onlythere, the calling thread blocks the three signals, and so does
// every thread it starts afterwards: they stay blocked, and nextinterrupt
// waits for them (sigwait) instead of the handlers taking them, so that no
// thread's call is interrupted, and a thread that does not block them (a
// sanitizer's own, started before main()) is never handed one.
int interruptpipe(bool onlythere, std::string& why);
// Lets the calling thread take the three signals again (without onlythere).
void takeinterrupts();
// The number of the next signal, once it comes (on that pipe, or with
// onlythere waited for); 0 when it cannot be read.
int nextinterrupt(int fd);

// A stream of its own on the file of standard error, which a redirection of
// descriptor 2 (a library's, for a while) does not reach; stderr itself
// where there is none.
std::FILE* ownerrorstream();

// Whether a stream is a terminal.
bool isterminal(std::FILE* stream);

// Opens the null device on each of standard input, output and error that is
// closed, so that files opened later never take their numbers.
void keepstandardstreams();

// Moves an open file to a byte offset from its start, also past 2 GiB; false
// with errno set (EOVERFLOW for an offset the system cannot take).
bool seekto(std::FILE* file, std::uint64_t offset);

// The same from a place given as fseek gives it (SEEK_SET, SEEK_CUR or
// SEEK_END): 0 when done, as fseek answers. And the position, -1 on failure.
int seekfrom(std::FILE* file, std::int64_t offset, int whence);
std::int64_t tellfile(std::FILE* file);

// A path by which the file open as descriptor fd can be opened again.
std::string descriptorpath(int fd);

// A new file in folder, open for reading and writing, that has no name and
// goes when it is closed; -1 with errno set when the system cannot make one.
int unnamedfile(const std::string& folder);

// Takes the exclusive lock of an open file without waiting: false when
// another process holds it (or the system has no such locks).
bool trylock(int fd);

// The libraries opened on first use (core/sharedlibrary.h).
enum class Library { portaudio, alsa, pulse, sndfile, flac, soxr };

// The file to open for a library: on Linux its soname, as the build found it.
// nullptr for a library the system does not use (ALSA elsewhere).
const char* libraryfile(Library which);

// Opens a library file for the rest of the process; nullptr, and the system's
// reason in why, when it cannot.
void* openlibrary(const char* file, std::string& why);

// The function of that name in an opened library; nullptr when it has none.
void* librarysymbol(void* library, const char* name);

// The memory this process can still take, in bytes: what the system has
// available, and no more than a limit set on the process leaves. nullopt when
// unknown.
std::optional<std::uint64_t> freememory();

// Asks the system to back a large buffer with large pages, at once; a hint
// that may do nothing.
void adviselarge(void* data, std::size_t size);

// The running executable's own path (not looked up on PATH); "" when unknown.
// When the file was replaced after the process started, the path of the file
// there now; on Linux it ends in " (deleted)" when it was removed and nothing
// took its place.
std::string runningexecutable();

// "" when the file can be run, else the system's reason.
std::string cannotrun(const std::string& executable);

// Lets the next program image start with standard input, output and error
// only: every other file of the process is closed on the replacement (and
// stays open here if the replacement fails).
void keepstandardfilesonly();

// Replaces the process image with executable run with args (argv[0] is the
// executable). Returns only on failure, with the system's reason.
std::string replaceimage(const std::string& executable, const std::vector<std::string>& args);

}  // namespace tovrin::platform
