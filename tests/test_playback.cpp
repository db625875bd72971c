// The playback state, the transport's refusals and the players' reading and
// decoding, without making sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/control.h"
#include "playback/loadedfile.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/reader.h"
#include "playback/state.h"
#include "support/recorder.h"
#include "support/reset.h"
#include "support/vornfile.h"
#include "support/wavfile.h"

namespace tovrin {
namespace {

using test::RecordingUi;

// Every test starts from an idle transport.
class Playback : public testing::Test {
protected:
    void SetUp() override { resetstate(); }
    void TearDown() override { resetstate(); }
    static void resetstate() { test::resetforTests(); }
    RecordingUi ui;
};

// ---------------------------------------------------------------------------
// The block queue

// One producer and one consumer pass numbered blocks while a third thread
// empties the queue now and then: every block the consumer gets is whole (no
// mix of two puts), blocks arrive in the order put, and nothing is taken twice.
TEST(BlockQueue, StaysConsistentUnderProducerConsumerAndEmptying)
{
    BlockQueue q;
    constexpr int channels = 6;
    constexpr std::size_t values = BlockQueue::blockframes * channels;
    q.reset(channels);
    constexpr int blocks = 20000;
    std::atomic<bool> producing{true};
    std::atomic<int> empties{0};
    std::vector<float> seen;
    seen.reserve(blocks);
    std::atomic<bool> torn{false};
    // Halfway the consumer stands aside until an emptying has been asked for
    // over a block put meanwhile, so that at least one block is surely dropped
    // however the threads happen to run.
    std::atomic<bool> hold{false};
    std::atomic<bool> holding{false};

    std::thread consumer([&] {
        std::vector<float> out(values);
        while (producing.load() || q.size() > 0) {
            if (hold.load()) {
                holding.store(true);
                std::this_thread::yield();
                continue;
            }
            holding.store(false);
            if (!q.take(out.data())) continue;
            if (!std::all_of(out.begin(), out.end(), [&](float v) { return v == out[0]; })) torn.store(true);
            seen.push_back(out[0]);
        }
    });
    std::thread stopper([&] {
        while (producing.load()) {
            q.empty();
            empties.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::vector<float> block(values);
    for (int i = 0; i < blocks; ++i) {
        if (i == blocks / 2) {
            // Room for this block first: only the consumer makes room.
            while (q.size() >= q.depth()) std::this_thread::yield();
            hold.store(true);
            while (!holding.load()) std::this_thread::yield();
        }
        std::fill(block.begin(), block.end(), static_cast<float>(i));
        ASSERT_TRUE(q.put(
            block.data(), [] { return true; }, 0.0001));
        if (i == blocks / 2) {
            // Two emptyings counted: the second was asked for after this put,
            // and the consumer drops the block when it comes back.
            const int before = empties.load();
            while (empties.load() < before + 2) std::this_thread::yield();
            hold.store(false);
        }
    }
    producing.store(false);
    consumer.join();
    stopper.join();

    EXPECT_FALSE(torn.load());
    EXPECT_GT(empties.load(), 0);
    EXPECT_FALSE(seen.empty());
    EXPECT_LT(seen.size(), static_cast<std::size_t>(blocks)) << "the emptying never dropped a block";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a block was taken twice";
}

TEST(BlockQueue, HoldsFortyEightBlocksAndEmptiesOnRequest)
{
    BlockQueue q;
    q.reset(2);
    std::vector<float> block(BlockQueue::blockframes * 2, 0.5f);
    for (std::size_t i = 0; i < BlockQueue::capacity; ++i) ASSERT_TRUE(q.tryput(block.data()));
    EXPECT_FALSE(q.tryput(block.data()));
    EXPECT_EQ(q.size(), 48u);

    // A full queue: the waiting put returns once keepwaiting says no.
    int asked = 0;
    EXPECT_FALSE(q.put(
        block.data(), [&] { return ++asked < 3; }, 0.0001));
    EXPECT_EQ(asked, 3);

    // Emptying while a consumer runs: its next take drops everything.
    std::vector<float> out(block.size());
    q.empty();
    EXPECT_FALSE(q.take(out.data()));
    EXPECT_EQ(q.size(), 0u);
    EXPECT_TRUE(q.tryput(block.data()));
    EXPECT_TRUE(q.take(out.data()));
    EXPECT_EQ(out, block);

    // Emptying with no consumer: the producer's reclaim applies it.
    ASSERT_TRUE(q.tryput(block.data()));
    q.empty();
    q.reclaim();
    EXPECT_EQ(q.size(), 0u);
    EXPECT_FALSE(q.take(out.data()));
}

// Stop releases a producer that waits on a full queue while the consumer
// takes nothing (paused).
TEST(BlockQueue, StopReleasesAProducerWaitingOnAFullQueue)
{
    BlockQueue q;
    q.reset(4);
    std::vector<float> block(BlockQueue::blockframes * 4);
    while (q.tryput(block.data())) {
    }
    std::atomic<int> stopper{0};
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        q.put(
            block.data(), [&] { return stopper.load() == 0; }, 0.001);
        returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(returned.load());
    stopper.store(1);
    q.empty();
    producer.join();
    EXPECT_TRUE(returned.load());
}

// The fill callback: a dry queue mid-file plays silence and keeps the stream
// going; only once the last block is queued does an empty queue end it (after
// the tail of silence); pause takes nothing.
TEST_F(Playback, TheCallbackEndsTheStreamOnlyAfterTheLastBlock)
{
    PlaybackState& state = playbackstate();
    state.q.reset(2);
    StreamLink link;
    link.tailperiods = 2;
    const std::uint64_t starved = state.starved.load(), ends = state.queueends.load();
    const std::size_t values = BlockQueue::blockframes * 2;
    std::vector<float> out(values, 9.0f), block(values, 0.25f);
    const auto period = [&] { return dovornstream00(&link, out.data(), BlockQueue::blockframes, false); };
    const auto silent = [&] { return std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }); };

    EXPECT_EQ(period(), FillResult::proceed);
    EXPECT_TRUE(silent());
    EXPECT_EQ(state.starved.load(), starved + 1);

    ASSERT_TRUE(state.q.tryput(block.data()));
    ASSERT_TRUE(state.q.tryput(block.data()));
    state.pauser.store(true);
    EXPECT_EQ(period(), FillResult::proceed);
    EXPECT_TRUE(silent());
    EXPECT_EQ(state.q.size(), 2u);
    state.pauser.store(false);

    link.lastqueued.store(true);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(period(), FillResult::proceed);
        EXPECT_EQ(out, block);
    }
    EXPECT_EQ(period(), FillResult::proceed);  // the tail
    EXPECT_EQ(period(), FillResult::proceed);
    EXPECT_EQ(state.queueends.load(), ends);
    EXPECT_EQ(period(), FillResult::abort);
    EXPECT_TRUE(silent());
    EXPECT_EQ(state.queueends.load(), ends + 1);
    EXPECT_EQ(state.starved.load(), starved + 1);

    // A seek back from the tail (after a seek past the end, say): the next end
    // has the whole tail again, or the device's last buffer of it was cut.
    StreamLink again;
    again.tailperiods = 2;
    again.lastqueued.store(true);
    const auto next = [&] { return dovornstream00(&again, out.data(), BlockQueue::blockframes, false); };
    EXPECT_EQ(next(), FillResult::proceed);  // the tail after a seek past the end
    again.lastqueued.store(false);
    ASSERT_TRUE(state.q.tryput(block.data()));
    EXPECT_EQ(next(), FillResult::proceed);
    EXPECT_EQ(out, block);
    again.lastqueued.store(true);
    EXPECT_EQ(next(), FillResult::proceed);
    EXPECT_EQ(next(), FillResult::proceed);
    EXPECT_EQ(next(), FillResult::abort);
}

// The position counts the frames handed over, up to the file's end: the
// silence that pads the last block is no part of the song (a song of 47990
// frames at 48 kHz ended at "0:01 / 0:00").
TEST_F(Playback, TheCallbacksPositionStopsAtTheEndOfTheFile)
{
    PlaybackState& state = playbackstate();
    state.q.reset(2);
    StreamLink link;
    const std::size_t values = BlockQueue::blockframes * 2;
    std::vector<float> out(values), block(values, 0.25f);
    progressstart(47990, 48000, {0, 1}, 47990 - 200);
    ASSERT_TRUE(state.q.tryput(block.data()));
    ASSERT_TRUE(state.q.tryput(block.data()));
    link.lastqueued.store(true);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(dovornstream00(&link, out.data(), BlockQueue::blockframes, false), FillResult::proceed);
    EXPECT_EQ(playprogress().position.load(), 47990u);
    EXPECT_EQ(positiontext(), "0:00 / 0:00");
    progressend();
}

// A stream at a rate the producer converts to: the position counts the
// file's frames, not the device's.
TEST_F(Playback, TheCallbacksPositionCountsTheFilesFramesWhenConverted)
{
    PlaybackState& state = playbackstate();
    state.q.reset(2);
    StreamLink link;
    link.filerate = 44100;
    link.devicerate = 48000;
    const std::size_t values = BlockQueue::blockframes * 2;
    std::vector<float> out(values), block(values, 0.25f);
    progressstart(10 * 44100, 44100, {0, 1});
    for (int period = 1; period <= 3 * 375; ++period) {  // 375 periods: one second at 48 kHz
        ASSERT_TRUE(state.q.tryput(block.data()));
        ASSERT_EQ(dovornstream00(&link, out.data(), BlockQueue::blockframes, false), FillResult::proceed);
        const std::uint64_t files = static_cast<std::uint64_t>(period) * BlockQueue::blockframes * 44100 / 48000;
        ASSERT_EQ(playprogress().position.load(), files) << "after " << period << " periods";
    }
    EXPECT_EQ(positiontext(), "0:03 / 0:10");
    progressend();
}

// The pre-roll plays before the queue, block by block; pause holds it; an
// emptying of the queue (a seek), paused or not, drops what is left of it.
TEST_F(Playback, TheCallbackPlaysThePrerollFirstAndASeekDropsIt)
{
    PlaybackState& state = playbackstate();
    const std::size_t values = BlockQueue::blockframes * 2;
    std::vector<float> out(values), queued(values, 0.5f);
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "seek while paused" : "seek while playing");
        state.q.reset(2);
        StreamLink link;
        for (int b = 0; b < 3; ++b) link.preroll.insert(link.preroll.end(), values, 0.1f * static_cast<float>(b + 1));
        link.prerollblocks = 3;
        ASSERT_TRUE(state.q.tryput(queued.data()));
        const auto period = [&] { return dovornstream00(&link, out.data(), BlockQueue::blockframes, false); };

