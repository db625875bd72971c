#include "format/aiff.h"

#include <cstring>

#include "format/vorn.h"

namespace tovrin {

std::optional<long> aiffrateoffset(std::FILE* file)
{
    unsigned char head[12];
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, file) != sizeof head ||
        std::memcmp(head, "FORM", 4) != 0)
        return std::nullopt;
    // Chunks: a 4-byte id, a 32-bit big-endian size, the body, a pad byte when odd.
    for (long at = 12;;) {
        unsigned char chunk[8];
        if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk)
            return std::nullopt;
        const std::uint32_t size = static_cast<std::uint32_t>(getbe(chunk + 4, 4));
        // Channels (2 bytes), frames (4), bits (2), then the rate (10).
        if (std::memcmp(chunk, "COMM", 4) == 0) return size >= 18 ? std::optional<long>(at + 8 + 8) : std::nullopt;
        if (size > 0x7FFFFFFFu - 9 - static_cast<std::uint32_t>(at)) return std::nullopt;
        at += 8 + static_cast<long>(size) + static_cast<long>(size & 1);
    }
}

std::uint64_t getextended(const unsigned char* in)
{
    // A sign and a 15-bit exponent, then a 64-bit mantissa with its leading 1 explicit.
    const int exponent = (((in[0] & 0x7F) << 8) | in[1]) - 16383;
    if ((in[0] & 0x80) || exponent < 0 || exponent > 63) return 0;
    return getbe(in + 2, 8) >> (63 - exponent);
}

void putextended(std::uint32_t rate, unsigned char* out)
{
    std::memset(out, 0, 10);
    if (rate == 0) return;
    // The leading 1 to the top, the exponent counting the shifts.
    int exponent = 31;
    while (!(rate & 0x80000000u)) {
        rate <<= 1;
        --exponent;
    }
    putbe(out, 16383u + static_cast<unsigned>(exponent), 2);
    putbe(out + 2, std::uint64_t{rate} << 32, 8);
}

}  // namespace tovrin
