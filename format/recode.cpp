#include "format/recode.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <numeric>
#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define TOVRIN_SHUFFLES 1
#include <tmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrin {

// ---------------------------------------------------------------------------
// The portable path: any processor, any number of frames.

namespace {

// Re-codes frames of one input into its channels of the output frame.
// B bytes per sample, C channels in the input (1 = mono, fed to both of its pair).
template <int B, int C>
void recodeslot(const std::uint8_t* in, std::size_t frames, std::uint8_t* out, std::size_t outstride)
{
    constexpr int outchannels = C == 1 ? 2 : C;
    if constexpr (B == 2 && C <= 2) {
        // 16 bits: swap the bytes of each half of a 32-bit word, which is the
        // same on hosts of either byte order.
        for (std::size_t f = 0; f < frames; ++f, in += 2 * C, out += outstride) {
            if constexpr (C == 2) {
                std::uint32_t word;
                std::memcpy(&word, in, 4);
                word = ((word & 0x00FF00FFu) << 8) | ((word >> 8) & 0x00FF00FFu);
                std::memcpy(out, &word, 4);
            } else {
                std::uint16_t sample;
                std::memcpy(&sample, in, 2);
                sample = static_cast<std::uint16_t>((sample << 8) | (sample >> 8));
                std::memcpy(out, &sample, 2);
                std::memcpy(out + 2, &sample, 2);
            }
        }
        return;
    }
    for (std::size_t f = 0; f < frames; ++f, in += B * C, out += outstride) {
        for (int k = 0; k < outchannels; ++k) {
            const std::uint8_t* s = in + (C == 1 ? 0 : k) * B;
            std::uint8_t* d = out + k * B;
            if constexpr (B == 1) {
                d[0] = static_cast<std::uint8_t>(s[0] ^ 0x80);  // unsigned, 128 = zero -> signed
            } else if constexpr (B == 2) {
                d[0] = s[1];
                d[1] = s[0];
            } else {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
    }
}

using Slot = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t);

template <int B>
Slot slotfor(int channels)
{
    switch (channels) {
    case 1: return recodeslot<B, 1>;
    case 2: return recodeslot<B, 2>;
    case 4: return recodeslot<B, 4>;
    default: return recodeslot<B, 6>;
    }
}

Slot slotfor(int bytes, int channels)
{
    switch (bytes) {
    case 1: return slotfor<1>(channels);
    case 2: return slotfor<2>(channels);
    default: return slotfor<3>(channels);
    }
}

std::uint64_t swap16x4(std::uint64_t word)
{
    return ((word & 0x00FF00FF00FF00FFull) << 8) | ((word >> 8) & 0x00FF00FF00FF00FFull);
}

#if defined(__SSE2__)
// Swaps the two bytes of each of the eight 16-bit lanes.
__m128i swaplanes(__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); }
__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store16(std::uint8_t* p, __m128 x) { _mm_storeu_ps(reinterpret_cast<float*>(p), x); }
__m128 pairs(__m128i x) { return _mm_castsi128_ps(x); }  // four 32-bit lanes, one stereo frame each
#endif

// Swaps the two bytes of every 16-bit sample of a run.
void swap16(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), swaplanes(load16(in + i)));
#endif
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        word = swap16x4(word);
        std::memcpy(out + i, &word, 8);
    }
    for (; i + 2 <= size; i += 2) {
        out[i] = in[i + 1];
        out[i + 1] = in[i];
    }
}

