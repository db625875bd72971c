// Seeking and level meters on the four players, heard at the test server's sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/meters.h"
#include "audio/routing.h"
#include "format/vorn.h"
#include "playback/control.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/state.h"
#include "support/monitor.h"
#include "support/recorder.h"
#include "support/vornfile.h"

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using test::monitorrate;

// Channel 0 of the fixture tells its own frame number: (frame + offset) / 2^23,
// exact in 24 bits and in floats, audible from the first frame. Channel 1 is a
// square wave at a quarter of full scale (-12.04 dBFS), channel 2 silent,
// channel 3 a square wave at half scale (-6.02 dBFS).
constexpr std::int32_t counteroffset = 16384;
constexpr std::size_t fileframes = 8 * monitorrate;

std::string counterfile()
{
    std::vector<std::int32_t> samples;
    samples.reserve(fileframes * 4);
    for (std::size_t f = 0; f < fileframes; ++f) {
        const bool up = (f / 24) % 2 == 0;
        samples.push_back(static_cast<std::int32_t>(f) + counteroffset);
        samples.push_back(up ? 2097152 : -2097152);
        samples.push_back(0);
        samples.push_back(up ? 4194304 : -4194304);
    }
    return test::writevorn("seek.4.vorn", 4, 24, monitorrate, samples);
}

// The file frame each recorded frame carries on the sink channel of file
// channel 0; -1 where that channel is silent.
std::vector<long> framesheard(const Block& recording, int channel)
{
    std::vector<long> frames(recording.frames, -1);
    for (std::size_t f = 0; f < recording.frames; ++f) {
        const double value = recording.row(f)[channel] * 8388608.0;
        if (value >= counteroffset - 0.5) frames[f] = std::lround(value) - counteroffset;
    }
    return frames;
}

// Where the heard frame numbers stop counting up by one: the frame heard just
// after each jump (the first heard frame included).
std::vector<long> jumps(const std::vector<long>& heard)
{
    std::vector<long> out;
    long last = -2;
    for (const long frame : heard) {
        if (frame < 0) continue;
        if (frame != last + 1) out.push_back(frame);
        last = frame;
    }
    return out;
}

struct PlayerCase {
    const char* name;
    BackendKind backend;
    bool prebuffer;
};
const PlayerCase players[] = {
    {"stream primary", BackendKind::primary, false},
    {"prebuffer primary", BackendKind::primary, true},
    {"stream alternative", BackendKind::alternative, false},
    {"prebuffer alternative", BackendKind::alternative, true},
};

void usetestserver(BackendKind backend)
{
    setactivebackend(backend);
    if (backend == BackendKind::primary) {
        devicechoice.store(test::testprimarydevice().value_or(-1));
        return;
    }
    const std::vector<SinkInfo> sinks = alternativebackend().sinks();
    for (std::size_t i = 0; i < sinks.size(); ++i)
        if (sinks[i].name == test::testsinkname()) devicechoice.store(static_cast<int>(i));
}

