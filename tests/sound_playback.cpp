// The four players and vorn play, heard at the test server's sink.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/streamshape.h"
#include "format/header.h"
#include "playback/control.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/state.h"
#include "support/monitor.h"
#include "support/recorder.h"
#include "support/reset.h"
#include "support/vornfile.h"
#include "support/vorntool.h"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using test::monitorrate;
using test::MonitorRecorder;
using test::RecordingUi;
using test::routedas;
using test::usetestserver;
using Clock = std::chrono::steady_clock;

std::vector<int> identity(int channels)
{
    std::vector<int> list(static_cast<std::size_t>(channels));
    for (int k = 0; k < channels; ++k) list[static_cast<std::size_t>(k)] = k;
    return list;
}

class SoundPlayback : public testing::Test {
protected:
    void SetUp() override { test::resetforTests(); }
    void TearDown() override { test::resetforTests(); }

    // A file of every channel's own signal; expected gets what should arrive.
    std::string signalfile(const std::string& name, std::size_t frames, int channels, Block& expected)
    {
        return test::writesignal(name, test::testsignal(frames, channels), monitorrate, &expected);
    }

    PlayResult play(const std::string& file, int channels, bool prebuffer)
    {
        return runplayer(PlayFile{file, monitorrate, 24, static_cast<std::uint32_t>(channels), 50, {}}, prebuffer);
    }

    RecordingUi ui;
};

bool silent(const Block& recording, std::size_t frame)
{
    const float* row = recording.row(frame);
    for (int c = 0; c < recording.channels; ++c)
        if (std::fabs(row[c]) > 1e-6f) return false;
    return true;
}

// The first audible frame from `from` on.
std::size_t soundstart(const Block& recording, std::size_t from = 0)
{
    for (std::size_t f = from; f < recording.frames; ++f)
        if (!silent(recording, f)) return f;
    return recording.frames;
}

// The first frame from `from` on that begins a run of at least 256 silent frames.
std::size_t silencestart(const Block& recording, std::size_t from)
{
    std::size_t run = 0;
    for (std::size_t f = from; f < recording.frames; ++f) {
        run = silent(recording, f) ? run + 1 : 0;
        if (run == 256) return f + 1 - run;
    }
    return recording.frames;
}

// The last audible frame + 1.
std::size_t soundend(const Block& recording)
{
    for (std::size_t f = recording.frames; f > 0; --f) {
        const float* row = recording.row(f - 1);
        for (int c = 0; c < recording.channels; ++c)
            if (std::fabs(row[c]) > 1e-6f) return f;
    }
    return 0;
}

Block slice(const Block& block, std::size_t from, std::size_t to)
{
    Block out(to - from, block.channels);
    std::copy(block.row(from), block.row(to), out.samples.begin());
    return out;
}

// ---------------------------------------------------------------------------
// Routing and completeness

struct RouteCase {
    const char* name;
    BackendKind backend;
    bool prebuffer;
    bool custom;  // the custom mapping switch as saved
    int channels;
    std::vector<int> arrives;  // sink channel of each file channel
};

// Saved maps for every case: 4.0 "[3,4,5,6]", 6.0 "[1,2,5,6,7,8]".
const RouteCase routecases[] = {
    {"stream primary 4.0 ignores the maps", BackendKind::primary, false, true, 4, {0, 1, 2, 3}},
    {"stream primary 6.0 ignores the maps", BackendKind::primary, false, true, 6, {0, 1, 2, 3, 4, 5}},
    {"prebuffer primary 4.0 mapped", BackendKind::primary, true, true, 4, {2, 3, 4, 5}},
    {"prebuffer primary 6.0 mapped", BackendKind::primary, true, true, 6, {0, 1, 4, 5, 6, 7}},
    {"prebuffer primary 4.0 switch off", BackendKind::primary, true, false, 4, {0, 1, 2, 3}},
    {"prebuffer alternative 4.0 switch off", BackendKind::alternative, true, false, 4, {2, 3, 4, 5}},
    {"prebuffer alternative 6.0", BackendKind::alternative, true, true, 6, {0, 1, 4, 5, 6, 7}},
    {"stream alternative 4.0 switch off", BackendKind::alternative, false, false, 4, {2, 3, 4, 5}},
    {"stream alternative 6.0", BackendKind::alternative, false, true, 6, {0, 1, 4, 5, 6, 7}},
};

