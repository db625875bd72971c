// Both back ends playing into the private test server, recorded at the sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "audio/backend.h"
#include "tests/support/monitor.h"
#include "tests/support/wavfile.h"

using namespace tovrin;
using namespace tovrin::test;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t signalframes = 9600;  // 0.2 s at 48000 Hz

SinkInfo testsink()
{
    for (SinkInfo& sink : alternativebackend().sinks())
        if (sink.name == testsinkname()) return sink;
    ADD_FAILURE() << "the sink list lacks " << testsinkname();
    return {};
}

int primarydevice()
{
    const std::optional<int> device = testprimarydevice();
    EXPECT_TRUE(device) << "PortAudio lists no device that reaches the test server";
    return device.value_or(-1);
}

}  // namespace

TEST(SoundBackends, ListsTheTestSinkAndTheDeviceThatReachesIt)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const SinkInfo sink = testsink();
    EXPECT_EQ(sink.channels, 8);
    EXPECT_EQ(sink.positions.size(), 8u);
    EXPECT_NE(sink.text.find(sink.name), std::string::npos) << sink.text;
    EXPECT_NE(sink.text.find("8 channels"), std::string::npos) << sink.text;
    const std::optional<SinkInfo> fallback = alternativebackend().defaultsink();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->name, testsinkname());

    const int device = primarydevice();
    ASSERT_GE(device, 0);
    const std::vector<DeviceInfo> devices = primarybackend().devices();
    for (std::size_t i = 0; i < devices.size(); ++i) EXPECT_EQ(devices[i].index, static_cast<int>(i));
    EXPECT_GE(devices[static_cast<std::size_t>(device)].maxoutputs, 8);
}

TEST(SoundBackends, PrimaryOneShotFollowsTheMappingAndSilencesTheRest)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    PrimaryBackend& backend = primarybackend();
    backend.setdevice(primarydevice());
    backend.setsamplerate(monitorrate);
    const auto block = std::make_shared<const Block>(testsignal(signalframes, 4));

    MonitorRecorder recorder;
    recorder.start();
    backend.play(block, std::vector<int>{1, 2, 5, 6});  // opens 6 outputs; 3 and 4 stay silent
    EXPECT_TRUE(backend.wait());                        // played out
    std::this_thread::sleep_for(200ms);
    const Block recording = recorder.stop();
    EXPECT_TRUE(routedas(recording, *block, {0, 1, 4, 5}));

    // Without a mapping, column k plays on output k + 1.
    recorder.start();
    backend.play(block, std::nullopt);
    backend.wait();
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(routedas(recorder.stop(), *block, {0, 1, 2, 3}));
}

TEST(SoundBackends, PrimaryStopEndsAOneShotAtOnce)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    PrimaryBackend& backend = primarybackend();
    backend.setdevice(primarydevice());
    backend.setsamplerate(monitorrate);
    EXPECT_TRUE(backend.wait());  // nothing plays: returns at once
    backend.stop();               // harmless

    const auto block = std::make_shared<const Block>(testsignal(10 * monitorrate, 2));
    backend.play(block, std::nullopt);
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        EXPECT_TRUE(backend.wait());  // stopped, not cut short
        waited = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(waited.load());
    const auto stopped = std::chrono::steady_clock::now();
    backend.stop();
    waiter.join();
    EXPECT_TRUE(waited.load());
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
}

TEST(SoundBackends, PrimaryRefusesBadMappingsAndDevices)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    PrimaryBackend& backend = primarybackend();
    backend.setdevice(primarydevice());
    backend.setsamplerate(monitorrate);
    const auto block = std::make_shared<const Block>(testsignal(100, 4));
    EXPECT_THROW(backend.play(block, std::vector<int>{1, 2}), AudioError);
    EXPECT_THROW(backend.play(block, std::vector<int>{0, 1, 2, 3}), AudioError);
    EXPECT_THROW(backend.play(block, std::vector<int>{1, 1, 2, 2}), AudioError);  // as the alternative back end does
    EXPECT_THROW(backend.openstream(monitorrate, 9999, 128, 2, nullptr, nullptr, nullptr), AudioError);
    backend.setdevice(9999);
    EXPECT_THROW(backend.play(block, std::nullopt), AudioError);
}