// Waits until the player hands over sound a little past a frame (and not
// still where it was before a seek back).
bool reached(std::uint64_t frame, std::chrono::milliseconds within = 5s)
{
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        const PlayProgress& p = playprogress();
        const std::uint64_t at = p.position.load();
        if (p.playing.load() && at >= frame && at < frame + monitorrate && p.seekrequest.load() < 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class SoundSeek : public testing::Test {
protected:
    void SetUp() override
    {
        test::resetplayback();
        resetchannelmaps();
        progressend();
    }
    void TearDown() override
    {
        SetUp();
        setactivebackend(BackendKind::primary);
        devicechoice.store(-1);
    }
    test::RecordingUi ui;
};

// On each player: forward, back, (paused, on the streaming players) and past
// the end. Each seek is heard to start at exactly the frame asked for, and the
// one past the end ends the playback as the end of the file does.
TEST_F(SoundSeek, EveryPlayerArrivesAtTheFrameAskedFor)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::string file = counterfile();
    for (const PlayerCase& c : players) {
        SCOPED_TRACE(c.name);
        SetUp();
        usetestserver(c.backend);
        const int sinkchannel = routing(playmode(c.backend, c.prebuffer), 4).at(0);
        const bool streaming = !c.prebuffer;

        test::MonitorRecorder recorder;
        recorder.start();
        auto player = std::async(std::launch::async, [&] {
            return runplayer(PlayFile{file, monitorrate, 24, 4, 50, std::nullopt}, c.prebuffer);
        });
        ASSERT_TRUE(reached(monitorrate / 2)) << "playback did not start";
        seekto(5.0);
        ASSERT_TRUE(reached(5 * monitorrate + monitorrate / 4));
        seekto(2.0);
        ASSERT_TRUE(reached(2 * monitorrate + monitorrate / 4));
        std::vector<long> expected{5 * monitorrate, 2 * monitorrate};
        if (streaming) {
            pausetime(Pause::pause);
            std::this_thread::sleep_for(300ms);
            seekto(6.5);
            std::this_thread::sleep_for(300ms);
            pausetime(Pause::resume);
            ASSERT_TRUE(reached(6 * monitorrate + monitorrate * 3 / 4));
            expected.push_back(6 * monitorrate + monitorrate / 2);
        }
        seekto(60.0);  // past the end
        ASSERT_EQ(player.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(player.get(), PlayResult::played);
        std::this_thread::sleep_for(300ms);
        const Block recording = recorder.stop();

        std::vector<long> heard = jumps(framesheard(recording, sinkchannel));
        // The recording may have missed the very first frames; then come the seeks.
        ASSERT_FALSE(heard.empty());
        EXPECT_LT(heard.front(), monitorrate / 4);
        heard.erase(heard.begin());
        EXPECT_EQ(heard, expected);
        EXPECT_EQ(playbackstate().currentplay.load(), 0);
        EXPECT_FALSE(playprogress().playing.load());
    }
}

// A seek in the song's last moments, when all of it has been handed over and
// only what the output still holds is left to play, arrives like any other:
// the playback goes on from there, for the whole file and for one shorter than
// what the output holds.
TEST_F(SoundSeek, EveryPlayerSeeksBackFromTheLastMoments)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::string file = counterfile();
    std::vector<std::int32_t> shortsamples;
    for (std::size_t f = 0; f < monitorrate * 6 / 10; ++f)
        shortsamples.insert(shortsamples.end(), {static_cast<std::int32_t>(f) + counteroffset, 0, 0, 0});
    const std::string shortfile = test::writevorn("short.4.vorn", 4, 24, monitorrate, shortsamples);
    struct Song {
        const std::string& path;
        std::uint64_t frames;
        long back;  // the frame sought to
    };
    for (const Song& song : {Song{file, fileframes, 6 * monitorrate}, Song{shortfile, shortsamples.size() / 4, 0}}) {
        for (const PlayerCase& c : players) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(song.frames) + " frames");
            SetUp();
            usetestserver(c.backend);
            const int sinkchannel = routing(playmode(c.backend, c.prebuffer), 4).at(0);
            test::MonitorRecorder recorder;
            recorder.start();
            // A second before the end of the long song, from the start of the short one.
            playprogress().startframe.store(song.frames > monitorrate ? song.frames - monitorrate : 0);
            auto player = std::async(std::launch::async, [&] {
                return runplayer(PlayFile{song.path, monitorrate, 24, 4, 50, std::nullopt}, c.prebuffer);
            });
            // A quarter of a second before the end: every player has handed all of
            // the song over by then, and the last tenth of a second may be too late
            // to be taken up before the player ends.
            ASSERT_TRUE(reached(song.frames - monitorrate / 4, 12s)) << "playback did not reach its end";
            seekto(static_cast<double>(song.back) / monitorrate);
            ASSERT_TRUE(reached(static_cast<std::uint64_t>(song.back) + monitorrate / 20))
                << "the seek was lost; position " << playprogress().position.load();
            ASSERT_EQ(player.wait_for(15s), std::future_status::ready);
            EXPECT_EQ(player.get(), PlayResult::played);
            std::this_thread::sleep_for(300ms);
            std::vector<long> heard = jumps(framesheard(recorder.stop(), sinkchannel));
            ASSERT_GE(heard.size(), 2u);
            EXPECT_EQ(heard.back(), song.back);
        }
    }
}