// Every channel arrives where the maps say, sample for sample, to the file's
// last frame (a length no block size divides).
TEST_F(SoundPlayback, EveryPlayerRoutesEachChannelAndPlaysEveryFrame)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    constexpr std::size_t frames = 20077;
    for (const RouteCase& c : routecases) {
        SCOPED_TRACE(c.name);
        SetUp();
        usetestserver(c.backend);
        applychannelmaps(c.custom, "[1,2]", "[3,4,5,6]", "[1,2,5,6,7,8]");
        Block expected;
        const std::string file = signalfile("route.vorn", frames, c.channels, expected);

        MonitorRecorder recorder;
        recorder.start();
        EXPECT_EQ(play(file, c.channels, c.prebuffer), PlayResult::played);
        std::this_thread::sleep_for(300ms);
        const Block recording = recorder.stop();
        EXPECT_TRUE(routedas(recording, expected, c.arrives));
        EXPECT_EQ(playbackstate().currentplay.load(), 0);
        EXPECT_EQ(ui.label(Label::playlabel), "   Stopped");
        ui.clear();
    }
}

// A run of files: each player asks for the next file when one has played to
// its end and plays it, both heard in order; a Stop during the first ends the
// run without asking.
TEST_F(SoundPlayback, EveryPlayerGoesOnWithTheNextFileUntilStop)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    struct Row {
        const char* name;
        BackendKind backend;
        bool prebuffer;
    };
    const Row rows[] = {{"stream primary", BackendKind::primary, false},
                        {"prebuffer primary", BackendKind::primary, true},
                        {"prebuffer alternative", BackendKind::alternative, true},
                        {"stream alternative", BackendKind::alternative, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        usetestserver(row.backend);
        Block first;
        Block second;
        const std::string a = signalfile("a.vorn", monitorrate / 4, 2, first);
        const std::string b = signalfile("b.vorn", monitorrate / 4, 2, second);
        const PlayFile fileb{b, monitorrate, 24, 2, 50, {}, {}};
        int asked = 0;
        const NextFile next = [&]() -> std::optional<PlayFile> {
            return ++asked == 1 ? std::optional(fileb) : std::nullopt;
        };
        MonitorRecorder recorder;
        recorder.start();
        EXPECT_EQ(runplayer(PlayFile{a, monitorrate, 24, 2, 50, {}, {}}, row.prebuffer, next), PlayResult::played);
        std::this_thread::sleep_for(300ms);
        const Block recording = recorder.stop();
        EXPECT_EQ(asked, 2);
        const std::size_t start = soundstart(recording);
        const std::size_t end = soundend(recording);
        // Both files were heard: at least their two lengths of sound.
        EXPECT_GE(end - start, 2 * first.frames) << "the second file did not play";
        EXPECT_EQ(playbackstate().currentplay.load(), 0);
        EXPECT_EQ(ui.label(Label::playlabel), "   Stopped");

        asked = 0;
        const std::string longer = signalfile("long.vorn", 5 * monitorrate, 2, first);
        auto run = std::async(std::launch::async, [&] {
            return runplayer(PlayFile{longer, monitorrate, 24, 2, 50, playbackstate().stops.load(), {}}, row.prebuffer,
                             next);
        });
        std::this_thread::sleep_for(500ms);
        std::thread([] { endvorn(0); }).join();
        ASSERT_EQ(run.wait_for(3s), std::future_status::ready);
        EXPECT_EQ(run.get(), PlayResult::stopped);
        EXPECT_EQ(asked, 0);
        ui.clear();
    }
}

