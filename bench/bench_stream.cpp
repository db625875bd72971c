// Streaming CPU time against a bare PortAudio program.
//
//   bench_stream [SECONDS [ROUNDS]]     (defaults 30 and 3)
//
// Plays a SECONDS-long 6-channel 24-bit 48 kHz .vorn file through the primary
// back end's streaming player (reading, decoding, the block queue and the
// callback), and then, on the same device with the same stream parameters, a
// bare PortAudio program whose callback copies precomputed 128-frame blocks:
// the floor of this path. The bare program takes its stream parameters from
// the same function as the player (streamshape), so both ask PortAudio for the
// same latency, block size, sample format and scheduling. Each runs in a child
// process; its CPU time (user + system, every thread) comes from wait4. Prints
// CPU seconds per second of audio for both, the ratio (target: at most 1.2) and
// the underflows each side counted (target: none).
//
// Then the alternative back end, each as a whole process, alternately in the
// same run: `vorn play --soundcard` on the file against `pacat` playing the
// same sample data (the file's bytes after its header, as signed 24-bit
// big-endian, which pacat hands to the server as they are) to the same sink,
// with the same channel positions (the sink's first six), the same target
// buffer (two 12000-frame blocks, 500 ms) and no remixing. Prints the median
// CPU time of each and the ratio (target: at most 1.3).
//
// Run it against the test server: eval "$(scripts/testaudio.sh start)". The
// device is PortAudio's "pulse" device, else "default".
#include <portaudio.h>
#if defined(__linux__)
#include <pa_linux_alsa.h>
#endif
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/streamshape.h"
#include "cli/consoleui.h"
#include "core/ui.h"
#include "format/vorn.h"
#include "playback/players.h"
#include "playback/state.h"

using namespace tovrin;

namespace {

constexpr int channels = 6;
constexpr int rate = 48000;
constexpr unsigned long blockframes = BlockQueue::blockframes;  // the player's period

void writefile(const std::string& path, std::uint64_t frames)
{
    VornHeader header;
    header.channels = channels;
    header.bitdepth = 24;
    header.samplerate = rate;
    header.datasize = frames * channels * 3;
    const std::vector<std::uint8_t> head = encodeheader(header);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::perror("cannot write the test file");
        std::exit(1);
    }
    std::fwrite(head.data(), 1, head.size(), out);
    std::vector<std::uint8_t> frame(channels * 3);
    for (std::uint64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const double value = 0.3 * std::sin(2.0 * M_PI * (200.0 + 100.0 * c) * double(f) / rate);
            putsample(frame.data() + c * 3, static_cast<std::int32_t>(value * 8388607.0), 3);
        }
        std::fwrite(frame.data(), 1, frame.size(), out);
    }
    std::fclose(out);
}

struct Counts {
    long long underflows = 0;  // reported by the device
    long long starved = 0;     // periods the queue ran dry (the player only)
};

struct Result {
    double cpu = 0;  // seconds, every thread of the child
    double wall = 0;
    Counts counts;
};

// Runs body in a child; body returns the underflows it counted.
template <typename Body>
Result inchild(Body body)
{
    int link[2];
    if (pipe(link) != 0) std::exit(1);
    std::fflush(stdout);
    const auto began = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(link[0]);
        const Counts counts = body();
        if (write(link[1], &counts, sizeof counts) != sizeof counts) _exit(1);
        _exit(0);
    }
    close(link[1]);
    Result result;
    if (read(link[0], &result.counts, sizeof result.counts) != sizeof result.counts) result.counts = {-1, -1};
    close(link[0]);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a measured child failed\n");
        std::exit(1);
    }
    result.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return result;
}

// Runs a program to its end; its CPU time (user + system, every thread) from wait4.
Result runprogram(const std::vector<std::string>& args)
{
    std::fflush(stdout);
    const auto began = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    Result result;
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
        std::exit(1);
    }
    result.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The file's sample data alone, for pacat.