        EXPECT_EQ(period(), FillResult::proceed);
        EXPECT_EQ(out, std::vector<float>(values, 0.1f));
        state.pauser.store(true);
        EXPECT_EQ(period(), FillResult::proceed);
        EXPECT_EQ(out, std::vector<float>(values, 0.0f));
        state.pauser.store(paused);
        if (!paused) {
            EXPECT_EQ(period(), FillResult::proceed);
            EXPECT_EQ(out, std::vector<float>(values, 0.2f));
        }

        state.q.empty();  // a seek
        link.seeking.store(true);
        EXPECT_EQ(period(), FillResult::proceed);
        EXPECT_EQ(out, std::vector<float>(values, 0.0f));
        EXPECT_TRUE(state.q.settled());
        state.pauser.store(false);
        ASSERT_TRUE(state.q.tryput(queued.data()));
        EXPECT_EQ(period(), FillResult::proceed);
        EXPECT_EQ(out, queued) << "the rest of the pre-roll played after the seek";
    }
}

// ---------------------------------------------------------------------------
// The transport

TEST_F(Playback, ClaimingTheOutputLetsExactlyOneRacerIn)
{
    for (int round = 0; round < 200; ++round) {
        playbackstate().currentplay.store(0);
        std::atomic<int> winners{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> racers;
        for (int i = 0; i < 4; ++i)
            racers.emplace_back([&] {
                while (!go.load()) {
                }
                if (claimcurrentplay()) winners.fetch_add(1);
            });
        go.store(true);
        for (auto& racer : racers) racer.join();
        ASSERT_EQ(winners.load(), 1) << "round " << round;
    }
}

TEST_F(Playback, PlayIsRefusedDuringAPlaybackAndWithoutAFile)
{
    playbackstate().currentplay.store(1);
    playvorn("song.4.vorn");
    playvorn("");
    EXPECT_EQ(ui.lines(), (std::vector<std::string>{"currentplay1", "currentplay1"}));
    EXPECT_EQ(playbackstate().currentplay.load(), 1);

    ui.clear();
    playbackstate().currentplay.store(0);
    playvorn("");
    EXPECT_EQ(ui.lines(), (std::vector<std::string>{"Please open a .vorn file first."}));
    EXPECT_EQ(playbackstate().currentplay.load(), 0);
}

// A player that loses the race for the output writes "currentplay1" and leaves
// the state of the winner alone.
TEST_F(Playback, APlayerStartedDuringAPlaybackDoesNothing)
{
    const std::string file = test::writevorn("refused.2.vorn", 2, 16, 48000, {1, 2, 3, 4});
    for (auto player : {dovorn2sc, dovornstreamsc}) {
        playbackstate().currentplay.store(1);
        playbackstate().stopper.store(1);
        ui.clear();
        EXPECT_EQ(player(file, 48000, 16, 2, 50), PlayResult::refused);
        EXPECT_TRUE(ui.hasline("currentplay1"));
        EXPECT_FALSE(ui.labelset(Label::playlabel));
        EXPECT_EQ(playbackstate().currentplay.load(), 1);
    }
}

TEST_F(Playback, PauseResumeAndStopDriveTheControls)
{
    pausetime(Pause::pause);
    EXPECT_TRUE(playbackstate().pauser.load());
    EXPECT_EQ(ui.label(Label::playlabel), "   Paused");
    pausetime(Pause::resume);
    EXPECT_FALSE(playbackstate().pauser.load());
    EXPECT_EQ(ui.label(Label::playlabel), "   Playing");

    pausetime(Pause::pause);
    playbackstate().currentplay.store(1);
    endvorn(0);
    EXPECT_FALSE(playbackstate().pauser.load());
    EXPECT_EQ(playbackstate().stopper.load(), 1);
    EXPECT_EQ(playbackstate().currentplay.load(), 0);
    EXPECT_EQ(ui.label(Label::playlabel), "   Stopped");
    EXPECT_EQ(ui.buttons(), (std::vector<PlayButton>{PlayButton::paused, PlayButton::streaming, PlayButton::paused,
                                                     PlayButton::idle}));
    EXPECT_EQ(ui.lines().back(), "Ended linux playback");

    // A streaming player that ends by itself while paused (the sound server
    // went away): the Play button is idle again, and the next Play must not
    // start paused, silent behind a "Pause playback" button.
    pausetime(Pause::pause);
    playbackstate().currentplay.store(1);
    returntoidle();
    EXPECT_FALSE(playbackstate().pauser.load());
    EXPECT_EQ(ui.buttons().back(), PlayButton::idle);
    EXPECT_EQ(ui.label(Label::playlabel), "   Stopped");
}

TEST_F(Playback, VolumeMenuSetsTheFactor)
{
    const std::pair<const char*, double> entries[] = {{"80%", 0.8}, {"60%", 0.6}, {"40%", 0.4},
                                                      {"20%", 0.2}, {"0%", 0.0},  {"100%", 1.0}};
    for (const auto& [entry, factor] : entries) {
        volumechange(entry);
        EXPECT_DOUBLE_EQ(playbackstate().volumevar.load(), factor) << entry;
    }
    EXPECT_EQ(ui.lines(), (std::vector<std::string>{"0.8", "0.6", "0.4", "0.2", "0.0", "1.0"}));
}

// Sets LC_NUMERIC to a locale whose decimal separator is a comma: an installed
// one, or one built into dir when the system has the definitions. False when
// none can be had.
bool commalocale(const test::TempDir& dir)
{
    const auto comma = [] { return std::string(std::localeconv()->decimal_point) == ","; };
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name) && comma()) return true;
    if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE")) return false;
    const std::string build = "localedef -i de_DE -f UTF-8 '" + dir.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) return false;
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    const bool set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && comma();
    ::unsetenv("LOCPATH");
    return set;
}

