// What a desktop media controller is told of the transport and the selected
// file, and what its buttons do while nothing plays.
#include <gtest/gtest.h>

#include <string>

#include "playback/control.h"
#include "playback/loadedfile.h"
#include "playback/nowplaying.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/state.h"
#include "support/recorder.h"
#include "support/reset.h"

namespace tovrin {
namespace {

class NowPlayingTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::resetforTests();
        setbutton(PlayButton::idle);
    }
    void TearDown() override
    {
        setbutton(PlayButton::idle);
        progressend();
        test::resetforTests();
    }
    test::RecordingUi ui;
};

TEST(VolumeEntry, NearestStepOfTheMenu)
{
    const struct {
        double factor;
        const char* entry;
    } cases[] = {{1.0, "100%"}, {0.8, "80%"}, {0.75, "80%"}, {0.69, "60%"}, {0.2, "20%"},
                 {0.09, "0%"},  {0.0, "0%"},  {-3.0, "0%"},  {7.0, "100%"}};
    for (const auto& c : cases) EXPECT_EQ(volumeentry(c.factor), c.entry) << c.factor;
}

// A selected 6-channel 24-bit file: its length from the data size, its track
// number only when it is a plain number, and nothing in progress.
TEST_F(NowPlayingTest, DescribesTheSelectedFile)
{
    LoadedFile& file = loadedfile();
    EXPECT_FALSE(nowplaying().canplay);
    file.filename0 = "/music/a.6.vorn";
    file.numchan00 = 6;
    file.bitdepth00 = 24;
    file.samplerate00 = 48000;
    file.datasize = 48000ull * 6 * 3 * 90 + 6 * 3 * 24000;  // 90.5 s
    file.trackname = "Tide";
    file.artistname = "Nobody";
    file.tracknum = "7";

    NowPlaying now = nowplaying();
    EXPECT_EQ(now.status, PlayStatus::stopped);
    EXPECT_STREQ(playstatusname(now.status), "Stopped");
    EXPECT_EQ(now.lengthus, 90500000);
    EXPECT_EQ(now.tracknumber, 7);
    EXPECT_EQ(now.title, "Tide");
    EXPECT_TRUE(now.canplay);
    EXPECT_FALSE(now.canseek);
    EXPECT_EQ(now.positionus, 0);

    for (const char* odd : {"7/12", "", "-1", "seven"}) {
        file.tracknum = odd;
        EXPECT_EQ(nowplaying().tracknumber, 0) << odd;
    }
    NowPlaying other = nowplaying();
    other.title = "Other";
    EXPECT_FALSE(now.sametrack(other));
}

// A streaming song in progress, then paused: the status follows the Play
// button's face, the position the player's frame counter.
TEST_F(NowPlayingTest, FollowsTheTransport)
{
    loadedfile().filename0 = "/music/a.4.vorn";
    progressstart(48000 * 10, 48000, {0, 1, 2, 3});
    playprogress().position.store(48000 * 3 / 2);
    pausetime(Pause::resume);  // as a streaming player shows its start
    NowPlaying now = nowplaying();
    EXPECT_EQ(now.status, PlayStatus::playing);
    EXPECT_EQ(now.positionus, 1500000);
    EXPECT_TRUE(now.canpause);
    EXPECT_TRUE(now.canseek);

    remotepause();
    EXPECT_EQ(nowplaying().status, PlayStatus::paused);
    EXPECT_TRUE(playbackstate().pauser.load());
    remoteplay();
    EXPECT_EQ(nowplaying().status, PlayStatus::playing);
    EXPECT_FALSE(playbackstate().pauser.load());
    remoteplaypause();
    EXPECT_EQ(nowplaying().status, PlayStatus::paused);
}

// A pre-buffered song leaves the Play button idle: it plays, and cannot pause.
TEST_F(NowPlayingTest, PrebufferedSongCannotPause)
{
    loadedfile().filename0 = "/music/a.4.vorn";
    progressstart(48000 * 10, 48000, {0, 1, 2, 3});
    const NowPlaying now = nowplaying();
    EXPECT_EQ(now.status, PlayStatus::playing);
    EXPECT_FALSE(now.canpause);
    remotepause();
    EXPECT_FALSE(playbackstate().pauser.load());
    EXPECT_EQ(nowplaying().status, PlayStatus::playing);
}

}  // namespace
}  // namespace tovrin