// A file that grows while it streams (still being copied in, say) plays on
// into what was added; the length shown becomes the new one, so that a seek into
// the added part arrives there instead of ending the playback at the old end.
TEST_F(SoundSeek, StreamingFollowsAFileThatGrowsWhileItPlays)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::string whole = counterfile();
    const std::string file = test::testfolder() + "/grows.4.vorn";
    constexpr std::uintmax_t framebytes = 4 * 3;
    const std::uintmax_t firstpart = 50 + framebytes * 4 * monitorrate;  // 4 of its 8 seconds
    for (const PlayerCase& c : players) {
        if (c.prebuffer) continue;
        SCOPED_TRACE(c.name);
        SetUp();
        usetestserver(c.backend);
        const int sinkchannel = routing(playmode(c.backend, false), 4).at(0);
        std::filesystem::copy_file(whole, file, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(file, firstpart);

        test::MonitorRecorder recorder;
        recorder.start();
        auto player = std::async(std::launch::async, [&] {
            return runplayer(PlayFile{file, monitorrate, 24, 4, 50, std::nullopt}, false);
        });
        ASSERT_TRUE(reached(monitorrate / 4)) << "playback did not start";
        {
            std::ifstream in(whole, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(firstpart));
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out << in.rdbuf();
        }
        ASSERT_TRUE(reached(5 * monitorrate + monitorrate / 4, 10s));
        EXPECT_EQ(playprogress().length.load(), fileframes);
        seekto(4.5);
        ASSERT_TRUE(reached(4 * monitorrate + monitorrate * 3 / 4));
        seekto(60.0);  // past the end, which is the file's new end
        ASSERT_EQ(player.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(player.get(), PlayResult::played);
        std::this_thread::sleep_for(300ms);
        std::vector<long> heard = jumps(framesheard(recorder.stop(), sinkchannel));
        ASSERT_FALSE(heard.empty());
        EXPECT_LT(heard.front(), monitorrate / 4);
        heard.erase(heard.begin());
        EXPECT_EQ(heard, std::vector<long>{4 * monitorrate + monitorrate / 2});
        EXPECT_EQ(playbackstate().currentplay.load(), 0);
    }
}

// A start frame given before Play: each player's first sound is that frame,
// with nothing of the song's beginning before it, and a start at the last
// frame plays that frame alone.
TEST_F(SoundSeek, EveryPlayerStartsAtTheStartFrame)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::string file = counterfile();
    for (const std::size_t start : {7 * static_cast<std::size_t>(monitorrate), fileframes - 1}) {
        for (const PlayerCase& c : players) {
            SCOPED_TRACE(std::string(c.name) + " from frame " + std::to_string(start));
            SetUp();
            usetestserver(c.backend);
            const int sinkchannel = routing(playmode(c.backend, c.prebuffer), 4).at(0);
            test::MonitorRecorder recorder;
            recorder.start();
            playprogress().startframe.store(start);
            EXPECT_EQ(runplayer(PlayFile{file, monitorrate, 24, 4, 50, std::nullopt}, c.prebuffer), PlayResult::played);
            std::this_thread::sleep_for(300ms);
            const std::vector<long> heard = framesheard(recorder.stop(), sinkchannel);
            std::vector<long> frames;
            std::copy_if(heard.begin(), heard.end(), std::back_inserter(frames), [](long f) { return f >= 0; });
            ASSERT_FALSE(frames.empty());
            EXPECT_EQ(frames.front(), static_cast<long>(start));
            EXPECT_EQ(jumps(heard).size(), 1u);
        }
    }
}

// The meters read each channel's level within 1 dB while a file plays, and
// silence on its silent channel; after the end every meter is silent.
TEST_F(SoundSeek, MetersReadTheLevelOfEachChannel)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::string file = counterfile();
    for (const PlayerCase& c : players) {
        SCOPED_TRACE(c.name);
        SetUp();
        usetestserver(c.backend);
        auto player = std::async(std::launch::async, [&] {
            return runplayer(PlayFile{file, monitorrate, 24, 4, 50, std::nullopt}, c.prebuffer);
        });
        ASSERT_TRUE(reached(monitorrate / 4)) << "playback did not start";
        float peaks[4] = {};
        outputmeters().take(peaks, 4);
        float most[4] = {};
        for (int i = 0; i < 12; ++i) {
            std::this_thread::sleep_for(33ms);
            outputmeters().take(peaks, 4);
            for (int k = 0; k < 4; ++k) most[k] = std::max(most[k], peaks[k]);
        }
        EXPECT_NEAR(20 * std::log10(most[1]), -12.04, 1.0);
        EXPECT_EQ(most[2], 0.0f);
        EXPECT_NEAR(20 * std::log10(most[3]), -6.02, 1.0);
        endvorn(0);
        ASSERT_EQ(player.wait_for(10s), std::future_status::ready);
        player.get();
        outputmeters().take(peaks, 4);
        for (const float peak : peaks) EXPECT_EQ(peak, 0.0f);
        EXPECT_FALSE(playprogress().playing.load());
    }
}