// The window runs in the user's locale (the toolkit takes it from the
// environment); the console line keeps its decimal point in a locale that
// writes a comma.
TEST_F(Playback, VolumeLineKeepsItsPointInEveryLocale)
{
    test::TempDir dir;
    if (!commalocale(dir)) GTEST_SKIP() << "no locale with a decimal comma here";
    volumechange("80%");
    volumechange("100%");
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(ui.lines(), (std::vector<std::string>{"0.8", "1.0"}));
}

// ---------------------------------------------------------------------------
// Reading and decoding

TEST(FrameReader, DecodesEachBitDepth)
{
    struct Case {
        int bits;
        std::vector<std::int32_t> stored;
        std::vector<float> decoded;
    };
    const Case cases[] = {
        {8, {127, -128, 0, 1}, {127 / 128.5f, -128 / 128.5f, 0.0f, 1 / 128.5f}},
        {16, {32767, -32768, -1, 256}, {32767 / 32768.0f, -1.0f, -1 / 32768.0f, 256 / 32768.0f}},
        {24, {8388607, -8388608, -1, 65536}, {8388607 / 8388608.0f, -1.0f, -1 / 8388608.0f, 65536 / 8388608.0f}},
    };
    for (const Case& c : cases) {
        const std::string file =
            test::writevorn("depth" + std::to_string(c.bits) + ".2.vorn", 2, c.bits, 44100, c.stored);
        FrameReader reader(file, 50, 2, c.bits / 8);
        EXPECT_EQ(reader.framesleft(), 2u);
        std::vector<float> out(8, 9.0f);
        // Half volume: the gain the players pass is volume / divisor.
        EXPECT_EQ(reader.read(4, static_cast<float>(0.5 / fullscale(c.bits)), out.data()), 2u) << c.bits;
        EXPECT_TRUE(reader.ended());
        for (std::size_t i = 0; i < c.decoded.size(); ++i)
            EXPECT_NEAR(out[i], c.decoded[i] * 0.5f, 1e-7f) << c.bits << " bits, sample " << i;
        EXPECT_EQ(out[4], 9.0f) << "wrote past the frames read";
    }
}

