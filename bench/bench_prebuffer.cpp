// Pre-buffer decoding against sox.
//
//   bench_prebuffer [MINUTES]     (default 10)
//
// Writes a MINUTES-long 6-channel 24-bit 44.1 kHz .vorn file (476 MB for ten
// minutes) and the same samples as a raw file, then measures, side by side:
//   - tovrin: decoding the .vorn file into memory (the pre-buffer players'
//     decodesong), in a child process whose peak resident memory is read from
//     /proc/self/status (VmHWM);
//   - sox: decoding the raw samples to 32-bit float into /dev/null.
// Each side runs once to warm the page cache and then five times, alternating;
// prints the best and the median wall times and their ratios tovrin / sox (target: at most 0.8) and the
// peak memory over the song buffer (target: at most 64 MiB).
//
// With a test server (TOVRIN_TEST_SINK set, see scripts/testaudio.sh) it also
// runs the whole mapped pre-buffer player on the primary back end until it
// starts playing, then stops it, and reports that peak too: the one-shot must
// not copy the song.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "cli/consoleui.h"
#include "core/ui.h"
#include "format/vorn.h"
#include "playback/control.h"
#include "playback/players.h"
#include "playback/state.h"

using namespace tovrin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int channels = 6;
constexpr int bits = 24;
constexpr int rate = 44100;

// Peak resident memory of this process, in bytes.
long long peakresident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024LL;
    return -1;
}

void writefiles(const std::string& vorn, const std::string& raw, std::uint64_t frames)
{
    const std::uint64_t datasize = frames * channels * 3;
    VornHeader header;
    header.channels = channels;
    header.bitdepth = bits;
    header.samplerate = rate;
    header.datasize = datasize;
    const std::vector<std::uint8_t> head = encodeheader(header);
    std::FILE* v = std::fopen(vorn.c_str(), "wb");
    std::FILE* r = std::fopen(raw.c_str(), "wb");
    if (!v || !r) {
        std::perror("cannot write the test files");
        std::exit(1);
    }
    std::fwrite(head.data(), 1, head.size(), v);
    constexpr std::uint64_t chunkframes = 65536;
    std::vector<std::uint8_t> chunk(chunkframes * channels * 3);
    std::uint32_t noise = 12345;
    for (std::uint64_t done = 0; done < frames; done += chunkframes) {
        const std::uint64_t n = std::min(chunkframes, frames - done);
        for (std::uint64_t f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double tone = 0.4 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * double(done + f) / rate);
                const auto value =
                    static_cast<std::int32_t>(tone * 8388607.0) + static_cast<std::int32_t>(noise >> 24) - 128;
                putsample(chunk.data() + (f * channels + c) * 3, value, 3);
            }
        std::fwrite(chunk.data(), 1, n * channels * 3, v);
        std::fwrite(chunk.data(), 1, n * channels * 3, r);
    }
    std::fclose(v);
    std::fclose(r);
}

struct Measure {
    double seconds = 0;
    long long peak = 0;
};

// Runs body in a child process; returns its wall time and its peak memory (which body reports).
template <typename Body>
Measure inchild(Body body)
{
    int link[2];
    if (pipe(link) != 0) std::exit(1);
    std::fflush(stdout);
    const auto began = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(link[0]);
        const long long peak = body();
        if (write(link[1], &peak, sizeof peak) != sizeof peak) _exit(1);
        _exit(0);
    }
    close(link[1]);
    Measure m;
    if (read(link[0], &m.peak, sizeof m.peak) != sizeof m.peak) m.peak = -1;
    close(link[0]);
    int status = 0;
    waitpid(child, &status, 0);
    m.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a measured child failed\n");
        std::exit(1);
    }
    return m;
}

Measure sox(const std::string& raw)
{
    const auto began = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execlp("sox", "sox", "-t", "raw", "-r", "44100", "-e", "signed-integer", "-b", "24", "-B", "-c", "6",
               raw.c_str(), "-t", "raw", "-e", "floating-point", "-b", "32", "/dev/null", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "sox failed (is it installed?)\n");
        std::exit(1);
    }
    return {std::chrono::duration<double>(Clock::now() - began).count(), usage.ru_maxrss * 1024LL};
}

// The tool's Ui, which also notes when the player has started ("with mapping").
class QuietUi : public cli::ConsoleUi {
public:
    void consoleline(std::string_view line) override
    {
        if (line == "with mapping") playing.store(true);
    }
    std::atomic<bool> playing{false};
};

}  // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const auto frames = static_cast<std::uint64_t>(minutes * 60.0 * rate);
    const std::uint64_t songbytes = frames * channels * sizeof(float);
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::string vorn = folder + "/bench_prebuffer.6.vorn";
    const std::string raw = folder + "/bench_prebuffer.raw";
    std::printf("writing %.1f minutes, 6 channels, 24 bits, 44100 Hz (%.0f MB of samples)\n", minutes,
                double(frames) * channels * 3 / 1e6);
    writefiles(vorn, raw, frames);

    const auto ours = [&] {
        return inchild([&] {
            const auto song = decodesong(vorn, 50, channels, 3, fullscale(bits));
            if (song->frames != frames) std::_Exit(2);
            return peakresident();
        });
    };
    ours();
    sox(raw);
    std::vector<double> times, soxtimes;
    long long peak = 0;
    for (int round = 0; round < 5; ++round) {
        const Measure m = ours();
        const Measure s = sox(raw);
        std::printf("  round %d: tovrin %.3f s, sox %.3f s\n", round + 1, m.seconds, s.seconds);
        times.push_back(m.seconds);
        soxtimes.push_back(s.seconds);
        peak = std::max(peak, m.peak);
    }
    std::sort(times.begin(), times.end());
    std::sort(soxtimes.begin(), soxtimes.end());
    const double mib = 1024.0 * 1024.0;
    std::printf("decode, best of 5:   tovrin %.3f s, sox %.3f s, ratio %.2f (target <= 0.80)\n", times[0], soxtimes[0],
                times[0] / soxtimes[0]);
    std::printf("decode, median of 5: tovrin %.3f s, sox %.3f s, ratio %.2f (target <= 0.80)\n", times[2], soxtimes[2],
                times[2] / soxtimes[2]);
    std::printf("memory: peak %.1f MiB, song buffer %.1f MiB, over the buffer %.1f MiB (target <= 64)\n", peak / mib,
                songbytes / mib, (peak - double(songbytes)) / mib);

    if (std::getenv("TOVRIN_TEST_SINK")) {
        const Measure player = inchild([&] {
            QuietUi quiet;
            setactivebackend(BackendKind::primary);
            for (const DeviceInfo& device : primarybackend().devices())
                if (device.name == "pulse") devicechoice.store(device.index);
            applychannelmaps(true, "[1,2]", "[1,2,3,4]", "[1,2,5,6,7,8]");
            std::thread worker([&] { dovorn2(vorn, rate, bits, channels, 50); });
            while (!quiet.playing.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            endvorn(0);
            worker.join();
            const long long peak = peakresident();
            return peak;
        });
        std::printf(
            "mapped pre-buffer player (decode, play, stop): peak %.1f MiB, over the buffer %.1f MiB "
            "(target <= 64)\n",
            player.peak / mib, (player.peak - double(songbytes)) / mib);
    }
    std::remove(vorn.c_str());
    std::remove(raw.c_str());
    return 0;
}