// A song of over a day (a sparse file: silence but for a counting stretch
// near its end): the streaming players seek to a frame past 2^32 exactly,
// and the time shows the hours past 24.
TEST_F(SoundSeek, StreamingSeeksExactlyInASongOfOverADay)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    constexpr std::uint64_t frames = 25ull * 3600 * monitorrate;  // 4.32e9 frames at 48 kHz
    constexpr std::uint64_t base = frames - 10 * monitorrate;     // where the counting starts
    constexpr std::uint64_t framebytes = 2 * 3;
    const std::string file = test::testfolder() + "/day.2.vorn";
    {
        const std::vector<std::uint8_t> header =
            encodeheader(test::vornheader(2, 24, monitorrate, frames * framebytes));
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        out.seekp(static_cast<std::streamoff>(header.size() + base * framebytes));
        for (std::uint64_t f = 0; f < 10 * monitorrate; ++f) {
            const std::uint32_t v = static_cast<std::uint32_t>(f) + counteroffset;
            const char sample[6] = {
                static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v), 0, 0, 0};
            out.write(sample, sizeof sample);
        }
    }
    ASSERT_EQ(std::filesystem::file_size(file), 50 + frames * framebytes);
    for (const PlayerCase& c : players) {
        if (c.prebuffer) continue;
        SCOPED_TRACE(c.name);
        SetUp();
        usetestserver(c.backend);
        const int sinkchannel = routing(playmode(c.backend, false), 2).at(0);
        test::MonitorRecorder recorder;
        recorder.start();
        auto player = std::async(std::launch::async, [&] {
            return runplayer(PlayFile{file, monitorrate, 24, 2, 50, std::nullopt}, false);
        });
        ASSERT_TRUE(reached(monitorrate / 4)) << "playback did not start";
        EXPECT_EQ(playprogress().length.load(), frames);
        seekto(static_cast<double>(base + 2 * monitorrate) / monitorrate);
        ASSERT_TRUE(reached(base + 2 * monitorrate + monitorrate / 4));
        EXPECT_EQ(positiontext().substr(0, 7) + positiontext().substr(8), "24:59:5 / 25:00:00");
        seekto(static_cast<double>(base + monitorrate / 2) / monitorrate);
        ASSERT_TRUE(reached(base + monitorrate / 2 + monitorrate / 4));
        endvorn(0);
        ASSERT_EQ(player.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(player.get(), PlayResult::stopped);
        std::this_thread::sleep_for(300ms);
        std::vector<long> heard = jumps(framesheard(recorder.stop(), sinkchannel));
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[0], 2 * monitorrate);
        EXPECT_EQ(heard[1], monitorrate / 2);
    }
    std::filesystem::remove(file);
}

// vorn play --start begins where asked, writes the routing line first, and
// without a terminal writes no status line.
TEST_F(SoundSeek, VornPlayStartsWhereAskedAndNamesTheRouting)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::string file = counterfile();
    const std::optional<int> device = test::testprimarydevice();
    ASSERT_TRUE(device);
    // Its lines on standard error, read here; nothing on standard output.
    const std::string data = test::testfolder() + "/vornplay.out";
    const std::string command = std::string(TOVRIN_VORN_TOOL) + " play --start 0:07 --device " +
                                std::to_string(*device) + " " + file + " 2>&1 >" + data;
    test::MonitorRecorder recorder;
    recorder.start();
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << out;
    std::this_thread::sleep_for(300ms);
    const std::vector<long> heard = jumps(framesheard(recorder.stop(), 0));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), 7 * monitorrate);
    // The device leads into the test server: its sink names the positions.
    EXPECT_NE(
        out.find("\nChannels to outputs: 1 \u2192 1 (front left), 2 \u2192 2 (front right), 3 \u2192 3 (rear left), "
                 "4 \u2192 4 (rear right)\n"),
        std::string::npos)
        << out;
    EXPECT_TRUE(std::filesystem::is_empty(data));
}

}  // namespace
}  // namespace tovrin