// N stereo 16-bit inputs (N = 2 or 3) into frames of N pairs, in one pass over
// the output. On little-endian hosts two frames at a time: each input gives one
// 64-bit word of two pairs, and the words are regrouped into output words.
template <int N>
void interleave16(const std::uint8_t* const* in, std::size_t frames, std::uint8_t* out)
{
    static_assert(N == 2 || N == 3);
    std::size_t f = 0;
#if defined(__SSE2__)
    // Four frames at a time; A, B, C are the inputs, each lane one stereo frame.
    for (; f + 4 <= frames; f += 4, out += 16 * N) {
        const __m128i a = swaplanes(load16(in[0] + 4 * f));
        const __m128i b = swaplanes(load16(in[1] + 4 * f));
        if constexpr (N == 2) {
            store16(out, pairs(_mm_unpacklo_epi32(a, b)));       // A0 B0 A1 B1
            store16(out + 16, pairs(_mm_unpackhi_epi32(a, b)));  // A2 B2 A3 B3
        } else {
            const __m128i c = swaplanes(load16(in[2] + 4 * f));
            const __m128 ablo = pairs(_mm_unpacklo_epi32(a, b));                     // A0 B0 A1 B1
            const __m128 abhi = pairs(_mm_unpackhi_epi32(a, b));                     // A2 B2 A3 B3
            const __m128 calo = pairs(_mm_unpacklo_epi32(c, a));                     // C0 A0 C1 A1
            const __m128 cahi = pairs(_mm_unpackhi_epi32(c, a));                     // C2 A2 C3 A3
            const __m128 bclo = pairs(_mm_unpacklo_epi32(b, c));                     // B0 C0 B1 C1
            const __m128 bchi = pairs(_mm_unpackhi_epi32(b, c));                     // B2 C2 B3 C3
            store16(out, _mm_shuffle_ps(ablo, calo, _MM_SHUFFLE(3, 0, 1, 0)));       // A0 B0 C0 A1
            store16(out + 16, _mm_shuffle_ps(bclo, abhi, _MM_SHUFFLE(1, 0, 3, 2)));  // B1 C1 A2 B2
            store16(out + 32, _mm_shuffle_ps(cahi, bchi, _MM_SHUFFLE(3, 2, 3, 0)));  // C2 A3 B3 C3
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t low = 0x00000000FFFFFFFFull;
        constexpr std::uint64_t high = 0xFFFFFFFF00000000ull;
        for (; f + 2 <= frames; f += 2, out += 8 * N) {
            std::uint64_t w[N];
            for (int i = 0; i < N; ++i) {
                std::memcpy(&w[i], in[i] + 4 * f, 8);
                w[i] = swap16x4(w[i]);  // low half: frame f, high half: frame f + 1
            }
            if constexpr (N == 2) {
                const std::uint64_t o[2] = {(w[0] & low) | (w[1] << 32), (w[0] >> 32) | (w[1] & high)};
                std::memcpy(out, o, sizeof o);
            } else {
                const std::uint64_t o[3] = {(w[0] & low) | (w[1] << 32), (w[2] & low) | (w[0] & high),
                                            (w[1] >> 32) | (w[2] & high)};
                std::memcpy(out, o, sizeof o);
            }
        }
    }
    for (; f < frames; ++f, out += 4 * N) {
        for (int i = 0; i < N; ++i) {
            std::uint32_t word;
            std::memcpy(&word, in[i] + 4 * f, 4);
            word = ((word & 0x00FF00FFu) << 8) | ((word >> 8) & 0x00FF00FFu);
            std::memcpy(out + 4 * i, &word, 4);
        }
    }
}

constexpr int outchannels(int channels) { return channels == 1 ? 2 : channels; }

void portable(int bytes, const std::vector<int>& channels, const std::uint8_t* const* in, std::size_t frames,
              std::uint8_t* out, std::size_t outframe)
{
    const bool stereo = std::all_of(channels.begin(), channels.end(), [](int c) { return c == 2; });
    if (bytes == 2 && channels.size() == 1 && channels[0] != 1) {
        swap16(in[0], frames * outframe, out);
    } else if (bytes == 2 && stereo && channels.size() > 1) {
        (channels.size() == 2 ? interleave16<2> : interleave16<3>)(in, frames, out);
    } else {
        std::size_t offset = 0;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            slotfor(bytes, channels[i])(in[i], frames, out + offset, outframe);
            offset += static_cast<std::size_t>(bytes * outchannels(channels[i]));
        }
    }
}

