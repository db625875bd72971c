// The life of one output file (a created .vorn file, an export), from its
// hidden partial file to its name: one way for every file the program writes.
//
//   OutputFile out(path, "an export", shown);
//   out.create();                      // ".<name>.<pid>-<n>.part" beside path
//   ... out.write(...) or out.fd() ... // a job's own steps
//   out.close();
//   out.commit(interrupted);           // renamed onto path: the file is whole
//
// Until commit, the partial file goes with the object (a failure, an
// exception), and with the process when it ends at once (removepartials).
// A step that fails throws JobFailure with its reason; runjob turns whatever
// the steps throw into that reason.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/files.h"

namespace tovrin {

// Why a job's step failed, as the job reports it.
struct JobFailure {
    std::string reason;
};

// Runs steps; nullopt when they went through, else why not: a JobFailure's
// reason, an exception's what(), or "unknown error".
std::optional<std::string> runjob(const std::function<void()>& steps);

// Throws JobFailure "interrupted" once the flag is raised (nullptr: never).
void stopifinterrupted(const std::atomic<bool>* interrupted);

// ui().setprogress(0) at once, then the percentage a few times a second as
// the work goes on, only when it changed.
class ProgressTicker {
public:
    explicit ProgressTicker(std::uint64_t total);
    void at(std::uint64_t done);

private:
    std::uint64_t total_;
    std::chrono::steady_clock::time_point last_;
    int shown_ = 0;
};

class OutputFile {
public:
    // path: the finished file. what: the job, for the line about partial files
    // it removes that a dead process left ("a creation", "an export"). shown:
    // the output's name in reasons. spare: bytes a library adds to the partial
    // name for a file of its own (see partialname).
    OutputFile(std::string path, std::string what, std::string shown, std::size_t spare = 0);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Removes partial files of path left by dead processes, then creates this
    // one (never an existing file) and locks it. Throws JobFailure "could not
    // create a file in <folder>: <reason>".
    void create();
    int fd() const { return fd_; }
    const std::string& partial() const { return partial_; }
    // All of size bytes at the current position, going on after interrupted
    // calls. Throws JobFailure "could not write <shown>: <reason>".
    void write(const void* data, std::size_t size);
    // The same at offset, leaving the current position where it is.
    void writeat(std::uint64_t offset, const void* data, std::size_t size);
    // Closes the descriptor. Throws JobFailure "could not write <shown>: <reason>".
    void close();
    // Closes the descriptor if still open, and renames the partial file onto
    // path unless interrupted is raised. Throws JobFailure.
    void commit(const std::atomic<bool>* interrupted);

private:
    // write, or writeat when offset is given.
    void put(const void* data, std::size_t size, std::optional<std::uint64_t> offset);

    std::string path_, what_, shown_;
    std::size_t spare_;
    std::string partial_;  // "" until created, and again once renamed
    int fd_ = -1;
    std::optional<TrackedPartial> tracked_;
};

}  // namespace tovrin