// The longest run of silent frames between the first and the last sound.
std::size_t longestgap(const Block& recording)
{
    const std::size_t start = soundstart(recording), end = soundend(recording);
    std::size_t longest = 0, run = 0;
    for (std::size_t f = start; f < end; ++f) {
        run = silent(recording, f) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A queue of three files of the same shape, each a steady level (lengths that
// end inside a block): the streaming players join them in one stream without
// a silent frame, every frame of the three heard; so does `vorn play A B C`.
TEST_F(SoundPlayback, AQueueOfOneShapePlaysWithoutAGap)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::size_t lengths[] = {14400, 9999, 12345};
    const std::size_t total = lengths[0] + lengths[1] + lengths[2];
    std::vector<PlayFile> files;
    for (int i = 0; i < 3; ++i) {
        Block level(lengths[i], 2);
        std::fill(level.samples.begin(), level.samples.end(), 0.2f + 0.2f * static_cast<float>(i));
        const std::string name = "level" + std::to_string(i) + ".vorn";
        files.push_back(PlayFile{test::writesignal(name, level, monitorrate), monitorrate, 24, 2, 50, {}, {}});
    }
    const auto recorded = [](const std::function<void()>& play) {
        MonitorRecorder recorder;
        recorder.start();
        play();
        std::this_thread::sleep_for(300ms);
        const Block recording = recorder.stop();
        const std::size_t gap = longestgap(recording);
        EXPECT_EQ(gap, 0u) << "a gap of " << gap << " frames";
        return soundend(recording) - soundstart(recording);
    };
    for (const BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        const bool alternative = backend == BackendKind::alternative;
        SCOPED_TRACE(alternative ? "stream alternative" : "stream primary");
        SetUp();
        usetestserver(backend);
        std::size_t asked = 0;
        const NextFile next = [&]() -> std::optional<PlayFile> {
            return ++asked < files.size() ? std::optional(files[asked]) : std::nullopt;
        };
        const std::size_t heard = recorded([&] { EXPECT_EQ(runplayer(files[0], false, next), PlayResult::played); });
        EXPECT_GE(heard, total);
        EXPECT_LE(heard, total + 128);
        EXPECT_EQ(playbackstate().currentplay.load(), 0);

        std::vector<std::string> args = {"play"};
        if (alternative) args.push_back("--soundcard");
        for (const PlayFile& file : files) args.push_back(file.filename);
        test::ToolRun run;
        const std::size_t byvorn = recorded([&] { run = test::runvorn(args); });
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_GE(byvorn, total) << run.err;
        EXPECT_LE(byvorn, total + 128);
        ui.clear();
    }
}

// A file shorter than one 128-frame block plays too.
TEST_F(SoundPlayback, StreamingPlaysAFileShorterThanOneBlock)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    usetestserver(BackendKind::primary);
    Block expected;
    const std::string file = signalfile("short.vorn", 100, 4, expected);
    MonitorRecorder recorder;
    recorder.start();
    EXPECT_EQ(play(file, 4, false), PlayResult::played);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(routedas(recorder.stop(), expected, identity(4)));
    EXPECT_TRUE(ui.hasline("Queue empty, ending"));
    EXPECT_EQ(ui.buttons().back(), PlayButton::idle);
}

// At 192 kHz the server's bursts outrun 48 blocks (32 ms): the queue holds
// more, and the song plays without gaps and for its own length.
TEST_F(SoundPlayback, StreamingAtAHighRatePlaysWithoutGaps)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    usetestserver(BackendKind::primary);
    constexpr int rate = 192000;
    const std::string file = test::writesignal("fast.vorn", test::testsignal(rate, 2, rate), rate);
    MonitorRecorder recorder;
    recorder.start();
    EXPECT_EQ(runplayer(PlayFile{file, rate, 24, 2, 50, {}}, false), PlayResult::played);
    std::this_thread::sleep_for(300ms);
    const Block recording = recorder.stop();
    const std::size_t begin = soundstart(recording), end = soundend(recording);
    ASSERT_LT(begin, end);
    EXPECT_EQ(silencestart(recording, begin), end) << "a gap of silence inside the song";
    EXPECT_NEAR(static_cast<double>(end - begin), monitorrate, 0.02 * monitorrate);
}

