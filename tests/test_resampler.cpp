// The players' sample-rate conversion, on known signals: a sine keeps its
// frequency and level, the length scales by the ratio, channels stay apart,
// and converting in the streaming player's 128-frame pieces gives what
// converting the whole block does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/resampler.h"

namespace tovrin {
namespace {

constexpr double tones[2] = {1000.0, 3000.0};
constexpr double levels[2] = {0.5, 0.25};

// One second and a bit of a two-channel signal: a tone of its own on each channel.
Block twotones(int rate, std::size_t frames)
{
    Block block(frames, 2);
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            block.row(f)[c] = static_cast<float>(levels[c] * std::sin(2 * std::numbers::pi * tones[c] * f / rate));
    return block;
}

// The largest difference from the tones at rate, away from the ends (where
// the converter's filter sees the signal start and stop).
double worsterror(const Block& block, int rate)
{
    double worst = 0;
    const std::size_t margin = static_cast<std::size_t>(rate / 50);
    for (std::size_t f = margin; f + margin < block.frames; ++f)
        for (int c = 0; c < 2; ++c) {
            const double want = levels[c] * std::sin(2 * std::numbers::pi * tones[c] * f / rate);
            worst = std::max(worst, std::abs(block.row(f)[c] - want));
        }
    return worst;
}

struct Rates {
    int from, to;
};

class Resampling : public testing::TestWithParam<Rates> {};

TEST_P(Resampling, KeepsTheTonesAndScalesTheLength)
{
    const auto [from, to] = GetParam();
    const std::size_t frames = static_cast<std::size_t>(from) + 777;
    const Block in = twotones(from, frames);

    const Block whole = resample(in, from, to);
    EXPECT_NEAR(static_cast<double>(whole.frames), static_cast<double>(rescale(frames, from, to)), 1.0);
    EXPECT_EQ(whole.channels, 2);
    EXPECT_LT(worsterror(whole, to), 1e-4);

    Resampler pieces(from, to, 2);
    Block streamed;
    streamed.channels = 2;
    for (std::size_t done = 0; done < frames; done += 128)
        pieces.push(in.row(done), std::min<std::size_t>(128, frames - done), streamed.samples);
    pieces.finish(streamed.samples);
    streamed.frames = streamed.samples.size() / 2;
    ASSERT_EQ(streamed.frames, whole.frames);
    for (std::size_t i = 0; i < whole.samples.size(); ++i)
        ASSERT_NEAR(streamed.samples[i], whole.samples[i], 1e-6) << "at sample " << i;

    // After a clear the converter starts afresh: the same input gives the same output.
    pieces.clear();
    std::vector<float> again;
    pieces.push(in.row(0), frames, again);
    pieces.finish(again);
    ASSERT_EQ(again.size(), whole.samples.size());
    for (std::size_t i = 0; i < again.size(); ++i) ASSERT_NEAR(again[i], whole.samples[i], 1e-6) << "at sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Rates, Resampling,
                         testing::Values(Rates{44100, 48000}, Rates{48000, 44100}, Rates{44100, 96000},
                                         Rates{22050, 48000}));

TEST(Resampling, RescalesFrameCountsToTheNearestFrame)
{
    struct Case {
        std::uint64_t frames;
        int from, to;
        std::uint64_t want;
    };
    for (const Case& c : {Case{44100, 44100, 48000, 48000}, Case{48000, 48000, 44100, 44100}, Case{0, 44100, 48000, 0},
                          Case{1, 44100, 48000, 1}, Case{7, 48000, 48000, 7},
                          Case{std::uint64_t{1} << 40, 44100, 48000, 1196747349960}})
        EXPECT_EQ(rescale(c.frames, c.from, c.to), c.want) << c.frames << " frames, " << c.from << " to " << c.to;
}

}  // namespace
}  // namespace tovrin