namespace {

struct CallbackPlay {
    const Block* signal = nullptr;
    std::size_t position = 0;
    std::size_t silentblocks = 0;  // periods of silence played after the signal
    unsigned long largestperiod = 0;
    std::atomic<int> finished{0};

    static FillResult fill(void* user, float* out, unsigned long frames, bool)
    {
        auto* self = static_cast<CallbackPlay*>(user);
        self->largestperiod = std::max(self->largestperiod, frames);
        const int channels = self->signal->channels;
        for (unsigned long f = 0; f < frames; ++f, ++self->position)
            for (int c = 0; c < channels; ++c)
                out[f * channels + c] =
                    self->position < self->signal->frames ? self->signal->row(self->position)[c] : 0.0f;
        if (self->position > self->signal->frames && ++self->silentblocks > 150) return FillResult::abort;
        return FillResult::proceed;
    }
    static void done(void* user) { static_cast<CallbackPlay*>(user)->finished.fetch_add(1); }
};

}  // namespace

TEST(SoundBackends, CallbackStreamPlaysWhatItIsGivenAndReportsItsEnd)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const Block signal = testsignal(signalframes, 6);
    CallbackPlay play;
    play.signal = &signal;

    MonitorRecorder recorder;
    recorder.start();
    auto stream = primarybackend().openstream(monitorrate, primarydevice(), 128, 6, &CallbackPlay::fill,
                                              &CallbackPlay::done, &play);
    stream->start();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (play.finished.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(play.finished.load(), 1) << "no finished notification after the abort";
    EXPECT_FALSE(stream->active());
    stream->close();
    EXPECT_EQ(play.finished.load(), 1);
    EXPECT_EQ(play.largestperiod, 128u);
    EXPECT_TRUE(routedas(recorder.stop(), signal, {0, 1, 2, 3, 4, 5}));
}

TEST(SoundBackends, ClosingARunningStreamNotifiesOnce)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const Block signal = testsignal(10 * monitorrate, 2);
    CallbackPlay play;
    play.signal = &signal;
    auto stream = primarybackend().openstream(monitorrate, primarydevice(), 128, 2, &CallbackPlay::fill,
                                              &CallbackPlay::done, &play);
    stream->start();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(stream->active());
    stream->close();
    EXPECT_FALSE(stream->active());
    EXPECT_EQ(play.finished.load(), 1);
}

TEST(SoundBackends, AlternativePlayerPutsColumnsOnTheListedChannels)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const SinkInfo sink = testsink();
    const Block signal = testsignal(signalframes, 4);

    MonitorRecorder recorder;
    recorder.start();
    auto player = alternativebackend().openplayer(sink, monitorrate, 1024, {2, 3, 4, 5});
    // Two writes of half the signal each: the stream joins them without a gap.
    Block first(signalframes / 2, 4), second(signalframes / 2, 4);
    std::copy(signal.samples.begin(), signal.samples.begin() + first.samples.size(), first.samples.begin());
    std::copy(signal.samples.begin() + first.samples.size(), signal.samples.end(), second.samples.begin());
    player->write(first);
    player->write(second);
    player->close();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(routedas(recorder.stop(), signal, {2, 3, 4, 5}));
}

TEST(SoundBackends, AlternativeOneShotPlaysToTheEndWithTheSameRule)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const SinkInfo sink = testsink();
    const Block signal = testsignal(signalframes, 2);
    MonitorRecorder recorder;
    recorder.start();
    const auto started = std::chrono::steady_clock::now();
    alternativebackend().play(sink, signal, monitorrate, {7, 0});  // swapped and far apart
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms) << "returned before the sound had played";
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(routedas(recorder.stop(), signal, {7, 0}));
}

TEST(SoundBackends, AlternativeStopEndsAOneShotSoon)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    AlternativeBackend& backend = alternativebackend();
    backend.stop();  // harmless when nothing plays
    const SinkInfo sink = testsink();
    const Block block = testsignal(10 * monitorrate, 2);
    std::atomic<bool> returned{false};
    std::thread player([&] {
        backend.play(sink, block, monitorrate, {0, 1});
        returned = true;
    });
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(returned.load());
    const auto stopped = std::chrono::steady_clock::now();
    backend.stop();
    player.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);  // the block had over 9 s to go
}