// A last frame cut short counts when its second sample has bytes (the rest
// decodes as 0), and ends the data when it has not.
TEST(FrameReader, EndsTheDataAtAFrameWithoutItsSecondSample)
{
    const VornHeader header = test::vornheader(4, 16, 48000, 0);
    struct Case {
        std::size_t tailbytes;  // bytes of the cut frame
        std::size_t frames;
    };
    for (const Case c : {Case{0, 1}, Case{2, 1}, Case{3, 2}, Case{6, 2}}) {
        std::vector<std::uint8_t> data(8 + c.tailbytes, 0x10);
        const std::string file = test::writevornbytes("cut.4.vorn", header, data);
        FrameReader reader(file, 50, 4, 2);
        EXPECT_EQ(reader.framesleft(), c.frames) << c.tailbytes;
        std::vector<float> out(16, 9.0f);
        ASSERT_EQ(reader.read(4, 1.0f, out.data()), c.frames) << c.tailbytes;
        if (c.frames == 2) {
            EXPECT_EQ(out[4], 0x1010);
            EXPECT_EQ(out[7], 0.0f);
            EXPECT_EQ(out[6], c.tailbytes == 6 ? 0x1010 : 0.0f);
        }
    }
}

TEST(FrameReader, ReportsAFileThatCannotBeOpened)
{
    EXPECT_THROW(FrameReader(test::testfolder() + "/missing.vorn", 50, 2, 2), std::runtime_error);
}

