/*
 * Converts between the in-memory header and samples and their big-endian bytes. The header is
 * built in one pass into a buffer sized beforehand, so the length calculation and the writer must
 * agree on every byte. The integer helpers carry both the header fields and the stored samples.
 * Playback decoding runs in bulk: where the compiler and processor allow, a vector loop takes the
 * front of the block and a portable loop finishes it.
 */
#include "format/vorn.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define TOVRIN_DECODE_SHUFFLES 1
// Enables SSSE3 for the marked functions alone, so the rest of the build needs no such flag; they
// may run only after the processor check.
#define TOVRIN_SSSE3 __attribute__((target("ssse3")))
#include <tmmintrin.h>
#endif

#include <algorithm>

namespace tovrin {

std::string unsupportedrate(std::uint32_t rate) { return "unsupported sample rate: " + std::to_string(rate) + " Hz"; }

bool isknownid(std::string_view id)
{
    return std::find(vornknownids.begin(), vornknownids.end(), id) != vornknownids.end();
}

// Clips each text as encodeheader does, because that function allocates exactly this many bytes.
// Texts of 2 and 300 bytes give 50 + 7 + 260 = 317.
std::size_t vornheaderlength(const std::vector<VornTag>& tags)
{
    std::size_t length = vornfixedheader;
    for (const auto& tag : tags) length += 5 + std::min(tag.text.size(), vorntextmax);
    return length;
}

// Fills from the last byte backwards, low bits first; bits above the width are dropped.
void putbe(std::uint8_t* out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

std::uint64_t getbe(const std::uint8_t* in, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | in[i];
    return value;
}

void putbe10(std::uint8_t* out, std::uint64_t value)
{
    out[0] = 0;
    out[1] = 0;
    putbe(out + 2, value, 8);
}

// Refuses a value with either of the top two bytes set, since the result could not hold it.
std::optional<std::uint64_t> getbe10(const std::uint8_t* in)
{
    if (in[0] != 0 || in[1] != 0) return std::nullopt;
    return getbe(in + 2, 8);
}

std::vector<std::uint8_t> encodeheader(const VornHeader& header)
{
    const std::size_t length = vornheaderlength(header.tags);
    std::vector<std::uint8_t> out(length, 0);
    std::uint8_t* p = out.data();
    auto put = [&p](std::string_view bytes) {
        std::copy(bytes.begin(), bytes.end(), p);
        p += bytes.size();
    };
    put(vornmagic);
    put(vorncoding);
    // These writes don't move p, which stands at offset 8; the data size at p + 13 thus lands at
    // offset 21, matching vorndatasizeoffset.
    putbe(p, length, 4);
    putbe(p + 4, header.channels, 3);
    putbe(p + 7, header.bitdepth, 2);
    putbe(p + 9, header.samplerate, 4);
    putbe10(p + 13, header.datasize);
    p += 4 + 3 + 2 + 4 + 10 + 10;  // the reserved ten bytes stay zero
    put(vorntags);
    *p++ = static_cast<std::uint8_t>(header.tags.size());
    for (const auto& tag : header.tags) {
        put(std::string_view(tag.id).substr(0, 4));
        const std::size_t size = std::min(tag.text.size(), vorntextmax);
        *p++ = static_cast<std::uint8_t>(size);
        put(std::string_view(tag.text).substr(0, size));
    }
    put(vornleaf);
    return out;
}

int bytespersample(int bitdepth)
{
    switch (bitdepth) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    default: return 0;
    }
}

double fullscale(int bitdepth)
{
    switch (bitdepth) {
    case 8: return 257.0 / 2;
    case 16: return 65536.0 / 2;
    case 24: return 16777216.0 / 2;
    default: return 0;
    }
}

std::int32_t getsample(const std::uint8_t* in, int bytes)
{
    switch (bytes) {
    case 1: return static_cast<std::int8_t>(in[0]);
    case 2: return static_cast<std::int16_t>((in[0] << 8) | in[1]);
    case 3: {
        // Values from 0x800000 up are negative: FF FF FE reads as 16777214, less 16777216 is -2.
        const std::int32_t raw = (in[0] << 16) | (in[1] << 8) | in[2];
        return raw >= 0x800000 ? raw - 0x1000000 : raw;
    }
    default: return 0;
    }
}

void putsample(std::uint8_t* out, std::int32_t value, int bytes)
{
    // Going through unsigned keeps the two's complement bits, so -2 in three bytes is stored as FF
    // FF FE.
    putbe(out, static_cast<std::uint32_t>(value), bytes);
}

float decodesample(const std::uint8_t* in, int bytes, double divisor, double volume)
{
    return static_cast<float>(getsample(in, bytes) / divisor * volume);
}

namespace {

#if defined(TOVRIN_DECODE_SHUFFLES)
// Sixteen- and 24-bit samples four at a time: a byte shuffle puts each
// big-endian sample at the top of a 32-bit lane (the lowest byte zero), an
// arithmetic shift brings it down with its sign, and the conversion and the
// gain are those of the portable loop, so the floats are the same. Each step
// loads sixteen bytes: the loops stop while that many are left. Returns the
// samples done.
TOVRIN_SSSE3 std::size_t decode16(const std::uint8_t* in, std::size_t count, float gain, float* out)
{
    // Index -1 writes a zero byte. Lanes are little-endian, so indices 1, 0 put the sample's high
    // byte on top: 80 01 becomes 0x80010000, and the shift gives -32767.
    const __m128i mask = _mm_setr_epi8(-1, -1, 1, 0, -1, -1, 3, 2, -1, -1, 5, 4, -1, -1, 7, 6);
    const __m128 scale = _mm_set1_ps(gain);
    std::size_t i = 0;
    // Eight samples must remain because a load spans 16 bytes, though four are used; up to seven
    // are left for the caller.
    for (; i + 8 <= count; i += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        const __m128i words = _mm_srai_epi32(_mm_shuffle_epi8(bytes, mask), 16);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(words), scale));
    }
    return i;
}

