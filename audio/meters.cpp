#include "audio/meters.h"

#include <algorithm>
#include <cmath>

namespace tovrin {

void PeakMeters::record(const float* samples, std::size_t frames, int channels) noexcept
{
    const int measured = std::min(channels, maxchannels);
    if (measured <= 0) return;
    std::array<float, maxchannels> block{};
    const auto stride = static_cast<std::size_t>(channels);
    for (std::size_t f = 0; f < frames; ++f) {
        const float* row = samples + f * stride;
        for (int c = 0; c < measured; ++c) block[static_cast<std::size_t>(c)] = std::max(block[static_cast<std::size_t>(c)], std::fabs(row[c]));
    }
    for (int c = 0; c < measured; ++c) {
        std::atomic<float>& peak = peaks_[static_cast<std::size_t>(c)];
        if (block[static_cast<std::size_t>(c)] > peak.load(std::memory_order_relaxed))
            peak.store(block[static_cast<std::size_t>(c)], std::memory_order_relaxed);
    }
}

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