// The alternative back end's streaming player sends the last block as it is:
// four frames at 100 Hz play for 40 ms, not for a padded block of 4096 frames
// (41 s at that rate).
TEST_F(SoundPlayback, AlternativeStreamingSendsNoMoreThanTheFile)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    usetestserver(BackendKind::alternative);
    const std::string file = test::writevorn("slow.2.vorn", 2, 16, 100, {1, 2, 3, 4, 5, 6, 7, 8});
    auto player = std::async(std::launch::async, [&] { return runplayer(PlayFile{file, 100, 16, 2, 50, {}}, false); });
    ASSERT_EQ(player.wait_for(20s), std::future_status::ready) << "still playing padding";
    EXPECT_EQ(player.get(), PlayResult::played);
}

// ---------------------------------------------------------------------------
// Pause, Stop, volume, refusal

// Pausing for a while and resuming continues from the frame that was about
// to play: with the silence cut out, the recording is the file. The pause is
// heard where the time shown stands while paused: the alternative back end
// used to play on for what the server held and the write under way, up to
// 0.6 s past that point.
TEST_F(SoundPlayback, PauseAndResumeContinueExactly)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    for (BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        SCOPED_TRACE(backend == BackendKind::primary ? "primary" : "alternative");
        SetUp();
        usetestserver(backend);
        Block expected;
        const std::string file = signalfile("pause.vorn", 2 * monitorrate, 4, expected);
        const std::vector<int> arrives = backend == BackendKind::primary ? identity(4) : channelmap0(4);

        MonitorRecorder recorder;
        recorder.start();
        auto player = std::async(std::launch::async, [&] { return play(file, 4, false); });
        std::this_thread::sleep_for(600ms);
        pausetime(Pause::pause);
        std::this_thread::sleep_for(800ms);
        const std::uint64_t shown = playprogress().position.load();
        pausetime(Pause::resume);
        ASSERT_EQ(player.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(player.get(), PlayResult::played);
        std::this_thread::sleep_for(300ms);
        const Block recording = recorder.stop();

        const std::size_t start = soundstart(recording);
        const std::size_t gap = silencestart(recording, start);
        const std::size_t resumed = soundstart(recording, gap);
        ASSERT_GT(resumed - gap, static_cast<std::size_t>(monitorrate / 4)) << "no pause was heard";
        EXPECT_NEAR(static_cast<double>(gap - start), static_cast<double>(shown), monitorrate / 50.0)
            << "frames heard before the pause against the position shown while paused";
        Block joined = slice(recording, start, gap);
        const Block after = slice(recording, resumed, recording.frames);
        joined.samples.insert(joined.samples.end(), after.samples.begin(), after.samples.end());
        joined.frames += after.frames;
        EXPECT_TRUE(routedas(joined, expected, arrives));
    }
}