void writeraw(const std::string& vorn, const std::string& raw, std::size_t headsize)
{
    std::FILE* in = std::fopen(vorn.c_str(), "rb");
    std::FILE* out = std::fopen(raw.c_str(), "wb");
    if (!in || !out || std::fseek(in, static_cast<long>(headsize), SEEK_SET) != 0) {
        std::perror("cannot write the raw data file");
        std::exit(1);
    }
    std::vector<char> buffer(1 << 16);
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
        std::fwrite(buffer.data(), 1, got, out);
    std::fclose(in);
    std::fclose(out);
}

int findevice()
{
    int fallback = -1;
    for (const DeviceInfo& device : primarybackend().devices()) {
        if (device.name == "pulse") return device.index;
        if (device.name == "default") fallback = device.index;
    }
    if (fallback < 0) fallback = primarybackend().defaultoutput().value_or(-1);
    return fallback;
}

// The bare program: one callback stream copying precomputed blocks.
struct Bare {
    std::vector<float> blocks;  // one second of 128-frame blocks, cycled
    std::size_t next = 0;
    std::atomic<long long> underflows{0};
    std::atomic<unsigned long long> periods{0};
    unsigned long long wanted = 0;

    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags status, void* self)
    {
        auto* bare = static_cast<Bare*>(self);
        if (status & paOutputUnderflow) bare->underflows.fetch_add(1);
        const std::size_t values = frames * channels;
        std::memcpy(output, bare->blocks.data() + bare->next, values * sizeof(float));
        bare->next = (bare->next + values) % bare->blocks.size();
        return bare->periods.fetch_add(1) + 1 >= bare->wanted ? paComplete : paContinue;
    }
};

// The same device as findevice(), found with PortAudio alone.
int barefindevice()
{
    int fallback = -1;
    for (int i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || info->maxOutputChannels <= 0) continue;
        if (std::strcmp(info->name, "pulse") == 0) return i;
        if (std::strcmp(info->name, "default") == 0) fallback = i;
    }
    return fallback >= 0 ? fallback : Pa_GetDefaultOutputDevice();
}

long long runbare(double seconds)
{
    if (Pa_Initialize() != paNoError) std::_Exit(3);
    const int device = barefindevice();
    if (device < 0) std::_Exit(2);
    Bare bare;
    const std::size_t perblock = blockframes * channels;
    const std::size_t count = rate / blockframes;
    bare.blocks.resize(perblock * count);
    for (std::size_t f = 0; f < blockframes * count; ++f)
        for (int c = 0; c < channels; ++c)
            bare.blocks[f * channels + c] =
                static_cast<float>(0.3 * std::sin(2.0 * M_PI * (200.0 + 100.0 * c) * f / rate));
    bare.wanted = static_cast<unsigned long long>(seconds * rate / blockframes);
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels;
    params.sampleFormat = paFloat32;
    const StreamShape shape = streamshape(Pa_GetDeviceInfo(device)->defaultHighOutputLatency);
    params.suggestedLatency = shape.latency;
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, nullptr, &params, rate, blockframes, paClipOff, &Bare::callback, &bare) != paNoError)
        std::_Exit(4);
#if defined(__linux__)
    const PaHostApiInfo* host = Pa_GetHostApiInfo(Pa_GetDeviceInfo(device)->hostApi);
    if (shape.realtime && host && host->type == paALSA) PaAlsa_EnableRealtimeScheduling(stream, 1);