// Whether a Recoder made now may take the byte-shuffle kernels: true, but for
// the tests that check the portable path against them (allowshuffles). Read
// as each Recoder is made, on whichever thread makes it; a Recoder keeps the
// kernel it was made with.
std::atomic<bool> shufflesallowed{true};

}  // namespace

// ---------------------------------------------------------------------------
// The shuffles. A group of frames whose output is a whole number of 16-byte
// vectors is re-coded vector by vector: each output vector is the OR of a few
// byte shuffles, one for every 16-byte window of an input that holds some of
// its bytes. A shuffle puts each byte in its place (reversed into big-endian
// order, a mono sample twice) and zeroes the places other windows fill.
//
//   input A  | a0 a1 a2 a3 a4 a5 | a6 ...          (frame 0 of A, frame 1 ...)
//   input B  | b0 b1 b2 b3 b4 b5 | b6 ...
//   output   | a2 a1 a0 a5 a4 a3 b2 b1 b0 b5 b4 b3 | a8 ...
//              \___ shuffle of A's window ___/ \__ shuffle of B's window
//
// The plan of every arrangement is worked out at compile time, so each
// arrangement's loop is straight-line code over constant masks.

namespace {

struct Step {
    alignas(16) std::uint8_t mask[16] = {};  // source byte of each output byte from the window; 0x80 = none
    std::uint32_t offset = 0;                // of the window, from the group's start in its input
    std::uint32_t out = 0;                   // of the output vector, from the group's start
    int input = 0;
    bool store = false;  // the last window of its output vector: store it
};

constexpr int maxsteps = 64;
constexpr int maxgroupbytes = 160;

struct Plan {
    Step steps[maxsteps] = {};
    int count = 0;
    std::size_t groupframes = 0;
    std::size_t ingroup[3] = {};  // bytes of each input per group
    std::size_t reach[3] = {};    // bytes of each input a group reads, from its start
    int inputs = 0;
    bool flip = false;  // 8 bits: unsigned to signed
};

constexpr Plan makeplan(int bytes, int c0, int c1, int c2)
{
    Plan plan;
    const int channels[3] = {c0, c1, c2};
    plan.inputs = c2 ? 3 : c1 ? 2 : 1;
    std::size_t outframe = 0;
    for (int i = 0; i < plan.inputs; ++i) outframe += static_cast<std::size_t>(bytes * outchannels(channels[i]));
    // Frames per group: a whole number of vectors, at least four of them.
    const std::size_t step = 16 / std::gcd(outframe, std::size_t{16});  // the fewest frames that fill whole vectors
    std::size_t frames = step;
    while (frames * outframe < 64) frames += step;
    plan.groupframes = frames;
    plan.flip = bytes == 1;

    // Where each output byte of the group comes from.
    int sourceinput[maxgroupbytes] = {};
    std::uint32_t sourceoffset[maxgroupbytes] = {};
    std::size_t n = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int i = 0; i < plan.inputs; ++i) {
            const int c = channels[i];
            for (int k = 0; k < outchannels(c); ++k) {
                for (int b = 0; b < bytes; ++b, ++n) {
                    sourceinput[n] = i;
                    sourceoffset[n] =
                        static_cast<std::uint32_t>(f * static_cast<std::size_t>(bytes * c) +
                                                   static_cast<std::size_t>((c == 1 ? 0 : k) * bytes + bytes - 1 - b));
                }
            }
        }
    }
    for (int i = 0; i < plan.inputs; ++i) plan.ingroup[i] = frames * static_cast<std::size_t>(bytes * channels[i]);

    for (std::size_t v = 0; v < n; v += 16) {
        for (int i = 0; i < plan.inputs; ++i) {
            bool left[16] = {};
            int count = 0;
            for (std::size_t j = 0; j < 16; ++j)
                if (sourceinput[v + j] == i) left[j] = true, ++count;
            while (count > 0) {
                std::uint32_t low = ~0u;
                for (std::size_t j = 0; j < 16; ++j)
                    if (left[j]) low = std::min(low, sourceoffset[v + j]);
                std::uint32_t high = low;
                for (std::size_t j = 0; j < 16; ++j)
                    if (left[j] && sourceoffset[v + j] < low + 16) high = std::max(high, sourceoffset[v + j]);
                // The window covers low..high; kept inside the group where it fits.
                std::uint32_t start = low;
                const auto ingroup = static_cast<std::uint32_t>(plan.ingroup[i]);
                if (ingroup >= 16) start = std::min(start, ingroup - 16);
                start = std::max(start, high >= 15 ? high - 15 : 0u);
                Step& s = plan.steps[plan.count++];
                for (std::uint8_t& m : s.mask) m = 0x80;
                s.offset = start;
                s.out = static_cast<std::uint32_t>(v);
                s.input = i;
                for (std::size_t j = 0; j < 16; ++j) {
                    if (left[j] && sourceoffset[v + j] <= high) {
                        s.mask[j] = static_cast<std::uint8_t>(sourceoffset[v + j] - start);
                        left[j] = false;
                        --count;
                    }
                }
                plan.reach[i] = std::max<std::size_t>(plan.reach[i], start + 16);
            }
        }
        plan.steps[plan.count - 1].store = true;
    }
    return plan;
}