// Stop while the producer waits on a full queue (paused) releases it at once;
// Stop while playing silences the output within the queue's 6144 frames plus
// the device's latency.
TEST_F(SoundPlayback, StopReleasesTheProducerAndSilencesTheOutput)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    usetestserver(BackendKind::primary);
    Block expected;
    const std::string file = signalfile("long.vorn", 10 * monitorrate, 4, expected);

    auto paused = std::async(std::launch::async, [&] { return play(file, 4, false); });
    std::this_thread::sleep_for(300ms);
    pausetime(Pause::pause);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(playbackstate().q.size(), BlockQueue::capacity);
    std::thread([] { endvorn(0); }).join();
    ASSERT_EQ(paused.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(paused.get(), PlayResult::stopped);
    EXPECT_TRUE(ui.hasline("stopping"));
    EXPECT_EQ(ui.label(Label::playlabel), "   Stopped");

    MonitorRecorder recorder;
    recorder.start();
    const auto began = Clock::now();
    auto playing = std::async(std::launch::async, [&] { return play(file, 4, false); });
    std::this_thread::sleep_for(1s);
    const auto stopped = Clock::now();
    std::thread([] { endvorn(0); }).join();
    ASSERT_EQ(playing.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(playing.get(), PlayResult::stopped);
    std::this_thread::sleep_for(500ms);
    const Block recording = recorder.stop();

    const double beforestop = std::chrono::duration<double>(stopped - began).count() * monitorrate;
    const std::size_t start = soundstart(recording);
    const std::size_t heard = soundend(recording) - start;
    constexpr double latency = 0.1 * monitorrate;
    EXPECT_LT(static_cast<double>(heard), beforestop + 6144 + latency);
    // Opening the device delays the start by an unknown amount; half is plenty.
    EXPECT_GT(static_cast<double>(heard), beforestop / 2) << "the playback was cut before Stop";
}

// "0%" silences the output once the blocks queued before it have played.
TEST_F(SoundPlayback, ZeroVolumeSilencesOnceTheQueuedBlocksPlayed)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    usetestserver(BackendKind::primary);
    Block expected;
    const std::string file = signalfile("quiet.vorn", 2 * monitorrate, 4, expected);
    MonitorRecorder recorder;
    recorder.start();
    const auto began = Clock::now();
    auto player = std::async(std::launch::async, [&] { return play(file, 4, false); });
    std::this_thread::sleep_for(700ms);
    const auto changed = Clock::now();
    volumechange("0%");
    ASSERT_EQ(player.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(player.get(), PlayResult::played);
    std::this_thread::sleep_for(300ms);
    const Block recording = recorder.stop();

    const double beforechange = std::chrono::duration<double>(changed - began).count() * monitorrate;
    const std::size_t start = soundstart(recording);
    const std::size_t heard = soundend(recording) - start;
    // The stream's own buffer (what a file player asks for) and the server's.
    const double latency = (streamshape(0).latency + 0.05) * monitorrate;
    EXPECT_LT(static_cast<double>(heard), beforechange + 6144 + latency);
    EXPECT_GT(static_cast<double>(heard), beforechange / 2) << "silenced before the volume changed";
}

TEST_F(SoundPlayback, PlayDuringAPlaybackIsRefused)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    for (BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        SetUp();
        usetestserver(backend);
        Block expected;
        const std::string file = signalfile("busy.vorn", monitorrate, 4, expected);
        auto player = std::async(std::launch::async, [&] { return play(file, 4, false); });
        std::this_thread::sleep_for(300ms);
        ui.clear();
        playvorn(file);
        EXPECT_EQ(play(file, 4, false), PlayResult::refused);
        EXPECT_EQ(ui.lines(), (std::vector<std::string>{"currentplay1", "currentplay1"}));
        endvorn(0);
        ASSERT_EQ(player.wait_for(2s), std::future_status::ready);
        EXPECT_EQ(player.get(), PlayResult::stopped);
    }
}

