// Writing .vorn fixtures for the playback tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/backend.h"
#include "format/vorn.h"

namespace tovrin::test {

// A header for channels x bits at rate, data size from the sample count.
VornHeader vornheader(int channels, int bits, int rate, std::uint64_t datasize, std::vector<VornTag> tags = {});

// Writes a .vorn file under the test's temporary folder and returns its path:
// the header of vornheader() and then samples, each stored in bits / 8 bytes.
std::string writevorn(const std::string& name, int channels, int bits, int rate,
                      const std::vector<std::int32_t>& samples);
// The same with raw sample bytes (for files cut short and odd layouts).
std::string writevornbytes(const std::string& name, const VornHeader& header, const std::vector<std::uint8_t>& data);

// A signal as a 24-bit file: each value quantised to 24 bits. Returns the path;
// expected receives what the players should decode at volume 1.0.
std::string writesignal(const std::string& name, const Block& signal, int rate, Block* expected = nullptr);

// A folder for test files, made once per process (a TempDir) and removed at exit.
std::string testfolder();

// The playback flags back at their start values: nothing playing, not paused
// or stopped, volume 1.0, pre-buffer off.
void resetplayback();

}  // namespace tovrin::test
