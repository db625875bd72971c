/*
 * Builds WAV files as byte strings from the inside out, and handles the files and folders the
 * tests put them in. The little-endian helpers feed fmtbody() and chunk(), riff() wraps finished
 * chunks, and wav() joins these into a whole file. The builders do not check their arguments, so
 * tests can also make files that contradict themselves. A TempDir owns its folder for as long as
 * the object lives.
 */
#include "support/wavfile.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace tovrin::test {

std::string le16(unsigned value) { return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)}; }

std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

std::string hex(std::string_view digits)
{
    std::string out;
    int high = -1;
    for (char c : digits) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        // Digits pair up across skipped characters, so "0 1" gives the single byte 01; a last
        // digit without a partner is dropped.
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

std::string chunk(std::string_view id, std::string_view body)
{
    return chunk(id, body, static_cast<std::uint32_t>(body.size()));
}

std::string chunk(std::string_view id, std::string_view body, std::uint32_t size)
{
    std::string out(id);
    out += le32(size);
    out += body;
    // Goes by the real body, not by size. A 3-byte body takes 12 bytes in all, with the pad byte
    // left out of the size field.
    if (body.size() % 2) out.push_back('\0');
    return out;
}

std::string fmtbody(int channels, std::uint32_t rate, int bits, int fmtsize, int tag, bool floatsub)
{
    // Bytes per frame: 2 channels at 24 bits give 6, and at 48000 Hz a byte rate of 288000.
    const unsigned align = static_cast<unsigned>(channels * bits / 8);
    std::string out = le16(fmtsize == 40 ? 0xFFFE : static_cast<unsigned>(tag)) +
                      le16(static_cast<unsigned>(channels)) + le32(rate) + le32(rate * align) + le16(align) +
                      le16(static_cast<unsigned>(bits));
    if (fmtsize == 18) {
        out += le16(0);
    } else if (fmtsize == 40) {
        // 22 counts what follows: 2 bytes of valid bits, 4 of channel mask and 16 of sub-format.
        // The zero mask names no speaker positions.
        out += le16(22) + le16(static_cast<unsigned>(bits)) + le32(0);
        out += le16(floatsub ? 3 : 1) + hex("0000 0000 1000 8000 00AA 0038 9B71");
    }
    return out;
}

std::string riff(std::string_view chunks)
{
    // The size leaves out "RIFF" and itself but counts "WAVE". With 4 data bytes, wav() passes 24
    // + 12 bytes of chunks, so 40 is stored in a 48-byte file.
    return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + std::string(chunks);
}

std::string wav(int channels, std::uint32_t rate, int bits, std::string_view data)
{
    return riff(chunk("fmt ", fmtbody(channels, rate, bits)) + chunk("data", data));
}

void writefile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readfile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-test-XXXXXX").string();
    // mkdtemp() writes the chosen name over the X's, so it needs a buffer it may change.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a test folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all() reports failure without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::listing() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare the result with a fixed string.
    std::sort(names.begin(), names.end());
    std::ostringstream out;
    for (std::size_t i = 0; i < names.size(); ++i) out << (i ? " " : "") << names[i];
    return out.str();
}

}  // namespace tovrin::test
