// Writes the seed corpus of the fuzz targets: small files of every layout the
// project reads, made with its own header encoder and a plain WAV builder.
//   makeseeds <folder>   fills <folder>/header, <folder>/wavprobe, <folder>/create
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "format/vorn.h"

using namespace tovrin;

namespace {

// Lowest byte first, and only the low width bytes are kept: le(300, 4) gives 2C 01 00 00.
std::string le(std::uint32_t value, int width)
{
    std::string out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// The size field counts the body alone, while an odd body gets one zero byte after it to keep the
// next chunk on an even offset. 17 sample bytes are stored as size 17 followed by 18 bytes.
std::string chunk(const std::string& id, const std::string& body)
{
    return id + le(static_cast<std::uint32_t>(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// size is the length of the body and is meant to be 16, 18 or 40. A sample's bits are rounded up
// to whole bytes, so 4 channels of 24 bits give a frame of 12 bytes and, at 48000 Hz, 576000 bytes
// per second.
std::string fmt(int tag, int channels, std::uint32_t rate, int bits, int size)
{
    const int align = channels * ((bits + 7) / 8);
    std::string body = le(static_cast<std::uint32_t>(tag), 2) + le(static_cast<std::uint32_t>(channels), 2) +
                       le(rate, 4) + le(rate * static_cast<std::uint32_t>(align), 4) +
                       le(static_cast<std::uint32_t>(align), 2) + le(static_cast<std::uint32_t>(bits), 2);
    // The length of the extension that follows this field: 0 for size 18, and 22 for size 40,
    // which is 2 + 4 + 16 bytes.
    if (size >= 18) body += le(static_cast<std::uint32_t>(size - 18), 2);
    if (size == 40)
        body += le(static_cast<std::uint32_t>(bits), 2) + le(3, 4) +
                std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    return chunk("fmt ", body);
}

// The size covers "WAVE" and the chunks, but not the first 8 bytes of the file.
std::string riff(const std::string& chunks)
{
    return "RIFF" + le(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

// A fixed pattern (11, 48, 85, ...), so that each run writes the same corpus.
std::string samples(std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    return out;
}

std::string vorn(int channels, int bits, std::uint32_t rate, std::size_t frames, std::vector<VornTag> tags)
{
    VornHeader header;
    header.channels = static_cast<std::uint32_t>(channels);
    header.bitdepth = static_cast<std::uint16_t>(bits);
    header.samplerate = rate;
    // 5 frames of 4 channels at 24 bits make 5 * 4 * 3 = 60 bytes, and exactly that many samples
    // follow the header.
    header.datasize = frames * static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8);
    header.tags = std::move(tags);
    const std::vector<std::uint8_t> head = encodeheader(header);
    return std::string(head.begin(), head.end()) + samples(header.datasize);
}

void put(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A seed that can't be written is reported, and the run goes on with the next.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        std::perror(path.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: makeseeds <folder>\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::vector<VornTag> five = {
        {"trck", "Seed"}, {"arti", "Tovrin"}, {"albm", "Corpus"}, {"year", "2024"}, {"tnum", "1"}};
    put(folder / "header/plain-2ch-16", vorn(2, 16, 44100, 8, {}));
    put(folder / "header/tags-4ch-24", vorn(4, 24, 48000, 5, five));
    put(folder / "header/odd-6ch-8", vorn(6, 8, 22050, 3, {{"note", "x"}, {"zzzz", "unknown id"}}));
    put(folder / "header/cut-short", vorn(2, 16, 44100, 4, five).substr(0, 60));

    const std::string wavs[][2] = {
        {"canonical-2ch-16", riff(fmt(1, 2, 44100, 16, 16) + chunk("data", samples(32)))},
        {"mono-8", riff(fmt(1, 1, 8000, 8, 16) + chunk("data", samples(17)))},
        {"fmt18-4ch-24", riff(fmt(1, 4, 48000, 24, 18) + chunk("data", samples(48)))},
        {"extensible-6ch-16", riff(fmt(0xFFFE, 6, 96000, 16, 40) + chunk("data", samples(48)))},
        {"list-before-data",
         riff(fmt(1, 2, 44100, 16, 16) + chunk("LIST", "INFOISFT\x04\0\0\0seed") + chunk("data", samples(16)))},
        {"float", riff(fmt(3, 2, 44100, 32, 18) + chunk("data", samples(16)))},
        {"no-data", riff(fmt(1, 2, 44100, 16, 16) + samples(16))},
    };
    for (const auto& [name, bytes] : wavs) {
        put(folder / "wavprobe" / name, bytes);
        // fuzz_create takes its options from the first byte: zero means slot 1 alone, no track
        // info and no manual header.
        put(folder / "create" / name, std::string(1, '\0') + bytes);
    }
    // 5 is binary 101: slots 1 and 2, with track info.
    put(folder / "create/two-slots-tags", std::string(1, '\x05') + wavs[0][1]);
    // 10 is binary 01010: slots 1, 2 and 3, no track info, and entry 1 of the manual headers, 44.
    put(folder / "create/three-slots-header44", std::string(1, '\x0A') + wavs[1][1]);
    put(folder / "create/slots2and3", std::string(1, '\x03') + wavs[4][1]);
    return 0;
}
