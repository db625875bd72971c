// The peak meters: each channel's largest magnitude of a block, whatever the
// channel count and block length (the vector path and the frames left after
// it), channels past the eighth not measured, a take resetting them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/meters.h"

namespace tovrin {
namespace {

TEST(PeakMeters, RecordEachChannelsLargestMagnitude)
{
    std::uint32_t seed = 7;
    const auto next = [&] { return static_cast<float>((seed = seed * 1103515245u + 12345u) >> 8) / 16777216.0f; };
    for (int channels : {1, 2, 3, 4, 5, 6, 8, 10}) {
        for (std::size_t frames : {0, 1, 2, 3, 5, 127, 128, 8192}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
            std::vector<float> block(frames * channels);
            for (float& v : block) v = next() - 0.5f;  // up to 0.5 either way
            std::vector<float> want(PeakMeters::maxchannels, 0.0f);
            for (int c = 0; c < channels && frames > 0; ++c) {
                // One loud sample a channel, somewhere, negative on odd channels.
                const std::size_t at = static_cast<std::size_t>(next() * frames) % frames;
                const float loud = 0.6f + 0.04f * c;
                block[at * channels + c] = c % 2 ? -loud : loud;
                if (c < PeakMeters::maxchannels) want[c] = loud;
            }
            PeakMeters meters;
            meters.record(block.data(), frames, channels);
            std::vector<float> got(PeakMeters::maxchannels, -1.0f);
            meters.take(got.data(), PeakMeters::maxchannels);
            EXPECT_EQ(got, want);
            meters.take(got.data(), PeakMeters::maxchannels);
            EXPECT_EQ(got, std::vector<float>(PeakMeters::maxchannels, 0.0f));
        }
    }
}

}  // namespace
}  // namespace tovrin