// Stop, then Play at once, on the alternative back end's streaming player: the
// stopped player is still in a write when the next one starts playing, and
// must not show "   Stopped" over that playback once its write returns (it
// stayed so for the whole song).
TEST_F(SoundPlayback, AStoppedAlternativeStreamLeavesTheNextPlaybacksLabel)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    usetestserver(BackendKind::alternative);
    constexpr std::uint32_t rate = 8000;  // a write of 16384 frames takes two seconds
    const std::string file =
        test::writevorn("relabel.4.vorn", 4, 16, rate, std::vector<std::int32_t>(4 * 10 * rate, 1000));
    const PlayFile song{file, rate, 16, 4, 50, {}};
    auto old = std::async(std::launch::async, [&] { return runplayer(song, false); });
    std::this_thread::sleep_for(1s);
    endvorn(0);
    auto next = std::async(std::launch::async, [&] { return runplayer(song, false); });
    for (int i = 0; i < 300 && ui.label(Label::playlabel) != "   Playing"; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(old.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(old.get(), PlayResult::stopped);
    EXPECT_EQ(ui.label(Label::playlabel), "   Playing");
    EXPECT_EQ(playbackstate().currentplay.load(), 1);
    endvorn(0);
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(next.get(), PlayResult::stopped);
}

// Presses Stop, on a thread of its own, as a player shows a stage of its
// start (the Play button's "Pause playback" with "   Playing", or the
// pre-buffer players' "   Buffering"), and lets the player go on once the Stop
// has counted, or has waited long enough to show that it waits for that
// stage to be shown.
class StopDuringStartUi : public RecordingUi {
public:
    explicit StopDuringStartUi(std::string stage) : stage_(std::move(stage)) {}
    void setplaybutton(PlayButton state) override
    {
        if (state == PlayButton::streaming && stage_ == "   Playing") stopnow();
        RecordingUi::setplaybutton(state);
    }
    void setlabel(Label which, std::string text, Tone tone) override
    {
        if (which == Label::playlabel && text == stage_) stopnow();
        RecordingUi::setlabel(which, std::move(text), tone);
    }
    void join()
    {
        if (stopper_.joinable()) stopper_.join();
    }

private:
    void stopnow()
    {
        if (stopper_.joinable()) return;  // once
        const std::uint64_t before = playbackstate().stops.load();
        stopper_ = std::thread([] { endvorn(0); });
        for (int i = 0; i < 200 && playbackstate().stops.load() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string stage_;
    std::thread stopper_;
};

// Stop pressed just as Play's player shows its start, on every player, and as
// a pre-buffer player shows that it buffers: once both have done, the
// controls are idle. The start used to land after Stop's
// reset, leaving "Pause playback" and "   Playing" with nothing playing, and
// Play then paused nothing.
TEST_F(SoundPlayback, AStopAsAPlayerShowsItsStartLeavesTheControlsIdle)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    // Silent: a player may open its output before it sees the Stop.
    const std::string file = test::writevorn("racing.2.vorn", 2, 16, 48000, std::vector<std::int32_t>(96000, 0));
    struct Case {
        bool prebuffer;
        const char* stage;
    };
    for (BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        for (const Case& row : {Case{false, "   Playing"}, Case{true, "   Buffering"}, Case{true, "   Playing"}}) {
            SCOPED_TRACE(std::string(backend == BackendKind::primary ? "primary" : "alternative") +
                         (row.prebuffer ? " pre-buffer, at" : " streaming, at") + row.stage);
            test::resetforTests();
            usetestserver(backend);
            StopDuringStartUi racing(row.stage);
            const PlayFile pressed{file, 48000, 16, 2, 50, playbackstate().stops.load()};
            runplayer(pressed, row.prebuffer);
            racing.join();
            ASSERT_FALSE(racing.buttons().empty());
            EXPECT_EQ(racing.buttons().back(), PlayButton::idle);
            EXPECT_EQ(racing.label(Label::playlabel), "   Stopped");
            EXPECT_EQ(playbackstate().currentplay.load(), 0);
        }
    }
    setui(&ui);
}

// ---------------------------------------------------------------------------
// vorn play

using test::ToolRun;

// vorn play with the arguments; interrupt > 0 sends SIGINT after that many
// milliseconds; a signal given with a text is sent as soon as that text shows
// on either stream.
ToolRun vorn(std::vector<std::string> args, int interrupt = 0, int signal = 0, const char* when = nullptr)
{
    args.insert(args.begin(), "play");
    test::ToolOptions options;
    options.interrupt = interrupt;
    options.signal = signal;
    options.when = when ? when : "";
    return test::runvorn(args, options);
}

TEST_F(SoundPlayback, VornPlayAppliesTheMapAndStopsOnInterrupt)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    Block expected;
    const std::string file = signalfile("tool.vorn", 12077, 4, expected);
    MonitorRecorder recorder;
    recorder.start();
    const ToolRun mapped = vorn({"--prebuffer", "--map", "3,4,5,6", file});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_NE(mapped.err.find("with mapping"), std::string::npos) << mapped.err;
    EXPECT_TRUE(routedas(recorder.stop(), expected, {2, 3, 4, 5}));

    const std::string longfile = signalfile("toollong.vorn", 20 * monitorrate, 4, expected);
    const auto began = Clock::now();
    const ToolRun interrupted = vorn({longfile}, 1500);
    EXPECT_LT(Clock::now() - began, 5s);
    EXPECT_EQ(interrupted.status, 0) << interrupted.err;
    EXPECT_NE(interrupted.err.find("Ended linux playback"), std::string::npos) << interrupted.err;
    EXPECT_NE(interrupted.err.find("stopping"), std::string::npos) << interrupted.err;

    // A signal while the header is read, before any player has started, ends the
    // playback all the same, on either back end and in either mode.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, {"--prebuffer"}, {"--soundcard"}, {"--soundcard", "--prebuffer"}}) {
        std::vector<std::string> args = mode;
        args.push_back(longfile);
        SCOPED_TRACE(args.front());
        const auto start = Clock::now();
        const ToolRun early = vorn(args, 0, SIGTERM, "Opening ");
        EXPECT_LT(Clock::now() - start, 5s);
        EXPECT_EQ(early.status, 0) << early.err;
        EXPECT_NE(early.err.find("Ended linux playback"), std::string::npos) << early.err;
    }
}