#endif
    Pa_StartStream(stream);
    while (Pa_IsStreamActive(stream) == 1) Pa_Sleep(50);
    Pa_CloseStream(stream);
    Pa_Terminate();
    return bare.underflows.load();
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string file = std::filesystem::temp_directory_path().string() + "/bench_stream.6.vorn";
    writefile(file, static_cast<std::uint64_t>(seconds * rate));
    if (!std::getenv("TOVRIN_TEST_SINK"))
        std::printf("note: TOVRIN_TEST_SINK is not set; playing to the host's device\n");

    const auto runours = [&] {
        return inchild([&] {
            cli::ConsoleUi quiet;
            setactivebackend(BackendKind::primary);
            const int device = findevice();
            if (device < 0) std::_Exit(2);
            devicechoice.store(device);
            const PlayResult result = dostream1(file, rate, 24, channels, 50);
            if (result != PlayResult::played) std::_Exit(5);
            return Counts{static_cast<long long>(playbackstate().underflows.load()),
                          static_cast<long long>(playbackstate().starved.load())};
        });
    };
    const auto runbarechild = [&] { return inchild([&] { return Counts{runbare(seconds), 0}; }); };
    // Bare, ours, bare: the floor is the mean of the two bare runs around ours.
    const Result bare1 = runbarechild();
    const Result ours = runours();
    const Result bare2 = runbarechild();
    std::printf("  bare runs: %.3f s and %.3f s CPU\n", bare1.cpu, bare2.cpu);
    Result bare = bare1;
    bare.cpu = (bare1.cpu + bare2.cpu) / 2;
    bare.wall = (bare1.wall + bare2.wall) / 2;
    bare.counts.underflows = bare1.counts.underflows + bare2.counts.underflows;

    std::printf("streaming %.0f s of 6-channel 24-bit 48 kHz audio in %lu-frame blocks\n", seconds, blockframes);
    std::printf("  tovrin dostream1:       %.3f s CPU in %.1f s, %.4f s per second of audio\n", ours.cpu, ours.wall,
                ours.cpu / seconds);
    std::printf("  bare PortAudio program: %.3f s CPU in %.1f s, %.4f s per second of audio (mean of two runs)\n",
                bare.cpu, bare.wall, bare.cpu / seconds);
    std::printf(
        "  underflows: player %lld reported by the device and %lld periods the queue ran dry; "
        "bare program %lld and %lld reported by the device\n",
        ours.counts.underflows, ours.counts.starved, bare1.counts.underflows, bare2.counts.underflows);
    std::printf("ratio %.2f (target <= 1.20); underflows player %lld, bare %lld (target 0)\n", ours.cpu / bare.cpu,
                ours.counts.underflows + ours.counts.starved, bare.counts.underflows);

    // The alternative back end against pacat, whole processes, alternately.
    const char* sink = std::getenv("TOVRIN_TEST_SINK");
    const std::string raw = file + ".raw";
    writeraw(file, raw, 50);
    const std::vector<std::string> vorn = {TOVRIN_VORN, "play", "--soundcard", file};
    std::vector<std::string> pacat = {"pacat",
                                      "--raw",
                                      "--format=s24be",
                                      "--rate=" + std::to_string(rate),
                                      "--channels=" + std::to_string(channels),
                                      "--channel-map=front-left,front-right,rear-left,rear-right,front-center,lfe",
                                      "--no-remix",
                                      "--latency-msec=500",
                                      raw};
    if (sink) pacat.insert(pacat.begin() + 1, std::string("--device=") + sink);
    std::vector<double> ourcpu, pacatcpu;
    for (int round = 0; round < rounds; ++round) {
        ourcpu.push_back(runprogram(vorn).cpu);
        pacatcpu.push_back(runprogram(pacat).cpu);
        std::printf("  round %d: vorn play --soundcard %.3f s CPU, pacat %.3f s CPU\n", round + 1, ourcpu.back(),
                    pacatcpu.back());
    }
    std::remove(file.c_str());
    std::remove(raw.c_str());
    const double oursc = median(ourcpu), peer = median(pacatcpu);
    std::printf(
        "vorn play --soundcard: %.3f s CPU, %.4f s per second of audio; pacat: %.3f s CPU, %.4f s per "
        "second (medians of %d)\n",
        oursc, oursc / seconds, peer, peer / seconds, rounds);
    std::printf("ratio %.2f (target <= 1.30)\n", oursc / peer);
    return 0;
}
