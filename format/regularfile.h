// Opening an input file without ever waiting on it.
//
// A named pipe blocks open() until a writer appears, and a device may block a
// read for ever; a folder opens but cannot be read. Every file the program
// reads as input (.vorn files, WAV files) is opened here: non-blocking first,
// then checked with fstat, so that anything but a regular file is refused with
// "not a regular file" before a single byte is read.
#pragma once

#include <cstdio>
#include <string>

namespace tovrin {

// A regular file open for reading (blocking, close-on-exec), or -1 with reason
// set: "not a regular file", or the system's reason ("No such file or directory").
int openregular(const std::string& path, std::string& reason);

// The same as a stdio stream, for "rb" reading; nullptr with reason set.
std::FILE* fopenregular(const std::string& path, std::string& reason);

// The hidden name a file is written under until it is whole and renamed to
// filename: ".<filename>.<pid>-<n>.part", n counting up in this process.
std::string partialname(const std::string& filename);

}  // namespace tovrin