// --device by name, as vorn devices lists it, or by a part that only one name
// holds; a part that several hold, or none, is a wrong command line.
TEST_F(SoundPlayback, VornPlayChoosesTheDeviceByName)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    Block expected;
    const std::string file = signalfile("named.vorn", monitorrate / 2, 2, expected);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {{"--soundcard", "--device=_test_sink", file}, 0, ""},            // a part of the test sink's text
        {{"--device", "pulse", file}, 0, ""},                             // PortAudio's device of that whole name
        {{"--device", "ul", file}, 2, "'ul' is part of 2 device names"},  // "pulse" and "default"
        {{"--soundcard", "--device", "no such sink", file}, 2, "no sink named 'no such sink'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        MonitorRecorder recorder;
        recorder.start();
        const ToolRun run = vorn(c.args);
        std::this_thread::sleep_for(300ms);
        const Block heard = recorder.stop();
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.status == 0) {
            EXPECT_TRUE(routedas(heard, expected, {0, 1}));
        }
    }
}

// On the test server's 7.1 sink the routing line names each output's position,
// and a 6.0 file played straight is told once which map reaches the sides.
TEST_F(SoundPlayback, VornPlayNamesPositionsAndTheSixNote)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    Block expected;
    const std::string file = signalfile("six.vorn", monitorrate / 4, 6, expected);
    const ToolRun run = vorn({"--soundcard", file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("\nChannels to outputs: 1 \u2192 1 (front left), 2 \u2192 2 (front right), 3 \u2192 3 "
                           "(rear left), 4 \u2192 4 (rear right), 5 \u2192 5 (front center), 6 \u2192 6 (LFE)\n"),
              std::string::npos)
        << run.err;
    const std::string note =
        "the side speakers are on outputs 7-8 (side left, side right). The 6.0 map "
        "\"[1,2,3,4,7,8]\" reaches them";
    const std::size_t at = run.err.find(note);
    EXPECT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(note, at + 1), std::string::npos) << run.err;

    // With that map the sides are reached, and nothing is said.
    const ToolRun mapped = vorn({"--soundcard", "--map", "1,2,3,4,7,8", file});
    EXPECT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_NE(mapped.err.find("5 \u2192 7 (side left), 6 \u2192 8 (side right)\n"), std::string::npos) << mapped.err;
    EXPECT_EQ(mapped.err.find("side speakers"), std::string::npos) << mapped.err;
}

// On a terminal, a console line never shares a line with the position below it.
TEST_F(SoundPlayback, VornPlayConsoleLinesKeepClearOfThePosition)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    Block expected;
    const std::string file = signalfile("terminal.vorn", monitorrate, 2, expected);
    test::ToolOptions options;
    options.terminal = true;
    const ToolRun run = test::runvorn({"play", file}, options);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::regex position(R"(\d+:\d\d / \d+:\d\d)");
    for (const std::string& line : test::screenlines(run.out)) {
        if (std::regex_search(line, position)) {
            EXPECT_TRUE(std::regex_match(line, position)) << line;
        }
    }
    // Console lines came while the position was shown.
    std::smatch first;
    ASSERT_TRUE(std::regex_search(run.out, first, position)) << run.out;
    const std::vector<std::string> after = test::screenlines(first.suffix());
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const std::string& line) {
        return !line.empty() && !std::regex_match(line, position);
    })) << run.out;
}