#if defined(TOVRIN_SHUFFLES)
#define TOVRIN_SSSE3 __attribute__((target("ssse3")))

bool processorshuffles() { return __builtin_cpu_supports("ssse3"); }

template <int B, int C0, int C1, int C2>
constexpr Plan planof = makeplan(B, C0, C1, C2);

template <const Plan& P, std::size_t I>
TOVRIN_SSSE3 __attribute__((always_inline)) inline void shufflestep(const std::uint8_t* const* base, std::uint8_t* out,
                                                                    __m128i& vector)
{
    constexpr const Step& s = P.steps[I];
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base[s.input] + s.offset));
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(s.mask));
    vector = _mm_or_si128(vector, _mm_shuffle_epi8(window, mask));
    if constexpr (s.store) {
        if constexpr (P.flip) vector = _mm_xor_si128(vector, _mm_set1_epi8(static_cast<char>(0x80)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s.out), vector);
        vector = _mm_setzero_si128();
    }
}

template <const Plan& P, std::size_t... I>
TOVRIN_SSSE3 __attribute__((always_inline)) inline void shufflegroup(const std::uint8_t* const* base, std::uint8_t* out,
                                                                     std::index_sequence<I...>)
{
    __m128i vector = _mm_setzero_si128();
    (shufflestep<P, I>(base, out, vector), ...);
}

template <int B, int C0, int C1, int C2>
TOVRIN_SSSE3 std::size_t shuffleframes(const std::uint8_t* const* in, std::size_t frames, std::uint8_t* out)
{
    static constexpr const Plan& plan = planof<B, C0, C1, C2>;
    static_assert(plan.count <= maxsteps);
    // Whole groups, as many as can read their windows within the inputs.
    std::size_t groups = frames / plan.groupframes;
    for (int i = 0; i < plan.inputs; ++i) {
        const std::size_t total = frames * (plan.ingroup[i] / plan.groupframes);
        const std::size_t fit = total < plan.reach[i] ? 0 : (total - plan.reach[i]) / plan.ingroup[i] + 1;
        groups = std::min(groups, fit);
    }
    const std::uint8_t* base[3] = {in[0], plan.inputs > 1 ? in[1] : in[0], plan.inputs > 2 ? in[2] : in[0]};
    constexpr std::size_t outgroup = plan.steps[plan.count - 1].out + 16;
    for (std::size_t g = 0; g < groups; ++g, out += outgroup) {
        shufflegroup<plan>(base, out, std::make_index_sequence<static_cast<std::size_t>(plan.count)>{});
        for (int i = 0; i < plan.inputs; ++i) base[i] += plan.ingroup[i];
    }
    return groups * plan.groupframes;
}