TOVRIN_SSSE3 std::size_t decode24(const std::uint8_t* in, std::size_t count, float gain, float* out)
{
    const __m128i mask = _mm_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9);
    const __m128 scale = _mm_set1_ps(gain);
    std::size_t i = 0;
    // Four samples use 12 bytes but the load takes 16, so five samples (15 bytes) are too few and
    // six are required.
    for (; i + 6 <= count; i += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
        const __m128i words = _mm_srai_epi32(_mm_shuffle_epi8(bytes, mask), 8);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(words), scale));
    }
    return i;
}

const bool decodeshuffles = __builtin_cpu_supports("ssse3");
#endif

}  // namespace

// The vector loops report how many samples they did; the pointers and count move past those, and
// the switch decodes the remainder, or the whole block when no vector loop ran. An unknown width
// yields silence.
void decodesamples(const std::uint8_t* in, std::size_t count, int bytes, float gain, float* out)
{
#if defined(TOVRIN_DECODE_SHUFFLES)
    if (decodeshuffles && (bytes == 2 || bytes == 3)) {
        const std::size_t done = bytes == 2 ? decode16(in, count, gain, out) : decode24(in, count, gain, out);
        in += done * static_cast<std::size_t>(bytes);
        out += done;
        count -= done;
    }
#endif
    switch (bytes) {
    case 1:
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(static_cast<std::int8_t>(in[i])) * gain;
        break;
    case 2:
        for (std::size_t i = 0; i < count; ++i, in += 2)
            out[i] = static_cast<float>(static_cast<std::int16_t>((in[0] << 8) | in[1])) * gain;
        break;
    case 3:
        for (std::size_t i = 0; i < count; ++i, in += 3) {
            // Shift the 24 bits to the top of a 32-bit word and back to extend the sign.
            const std::uint32_t word =
                (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8);
            out[i] = static_cast<float>(static_cast<std::int32_t>(word) >> 8) * gain;
        }
        break;
    default: std::fill(out, out + count, 0.0f);
    }
}

// An extension already in base stays: "a.wav" with 2 channels gives "a.wav.2.vorn".
std::string vornfilename(std::string_view base, int channels)
{
    const std::string name = base.empty() ? std::string("blank") : std::string(base);
    return name + "." + std::to_string(channels) + ".vorn";
}

}  // namespace tovrin