TEST_F(SoundPlayback, VornPlayFailsWithAReasonWhenNothingPlays)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::string empty = test::writevorn("empty.4.vorn", 4, 16, 48000, {});
    const std::string twelve =
        test::writevornbytes("twelve.2.vorn", test::vornheader(2, 12, 48000, 6), {1, 2, 3, 4, 5, 6});
    // A header claiming the most channels its field holds.
    const std::string wide = test::writevornbytes("wide.vorn", test::vornheader(16777215, 16, 48000, 4), {1, 2, 3, 4});
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const std::string fifo = test::testfolder() + "/fifo.vorn";  // would block a plain open for ever
    ::unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Case cases[] = {
        {{test::testfolder() + "/absent.vorn"}, "absent.vorn"},
        {{fifo}, "not a regular file"},
        {{"--soundcard", "--prebuffer", test::testfolder()}, "not a regular file"},
        {{empty}, "no sample data"},
        {{"--soundcard", empty}, "no sample data"},
        {{twelve}, "bit depth 12"},
        {{wide}, "unsupported channel count: 16777215"},
        {{"--prebuffer", "--map", "1,2,3", empty}, "--map lists 3 channels but the file has 4"},
        // One output cannot take two channels, on either back end and in any mode.
        {{"--prebuffer", "--map", "1,1,2,2", empty}, "--map lists an output twice"},
        {{"--soundcard", "--map", "3,4,3,4", empty}, "--map lists an output twice"},
        // Beyond the outputs a map holds: refused, not played on outputs 1 to 4.
        {{"--prebuffer", "--map", "1,2,3,20", empty}, "--map 1,2,3,20 is not a channel map tovrin can use"},
    };
    for (const Case& c : cases) {
        const ToolRun run = vorn(c.args);
        EXPECT_EQ(run.status, 1) << c.reason << "\n" << run.out;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("vorn play:"), run.err.rfind("vorn play:")) << "more than one line: " << run.err;
        EXPECT_LT(run.err.size(), 4000u) << c.reason;  // the header's lines and the player's, no more
    }
}

// Diagnostics into a pipe nobody reads (vorn play 2>&1 | head, head gone):
// every mode plays the song to its end all the same; none is killed by the
// broken pipe part way, and lost diagnostics are no failure.
TEST_F(SoundPlayback, VornPlayWithNobodyReadingItsDiagnosticsPlaysOn)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    Block expected;
    const std::string file = signalfile("unread.vorn", monitorrate / 2, 2, expected);
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, {"--prebuffer"}, {"--soundcard"}, {"--soundcard", "--prebuffer"}}) {
        std::vector<std::string> args = mode;
        args.insert(args.begin(), "play");
        args.push_back(file);
        SCOPED_TRACE(testing::PrintToString(args));
        test::ToolOptions options;
        options.errclosed = true;
        MonitorRecorder recorder;
        recorder.start();
        const ToolRun run = test::runvorn(args, options);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(routedas(recorder.stop(), expected, {0, 1}));
    }
}

// A start at or past the end of a file that has frames plays nothing and ends
// as the end of the file does, in every mode: status 0, no error.
TEST_F(SoundPlayback, VornPlayStartingPastTheEndEndsLikeTheEndOfTheFile)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::string tiny = test::writevorn("tiny.2.vorn", 2, 16, 48000, {1, 2, 3, 4});
    const std::vector<std::string> modes[] = {{}, {"--prebuffer"}, {"--soundcard"}, {"--soundcard", "--prebuffer"}};
    // Just past the end, and far past it, beyond what a frame count holds.
    for (const char* start : {"1", "1e18"}) {
        for (std::vector<std::string> args : modes) {
            args.insert(args.end(), {"--start", start, tiny});
            const ToolRun run = vorn(args);
            SCOPED_TRACE(testing::PrintToString(args));
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_EQ(run.err.find("vorn play:"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
}  // namespace tovrin