template <int B>
Recoder::Kernel kernelof(int c0, int c1, int c2)
{
    // One arrangement to a cell, laid out as a table.
    // clang-format off
#define TOVRIN_ARRANGEMENT(a, b, c) \
    if (c0 == a && c1 == b && c2 == c) \
        return &shuffleframes<B, a, b, c>;
    TOVRIN_ARRANGEMENT(1, 0, 0) TOVRIN_ARRANGEMENT(2, 0, 0) TOVRIN_ARRANGEMENT(4, 0, 0) TOVRIN_ARRANGEMENT(6, 0, 0)
    TOVRIN_ARRANGEMENT(1, 1, 0) TOVRIN_ARRANGEMENT(1, 2, 0) TOVRIN_ARRANGEMENT(2, 1, 0) TOVRIN_ARRANGEMENT(2, 2, 0)
    TOVRIN_ARRANGEMENT(1, 1, 1) TOVRIN_ARRANGEMENT(1, 1, 2) TOVRIN_ARRANGEMENT(1, 2, 1) TOVRIN_ARRANGEMENT(1, 2, 2)
    TOVRIN_ARRANGEMENT(2, 1, 1) TOVRIN_ARRANGEMENT(2, 1, 2) TOVRIN_ARRANGEMENT(2, 2, 1) TOVRIN_ARRANGEMENT(2, 2, 2)
#undef TOVRIN_ARRANGEMENT
    return nullptr;
}
// clang-format on

Recoder::Kernel kernelfor(int bytes, const std::vector<int>& channels)
{
    if (channels.empty() || channels.size() > 3) return nullptr;
    const int c0 = channels[0], c1 = channels.size() > 1 ? channels[1] : 0, c2 = channels.size() > 2 ? channels[2] : 0;
    switch (bytes) {
    case 1: return kernelof<1>(c0, c1, c2);
    case 2: return kernelof<2>(c0, c1, c2);
    case 3: return kernelof<3>(c0, c1, c2);
    default: return nullptr;
    }
}
#else
bool processorshuffles() { return false; }
Recoder::Kernel kernelfor(int, const std::vector<int>&) { return nullptr; }
#endif

}  // namespace

Recoder::Recoder(int bytes, const std::vector<int>& channels) : bytes_(bytes), channels_(channels)
{
    if (shufflesallowed.load() && processorshuffles()) kernel_ = kernelfor(bytes_, channels_);
}

Recoder::~Recoder() = default;

std::size_t Recoder::inframebytes(std::size_t input) const
{
    return static_cast<std::size_t>(bytes_ * channels_[input]);
}

std::size_t Recoder::outframebytes() const
{
    std::size_t size = 0;
    for (int c : channels_) size += static_cast<std::size_t>(bytes_ * outchannels(c));
    return size;
}

bool Recoder::shuffles() const { return kernel_ != nullptr; }

void Recoder::allowshuffles(bool allowed) { shufflesallowed.store(allowed); }

void Recoder::run(const std::uint8_t* const* in, std::size_t frames, std::uint8_t* out) const
{
    const std::size_t outframe = outframebytes();
    const std::size_t done = kernel_ ? kernel_(in, frames, out) : 0;
    if (done == frames) return;
    const std::uint8_t* rest[3] = {};
    for (std::size_t i = 0; i < channels_.size(); ++i) rest[i] = in[i] + done * inframebytes(i);
    portable(bytes_, channels_, rest, frames - done, out + done * outframe, outframe);
}

}  // namespace tovrin