TEST(SoundBackends, AlternativeRefusesChannelsTheSinkLacks)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const SinkInfo sink = testsink();
    EXPECT_THROW(alternativebackend().openplayer(sink, monitorrate, 1024, {0, 8}), AudioError);
    EXPECT_THROW(alternativebackend().openplayer(sink, monitorrate, 1024, {1, 1}), AudioError);
    auto player = alternativebackend().openplayer(sink, monitorrate, 1024, {0, 1});
    EXPECT_THROW(player->write(Block(16, 4)), AudioError);
    SinkInfo missing = sink;
    missing.name = "no_such_sink";
    EXPECT_THROW(alternativebackend().play(missing, Block(16, 2), monitorrate, {0, 1}), AudioError);
}

namespace {

// Threads of this process, and its open sockets.
std::pair<int, int> threadsandsockets()
{
    int threads = 0, sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++threads;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        const auto target = std::filesystem::read_symlink(entry.path(), ignored);
        if (target.string().rfind("socket:", 0) == 0) ++sockets;
    }
    return {threads, sockets};
}

}  // namespace

// Each Play connects anew (a closed player's connection is closed, not kept):
// nothing of the earlier ones stays open.
TEST(SoundBackends, ManyPlaysLeaveNoConnectionsOrThreadsBehind)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    AlternativeBackend& backend = alternativebackend();
    const Block block = testsignal(480, 2);
    const auto cycle = [&] {
        // As a Play does: a query, then a player on its connection; then a one-shot.
        const std::optional<SinkInfo> sink = backend.defaultsink();
        ASSERT_TRUE(sink);
        auto player = backend.openplayer(*sink, monitorrate, 1024, {0, 1});
        player->write(block);
        player->close();
        player.reset();
        backend.play(*backend.defaultsink(), block, monitorrate, {0, 1});
        // A one-shot on the primary back end, played out and stopped.
        PrimaryBackend& primary = primarybackend();
        primary.setdevice(primarydevice());
        const auto shared = std::make_shared<const Block>(block);
        primary.play(shared, std::nullopt, {.rate = monitorrate});
        EXPECT_TRUE(primary.wait());
        primary.play(shared, std::vector<int>{2, 1}, {.rate = monitorrate});
        primary.stop();
    };
    cycle();
    const auto before = threadsandsockets();
    for (int i = 0; i < 8; ++i) cycle();
    const auto after = threadsandsockets();
    EXPECT_LE(after.first, before.first) << "threads";
    EXPECT_LE(after.second, before.second) << "sockets";
}

// PortAudio started before the sound server did (a window started before the
// desktop's sound server): it found no device, and the server that came later
// is found when the devices are asked for again, without a restart. A private
// server of its own, so that the shared one stays up.
TEST(SoundBackends, PrimaryFindsASoundServerThatCameLater)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    ASSERT_TRUE(closeprimary());
    const TempDir folder;
    const std::string script =
        std::string("TOVRIN_TESTAUDIO_DIR=") + folder.file("audio") + " " + TOVRIN_TESTAUDIO_SCRIPT;
    // Its address, read from a first start.
    std::string address, config;
    if (FILE* pipe = popen((script + " start").c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) {
            const std::string text(line, std::strcspn(line, "\n"));
            if (text.rfind("export PULSE_SERVER=", 0) == 0) address = text.substr(20);
            if (text.rfind("export PULSE_CLIENTCONFIG=", 0) == 0) config = text.substr(26);
        }
        pclose(pipe);
    }
    ASSERT_FALSE(address.empty()) << "the private server did not start";
    ASSERT_EQ(std::system((script + " stop").c_str()), 0);
    struct Restore {
        static std::optional<std::string> get(const char* name)
        {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        }
        static void put(const char* name, const std::optional<std::string>& value)
        {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        std::string script;
        std::optional<std::string> server = get("PULSE_SERVER"), config = get("PULSE_CLIENTCONFIG");
        ~Restore()
        {
            // PortAudio stays open: closed, it would unload the plugin modules
            // again. Its devices reach the shared server once more.
            (void)std::system((script + " stop").c_str());
            put("PULSE_SERVER", server);
            put("PULSE_CLIENTCONFIG", config);
        }
    } restore{script};
    setenv("PULSE_SERVER", address.c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", config.c_str(), 1);

    {
#if defined(__SANITIZE_ADDRESS__)
        // The ALSA plugin modules this probe loads are unloaded when PortAudio
        // starts again, leaving what their constructors allocated.
        __lsan::ScopedDisabler modules;
#endif
        if (!primarybackend().devices().empty()) GTEST_SKIP() << "this host has sound devices besides the server";
    }
    // PortAudio's start again unloads the ALSA plugin modules this probe
    // loaded; ThreadSanitizer cannot keep its suppressions for a library that
    // went away, and stops. They stay loaded for the rest of the process.
    std::vector<std::string> modules;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libasound_module_"))
                static_cast<std::vector<std::string>*>(found)->push_back(info->dlpi_name);
            return 0;
        },
        &modules);
    for (const std::string& module : modules) {
        EXPECT_NE(dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE), nullptr) << module;
    }
    EXPECT_EQ(primarybackend().defaultoutput(), std::nullopt);
    ASSERT_EQ(std::system((script + " start >/dev/null").c_str()), 0);
    std::this_thread::sleep_for(1100ms);
    EXPECT_FALSE(primarybackend().devices().empty());
    EXPECT_TRUE(primarybackend().defaultoutput().has_value());
}

