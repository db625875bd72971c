/*
 * Finds the loudest absolute sample of each channel in a block and keeps it until the window
 * collects it. The audio path calls record, which measures into a local array, with SSE2 for 2, 4,
 * 6 and 8 channels, and then raises the shared atomic peaks. The window's take reads and clears
 * them, and silence clears them without reading.
 */
#include "audio/meters.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrin {

namespace {

#if defined(__SSE2__)
// The peaks of frames x channels floats, Lanes floats at a time (Lanes a
// multiple of both 4 and channels, so that each lane keeps to one channel
// throughout): for 2, 4 and 8 channels one or two vectors a step, for 6 three.
// Returns the frames done; the caller measures the rest.
template <std::size_t Lanes>
std::size_t vectorpeaks(const float* samples, std::size_t frames, std::size_t channels, float* block)
{
    constexpr std::size_t vectors = Lanes / 4;
    // With 12 lanes and 6 channels a step is 3 vectors and 2 frames; with 4 lanes and 2 channels
    // it is 1 vector and 2 frames.
    const std::size_t step = Lanes / channels;  // frames a step
    // Clears the sign bit of a float, which gives its absolute value.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 peak[vectors];
    for (std::size_t v = 0; v < vectors; ++v) peak[v] = _mm_setzero_ps();
    std::size_t f = 0;
    for (; f + step <= frames; f += step) {
        const float* at = samples + f * channels;
        for (std::size_t v = 0; v < vectors; ++v)
            peak[v] = _mm_max_ps(peak[v], _mm_and_ps(_mm_loadu_ps(at + 4 * v), magnitude));
    }
    alignas(16) float lanes[Lanes];
    for (std::size_t v = 0; v < vectors; ++v) _mm_store_ps(lanes + 4 * v, peak[v]);
    for (std::size_t k = 0; k < Lanes; ++k) {
        // Several lanes can hold one channel: with 12 lanes and 6 channels, lanes 1 and 7 both
        // belong to channel 1.
        const std::size_t c = k % channels;
        if (c < static_cast<std::size_t>(PeakMeters::maxchannels)) block[c] = std::max(block[c], lanes[k]);
    }
    return f;
}
#endif

}  // namespace

void PeakMeters::record(const float* samples, std::size_t frames, int channels) noexcept
{
    const int measured = std::min(channels, maxchannels);
    if (measured <= 0) return;
    std::array<float, maxchannels> block{};
    // The full channel count, not the measured one, so that rows stay in step when there are more
    // than maxchannels.
    const auto stride = static_cast<std::size_t>(channels);
    std::size_t f = 0;
#if defined(__SSE2__)
    if (channels == 2 || channels == 4)
        f = vectorpeaks<4>(samples, frames, stride, block.data());
    else if (channels == 6)
        f = vectorpeaks<12>(samples, frames, stride, block.data());
    else if (channels == 8)
        f = vectorpeaks<8>(samples, frames, stride, block.data());
#endif
    // Measures what the vectors left over: of 5 stereo frames they do 4 and this loop the last.
    // For other channel counts it does the whole block.
    for (; f < frames; ++f) {
        const float* row = samples + f * stride;
        for (int c = 0; c < measured; ++c)
            block[static_cast<std::size_t>(c)] = std::max(block[static_cast<std::size_t>(c)], std::fabs(row[c]));
    }
    for (int c = 0; c < measured; ++c) {
        std::atomic<float>& peak = peaks_[static_cast<std::size_t>(c)];
        if (block[static_cast<std::size_t>(c)] > peak.load(std::memory_order_relaxed))
            peak.store(block[static_cast<std::size_t>(c)], std::memory_order_relaxed);
    }
}

// out must have room for channels values; those past maxchannels are set to 0.
void PeakMeters::take(float* out, int channels) noexcept
{
    for (int c = 0; c < channels; ++c)
        out[c] = c < maxchannels ? peaks_[static_cast<std::size_t>(c)].exchange(0.0f, std::memory_order_relaxed) : 0.0f;
}

void PeakMeters::silence() noexcept
{
    for (std::atomic<float>& peak : peaks_) peak.store(0.0f, std::memory_order_relaxed);
}

PeakMeters& outputmeters()
{
    static PeakMeters meters;
    return meters;
}

}  // namespace tovrin