// ---------------------------------------------------------------------------
// What the players reject

// A bit depth the decoder does not know ends each player at once, with the
// error on the console, "currentplay" left at 1 and the other flags as the
// player set them.
TEST_F(Playback, EveryPlayerRejectsAnUnknownBitDepth)
{
    const std::string file = test::writevorn("twelve.2.vorn", 2, 16, 48000, {1, 2, 3, 4});
    struct Case {
        const char* name;
        PlayResult (*player)(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
        PlayerKind streamer;
        int stopper;        // each test starts with 1
        const char* label;  // "" = not set
    };
    const Case cases[] = {
        {"dovorn2", dovorn2, PlayerKind::prebuffer, 1, "   Buffering"},
        {"dovorn2sc", dovorn2sc, PlayerKind::none, 0, "   Buffering"},
        {"dovornstreamsc", dovornstreamsc, PlayerKind::none, 0, ""},
        {"dostream1", dostream1, PlayerKind::streaming, 0, ""},
    };
    for (const Case& c : cases) {
        for (std::uint32_t bits : {0u, 12u, 32u}) {
            resetstate();
            playbackstate().stopper.store(1);
            ui.clear();
            EXPECT_THROW(c.player(file, 48000, bits, 2, 50), UnsupportedBitDepth) << c.name << " " << bits;
            EXPECT_EQ(playbackstate().currentplay.load(), 1) << c.name;
            EXPECT_EQ(playbackstate().streamer.load(), c.streamer) << c.name;
            EXPECT_EQ(playbackstate().stopper.load(), c.stopper) << c.name;
            EXPECT_EQ(ui.label(Label::playlabel), c.label) << c.name;
            EXPECT_TRUE(ui.boxes().empty() || ui.boxes().front().first == "Alert") << c.name;
            // The Play worker's handler writes the error for the streaming players.
            playbackstate().currentplay.store(0);
            playbackstate().stopper.store(0);
        }
    }
}

// Play reports a player's bit-depth error as its own failure and puts the
// controls back to idle: a second Play is taken (and fails the same way).
TEST_F(Playback, PlayReportsTheBitDepthErrorAndTakesTheNextPlay)
{
    const std::string file = test::writevorn("twenty.2.vorn", 2, 16, 48000, {1, 2, 3, 4});
    loadedfile().filename0 = file;
    loadedfile().samplerate00 = 48000;
    loadedfile().bitdepth00 = 20;
    loadedfile().numchan00 = 2;
    loadedfile().headsize00 = 50;
    setactivebackend(BackendKind::alternative);
    playvorn(file);
    EXPECT_TRUE(ui.hasline("Something went wrong read1"));
    EXPECT_TRUE(ui.hasline("unsupported bit depth: 20"));
    EXPECT_EQ(playbackstate().currentplay.load(), 0);
    EXPECT_EQ(ui.label(Label::playlabel), "   Stopped");
    EXPECT_EQ(ui.buttons().back(), PlayButton::idle);
    ui.clear();
    playvorn(file);
    EXPECT_FALSE(ui.hasline("currentplay1"));
    EXPECT_TRUE(ui.hasline("unsupported bit depth: 20"));
    EXPECT_EQ(playbackstate().currentplay.load(), 0);
}

// The pre-buffer players and the alternative back end's streaming player take
// 2, 4 or 6 channels; any other count is a failure: console and an "Error" box
// with the reason under its text, and the controls back to idle, so that the
// window does not show a song playing and the next Play is taken. (Without a
// sound server the alternative back end's players fail on the sink first,
// through the same path.)
TEST_F(Playback, PlayersRejectOtherChannelCounts)
{
    const std::string file = test::writevorn("odd.vorn", 1, 16, 48000, {1, 2, 3, 4, 5, 6, 7, 8});
    struct Case {
        const char* name;
        PlayResult (*player)(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
        bool sayscount;  // writes "unsupported channel count: N" (the others fail on the sink first)
    };
    const Case cases[] = {
        {"dovorn2", dovorn2, true},
        {"dovorn2sc", dovorn2sc, false},
        {"dovornstreamsc", dovornstreamsc, false},
    };
    for (std::uint32_t channels : {1u, 3u, 5u, 8u, 16777215u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(channels) + " channels");
            resetstate();
            ui.clear();
            EXPECT_EQ(c.player(file, 48000, 16, channels, 50), PlayResult::failed);
            if (c.sayscount) {
                EXPECT_TRUE(ui.hasline("unsupported channel count: " + std::to_string(channels)));
                EXPECT_EQ(playbackstate().streamer.load(), PlayerKind::prebuffer);
            }
            // Each failure: "Something went wrong." and its reason, in the box too.
            const std::vector<std::string> lines = ui.lines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Something went wrong."), 1);
            const auto failed = std::find(lines.begin(), lines.end(), "Something went wrong.");
            ASSERT_NE(failed + 1, lines.end());
            for (const auto& box : ui.boxes())
                EXPECT_TRUE(box.first == "Alert" || (box.first == "Error" && box.second == "Something went wrong."));
            ASSERT_EQ(ui.reasons().size(), 1u);
            EXPECT_EQ(ui.reasons().front(), *(failed + 1));
            if (c.sayscount) {
                EXPECT_EQ(ui.reasons().front(), "unsupported channel count: " + std::to_string(channels));
            }

            EXPECT_EQ(ui.label(Label::playlabel), "   Stopped");
            ASSERT_FALSE(ui.buttons().empty());
            EXPECT_EQ(ui.buttons().back(), PlayButton::idle);
            EXPECT_EQ(playbackstate().currentplay.load(), 0);
            // The next Play is taken: it fails again, rather than being refused.
            ui.clear();
            EXPECT_EQ(c.player(file, 48000, 16, channels, 50), PlayResult::failed);
            EXPECT_FALSE(ui.hasline("currentplay1"));
        }
    }
}

// A failure after a Stop and a newer Play leaves that Play's controls alone:
// only a player that still owns the output puts them back to idle.
TEST_F(Playback, AFailureAfterAStopLeavesTheNextPlayerAlone)
{
    resetstate();
    ASSERT_TRUE(claimoutput());
    endvorn(0);
    ASSERT_EQ(playbackstate().currentplay.load(), 0);
    ASSERT_TRUE(claimcurrentplay());  // the next player's claim
    ui.clear();
    const std::runtime_error error("the device went away");
    EXPECT_EQ(playerfailed("Something went wrong.", &error), PlayResult::failed);
    EXPECT_EQ(playbackstate().currentplay.load(), 1);
    EXPECT_FALSE(ui.labelset(Label::playlabel));
    EXPECT_TRUE(ui.buttons().empty());
}

// A Stop between the Play press and the player's start ends that playback:
// every player returns "stopped" before it touches the output, and the
// transport is idle again. A Stop before the press does not count.
TEST_F(Playback, AStopFromThePlayPressOnEndsThatPlayback)
{
    const std::string file = test::writevorn("early.2.vorn", 2, 16, 48000, std::vector<std::int32_t>(96000, 100));
    for (BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        for (bool prebuffer : {false, true}) {
            SCOPED_TRACE(std::string(backend == BackendKind::primary ? "primary" : "alternative") +
                         (prebuffer ? " pre-buffer" : " streaming"));
            resetstate();
            setactivebackend(backend);
            ui.clear();
            endvorn(0);  // before the press: does not count
            const PlayFile pressed{file, 48000, 16, 2, 50, playbackstate().stops.load()};
            endvorn(0);  // after the press, before the player runs
            EXPECT_EQ(runplayer(pressed, prebuffer), PlayResult::stopped);
            EXPECT_TRUE(ui.hasline("stopping"));
            EXPECT_FALSE(ui.hasline("Playing"));
            EXPECT_EQ(playbackstate().currentplay.load(), 0);
            EXPECT_EQ(ui.buttons().back(), PlayButton::idle);
            EXPECT_EQ(ui.label(Label::playlabel), "   Stopped");
        }
    }
    setactivebackend(BackendKind::primary);
}

// Holds the pre-buffer player that says it buffers the song there until
// release(), so that a test can act while that player is about to decode.
// The console's other writers wait meanwhile.
class BufferingHeldUi : public RecordingUi {
public:
    void consoleline(std::string_view line) override
    {
        RecordingUi::consoleline(line);
        if (line != "Buffering entire song before playback") return;
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    void waitheld()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// Stop, then Play at once, while a pre-buffer player is still decoding: the
// stopped player ends after the next player has taken the output. It must
// leave that player's claim and state label alone; clearing "currentplay"
// let a third Play start a second song on top of the one playing.
TEST_F(Playback, AStoppedPreBufferPlayerLeavesTheNextPlayersClaimAlone)
{
    const std::string file = test::writevorn("claimed.2.vorn", 2, 16, 48000, std::vector<std::int32_t>(20000, 100));
    for (bool primary : {true, false}) {
        SCOPED_TRACE(primary ? "dovorn2" : "dovorn2sc");
        resetstate();
        const auto player = primary ? dovorn2 : dovorn2sc;
        BufferingHeldUi held;
        std::thread old([&] { player(file, 48000, 16, 2, 50); });
        held.waitheld();
        // Stop has freed the output before it writes its console line, which
        // waits for the held player.
        std::thread stopper([] { endvorn(0); });
        while (playbackstate().currentplay.load() != 0) std::this_thread::yield();
        ASSERT_TRUE(claimcurrentplay());  // the next Play's player
        held.release();
        old.join();
        stopper.join();
        held.RecordingUi::setlabel(Label::playlabel, "   Playing", Tone::normal);  // the next player's start
        EXPECT_TRUE(held.hasline("Stopped"));
        EXPECT_EQ(playbackstate().currentplay.load(), 1) << "the output was taken from the next player";
        EXPECT_EQ(held.label(Label::playlabel), "   Playing");
        EXPECT_FALSE(claimcurrentplay());
    }
    setui(&ui);
}

// A player that finds a Stop before it starts gives back the output it
// claimed only when that Stop came before its claim. A Stop after the claim
// has freed the output itself, and the next Play's player may hold it by
// then: taking it back let a third Play start a second song on top of it.
TEST_F(Playback, APlayerStoppedBeforeItStartsGivesBackOnlyItsOwnClaim)
{
    {
        SCOPED_TRACE("Stop after the claim, then the next Play");
        resetstate();
        ASSERT_TRUE(claimoutput());
        const StopObserver stop;
        endvorn(0);
        ASSERT_TRUE(claimcurrentplay());  // the next Play's player
        ui.setlabel(Label::playlabel, "   Playing", Tone::normal);
        EXPECT_EQ(stoppedbeforestart(stop), PlayResult::stopped);
        EXPECT_EQ(playbackstate().currentplay.load(), 1) << "the output was taken from the next player";
        EXPECT_EQ(ui.label(Label::playlabel), "   Playing");
        EXPECT_FALSE(claimcurrentplay());
    }
    {
        SCOPED_TRACE("Stop between the Play press and the claim");
        resetstate();
        const PlayPressed pressed(playbackstate().stops.load());
        endvorn(0);
        ASSERT_TRUE(claimoutput());
        const StopObserver stop;
        ASSERT_TRUE(stop.counted());
        EXPECT_EQ(stoppedbeforestart(stop), PlayResult::stopped);
        EXPECT_EQ(playbackstate().currentplay.load(), 0) << "the output stays claimed with nothing playing";
        EXPECT_EQ(ui.label(Label::playlabel), "   Stopped");
        EXPECT_EQ(ui.buttons().back(), PlayButton::idle);
    }
}

// A rate of 0, or one that does not fit the back ends' int (it would turn
// negative and mean "the device's default"), is refused by every player with
// its reason.
TEST_F(Playback, EveryPlayerRefusesRatesTheBackEndsCannotTake)
{
    const std::string file = test::writevorn("rates.2.vorn", 2, 16, 48000, {1, 2, 3, 4});
    const struct {
        const char* name;
        PlayResult (*player)(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
    } players[] = {
        {"dovorn2", dovorn2}, {"dovorn2sc", dovorn2sc}, {"dovornstreamsc", dovornstreamsc}, {"dostream1", dostream1}};
    for (const auto& p : players) {
        for (std::uint32_t rate : {0u, 2147483648u, 4294967295u}) {
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(rate));
            resetstate();
            ui.clear();
            EXPECT_EQ(p.player(file, rate, 16, 2, 50), PlayResult::failed);
            const std::vector<std::string> lines = ui.lines();
            const auto failed = std::find(lines.begin(), lines.end(), "Something went wrong.");
            const auto failedstream = std::find(lines.begin(), lines.end(), "Something went wrong.stream1");
            const auto at = failed != lines.end() ? failed : failedstream;
            ASSERT_NE(at, lines.end());
            ASSERT_NE(at + 1, lines.end());
            EXPECT_EQ(*(at + 1), "unsupported sample rate: " + std::to_string(rate) + " Hz");
        }
    }
}

}  // namespace
}  // namespace tovrin