namespace {

// The test server's daemon, found as the peer of a connection to its socket
// (PULSE_SERVER, "unix:PATH"); -1 when it cannot be found.
pid_t serverdaemon()
{
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || std::strncmp(server, "unix:", 5) != 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(server + 5) >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, server + 5);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    pid_t pid = -1;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
        pid = peer.pid;
    ::close(fd);
    return pid;
}

// The server stopped (SIGSTOP) while it lives, as a stalled server looks to its clients.
class StalledServer {
public:
    explicit StalledServer(pid_t pid) : pid_(pid) { stopped_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0; }
    ~StalledServer() { resume(); }
    StalledServer(const StalledServer&) = delete;
    StalledServer& operator=(const StalledServer&) = delete;
    bool stopped() const { return stopped_; }
    void resume()
    {
        if (stopped_) ::kill(pid_, SIGCONT);
        stopped_ = false;
    }

private:
    pid_t pid_;
    bool stopped_ = false;
};

}  // namespace

// vorn play --soundcard connects while it reads the header: warmalternative
// returns at once, also while the server does not answer, and the player's
// query after it waits for that connection and takes it over.
TEST(SoundBackends, WarmingTheAlternativeBackEndNeverWaits)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    StalledServer stall(serverdaemon());
    ASSERT_TRUE(stall.stopped()) << "the test server's daemon was not found";
    std::atomic<bool> warmed{false};
    std::thread warm([&] {
        warmalternative();
        warmed = true;
    });
    // Bounded only so that a failure ends: the server stays stopped meanwhile.
    for (int i = 0; i < 25 && !warmed.load(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(warmed.load()) << "warmalternative waited for the stalled server";
    stall.resume();
    warm.join();
    const std::vector<SinkInfo> sinks = alternativebackend().sinks();
    EXPECT_TRUE(std::any_of(sinks.begin(), sinks.end(),
                            [](const SinkInfo& sink) { return sink.name == std::getenv("TOVRIN_TEST_SINK"); }));
}

// A Stop that waits for a stalled server (closing the output asks the server)
// holds PortAudio; warmprimary, which the window calls on its GUI thread when
// a file is opened or the Settings tab shown, returns meanwhile instead of
// freezing the window until the server answers again.
TEST(SoundBackends, WarmingDoesNotWaitForAStopHeldUpByAStalledServer)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    PrimaryBackend& backend = primarybackend();
    backend.setdevice(primarydevice());
    backend.setsamplerate(monitorrate);
    backend.play(std::make_shared<const Block>(testsignal(10 * monitorrate, 2)), std::nullopt);
    std::this_thread::sleep_for(300ms);

    StalledServer stall(serverdaemon());
    ASSERT_TRUE(stall.stopped()) << "the test server's daemon was not found";
    std::thread stop([&] { backend.stop(); });
    std::this_thread::sleep_for(500ms);  // the Stop is now waiting for the server
    std::atomic<bool> warmed{false};
    std::thread warm([&] {
        warmprimary();
        warmed = true;
    });
    // Bounded only so that a failure ends: the server stays stopped meanwhile.
    for (int i = 0; i < 500 && !warmed.load(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(warmed.load()) << "warmprimary waited for the stalled server";
    stall.resume();
    warm.join();
    stop.join();
    EXPECT_TRUE(backend.wait());
}
