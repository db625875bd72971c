// Builders for small WAV files, file reading and writing, and TempDir: the
// temporary folder of the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovrin::test {

// Little-endian integers as bytes.
std::string le16(unsigned value);
std::string le32(std::uint32_t value);

// Bytes from hex digits; blanks are ignored: hex("01 02 ff").
std::string hex(std::string_view digits);

// One RIFF chunk: id, size (the body's, unless given), body, a pad byte when odd.
std::string chunk(std::string_view id, std::string_view body);
std::string chunk(std::string_view id, std::string_view body, std::uint32_t size);

// A fmt chunk body. fmtsize 16 is plain PCM, 18 adds a zero cbSize, 40 is the
// extensible form (tag 0xFFFE) with the PCM sub-format, or the float one when
// floatsub is set.
std::string fmtbody(int channels, std::uint32_t rate, int bits, int fmtsize = 16, int tag = 1, bool floatsub = false);

// "RIFF", size, "WAVE", then the chunks.
std::string riff(std::string_view chunks);

// A canonical file with a 44-byte header.
std::string wav(int channels, std::uint32_t rate, int bits, std::string_view data);

void writefile(const std::filesystem::path& path, std::string_view bytes);
std::string readfile(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }
    // The names in the folder, sorted.
    std::string listing() const;

private:
    std::filesystem::path path_;
};

}  // namespace tovrin::test
