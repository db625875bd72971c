// The progress record the window and the tool read, the seeks they ask for,
// and the peak meters, without sound.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/meters.h"
#include "playback/progress.h"
#include "playback/reader.h"
#include "support/vornfile.h"

namespace tovrin {
namespace {

TEST(Progress, TimesAsShownAndAsGiven)
{
    EXPECT_EQ(timetext(0, 48000), "0:00");
    EXPECT_EQ(timetext(48000 * 83 + 47999, 48000), "1:23");
    EXPECT_EQ(timetext(44100 * 3725, 44100), "1:02:05");
    EXPECT_EQ(timetext(1000, 0), "0:00");
    // The seek bar's tenths, also for a sparse file of 2^60 frames and more
    // (x 10 overflowed: to 4 for this length, an empty bar).
    EXPECT_EQ(seektenths(48000 * 125 + 4799, 48000), 1250);
    EXPECT_EQ(seektenths(47990, 48000), 9);
    EXPECT_EQ(seektenths(1000, 0), 0);
    EXPECT_EQ(seektenths(1844674407370955162u, 48000), 1 << 30);
    EXPECT_EQ(seektenths(std::uint64_t{1} << 40, 2147483647u), 5120);
    EXPECT_EQ(timetext(1844674407370955162u, 48000), "10675199116:43:48");

    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    for (const Case& c : {Case{"75", 75.0}, Case{"75.5", 75.5}, Case{"1:15", 75.0}, Case{"1:15.5", 75.5},
                          Case{"0:00", 0.0}, Case{"90:00", 5400.0}, Case{"", std::nullopt}, Case{"-3", std::nullopt},
                          Case{"1:60", std::nullopt}, Case{"1:-5", std::nullopt}, Case{"1.5:10", std::nullopt},
                          Case{"abc", std::nullopt}, Case{"1:2:3", std::nullopt}, Case{"7s", std::nullopt},
                          Case{"inf", std::nullopt}, Case{"nan", std::nullopt}}) {
        EXPECT_EQ(parsetime(c.text), c.seconds) << c.text;
    }
}

// A seek is a request clamped to the file: before the start is the start,
// past the end the end; nothing is asked while nothing plays; Left pressed
// twice quickly moves twice as far.
TEST(Progress, SeeksAreClampedRequests)
{
    progressend();
    PlayProgress& p = playprogress();
    seekto(3.0);
    EXPECT_FALSE(takeseek());

    progressstart(48000 * 60, 48000, {0, 1});
    EXPECT_TRUE(p.playing.load());
    EXPECT_EQ(p.position.load(), 0u);
    seekto(-4.0);
    EXPECT_EQ(takeseek(), 0u);
    EXPECT_FALSE(takeseek());
    seekto(90.0);
    EXPECT_EQ(takeseek(), 48000u * 60);
    p.position.store(48000 * 30);
    seekby(-10);
    seekby(-10);
    EXPECT_EQ(takeseek(), 48000u * 10);
    EXPECT_EQ(positiontext(), "0:10 / 1:00");
    // Two presses around the player's taking of the first one (a paused
    // player takes a seek some time before it has moved): both steps count.
    seekby(10);
    EXPECT_EQ(takeseek(), 48000u * 20);
    seekby(10);
    EXPECT_EQ(takeseek(), 48000u * 30);

    progressend();
    EXPECT_FALSE(p.playing.load());
    EXPECT_EQ(positiontext(), "0:00 / 1:00");

    // Past the end of the longest file there is (a sparse one-channel 8-bit
    // file of 2^63 - 1 bytes): the end, not a request lost as a negative frame.
    constexpr std::uint64_t longest = (std::uint64_t{1} << 63) - 1 - 50;
    progressstart(longest, 48000, {0});
    p.position.store(longest - 48000);
    seekby(10);
    EXPECT_EQ(takeseek(), longest);
    seekto(1e300);
    EXPECT_EQ(takeseek(), longest);
    progressend();

    // A start frame asked for before playback is where the position begins.
    p.startframe.store(48000 * 20);
    const std::uint64_t session = progressstart(48000 * 60, 48000, {0, 1}, takestart());
    EXPECT_EQ(p.position.load(), 48000u * 20);
    EXPECT_EQ(takestart(), 0u);
    // The end of an older playback leaves this one alone.
    progressend(session - 1);
    EXPECT_TRUE(p.playing.load());
    progressend(session);
    EXPECT_FALSE(p.playing.load());
}

TEST(Meters, PeaksPerChannelUntilTaken)
{
    PeakMeters meters;
    std::vector<float> block{0.5f, -0.25f, 0.0f, -0.75f, 0.1f, 0.0f};  // 2 frames x 3 channels
    meters.record(block.data(), 2, 3);
    float peaks[3] = {};
    meters.take(peaks, 3);
    EXPECT_EQ(peaks[0], 0.75f);
    EXPECT_EQ(peaks[1], 0.25f);
    EXPECT_EQ(peaks[2], 0.0f);
    meters.take(peaks, 3);
    EXPECT_EQ(peaks[0], 0.0f);
    meters.record(block.data(), 2, 3);
    meters.silence();
    meters.take(peaks, 3);
    EXPECT_EQ(peaks[1], 0.0f);
    // More channels than metered: the rest read silent, nothing is written past the end.
    std::vector<float> wide(10, 1.0f);
    meters.record(wide.data(), 1, 10);
    float all[10] = {};
    meters.take(all, 10);
    EXPECT_EQ(all[7], 1.0f);
    EXPECT_EQ(all[9], 0.0f);

    // A playback starts with silent meters, whatever the last one recorded
    // after its end (a block it was writing when Stop came).
    for (const bool prebuffer : {false, true}) {
        std::vector<float> loud(8, 1.0f);
        outputmeters().record(loud.data(), 1, 8);
        if (prebuffer)
            loadstart(0, 48000, {0, 1});
        else
            progressstart(48000, 48000, {0, 1});
        outputmeters().take(all, 8);
        EXPECT_EQ(all[0], 0.0f) << (prebuffer ? "pre-buffer" : "streaming");
        progressend();
    }
}

// The reader moves to whole frames, also back after the data ended.
TEST(Progress, ReaderSeeksToWholeFrames)
{
    std::vector<std::int32_t> samples;
    for (std::int32_t f = 0; f < 1000; ++f) {
        samples.push_back(f);
        samples.push_back(-f);
    }
    const std::string path = test::writevorn("seekreader.2.vorn", 2, 16, 48000, samples);
    FrameReader reader(path, 50, 2, 2);
    std::vector<float> out(2 * 1000);
    EXPECT_EQ(reader.read(1000, 1.0f, out.data()), 1000u);
    EXPECT_EQ(reader.read(10, 1.0f, out.data()), 0u);
    EXPECT_TRUE(reader.ended());
    reader.seek(700);
    EXPECT_FALSE(reader.ended());
    EXPECT_EQ(reader.framesleft(), 300u);
    ASSERT_EQ(reader.read(2, 1.0f, out.data()), 2u);
    EXPECT_EQ(out[0], 700.0f);
    EXPECT_EQ(out[1], -700.0f);
    EXPECT_EQ(out[2], 701.0f);
}

}  // namespace
}  // namespace tovrin
