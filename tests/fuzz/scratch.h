// What the fuzz targets share: a scratch folder of their own, the input as a
// file in it, and the check that stops the run where a promise is broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovrin::fuzz {

// A fresh folder for this process, removed at exit. Console lines of the code
// under test go to /dev/null from here on; libFuzzer reports on standard error.
const std::string& scratchfolder();

// Writes size bytes to name inside the scratch folder and returns its path.
std::string writescratch(const std::string& name, const std::uint8_t* data, std::size_t size);

// The names in a folder, sorted and joined by blanks.
std::string listing(const std::string& folder);

// Removes everything in a folder but keeps the folder.
void emptyfolder(const std::string& folder);

// A broken promise: libFuzzer reports the input that broke it.
inline void require(bool holds)
{
    if (!holds) __builtin_trap();
}

}  // namespace tovrin::fuzz
