// Creating a 6.0 file from three 10-minute stereo 16-bit 44.1 kHz WAVs, against
// `cat` of the same three files into one and `sox -M` of them to big-endian raw,
// measured side by side; and the creator's peak memory against an empty run.
//
//   bench_create [minutes] [rounds]      (defaults: 10 and 5)
//
// Each measured run is a child process, so its peak resident size is its own.
// The WAVs are generated in a scratch folder under /tmp and deleted at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/ui.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"

namespace fs = std::filesystem;
using namespace tovrin;

namespace {

struct Run {
    double seconds = 0;
    double cpu = 0;  // user + system
    long peakkib = 0;
    int status = 0;
};

// Runs body in a child process; its wall time, peak resident size and exit status.
Run child(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return Run{std::chrono::duration<double>(end - start).count(), cpu, usage.ru_maxrss,
               WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

int shell(const std::string& command)
{
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 127;
}

void writewav(const fs::path& path, std::uint64_t frames, std::uint32_t seed)
{
    std::ofstream out(path, std::ios::binary);
    auto le = [&out](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t bytes = static_cast<std::uint32_t>(frames * 4);
    out.write("RIFF", 4);
    le(36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
    out.write("data", 4);
    le(bytes, 4);
    std::vector<char> block(1 << 20);
    std::uint32_t state = seed;
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        for (std::size_t i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            block[i] = static_cast<char>(state >> 24);
        }
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        std::fputs("bench_create: sox is needed for the comparison\n", stderr);
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("tovrin-bench-create-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::uint64_t frames = static_cast<std::uint64_t>(minutes) * 60 * 44100;
    std::vector<std::string> wavs;
    for (int i = 0; i < 3; ++i) {
        wavs.push_back((dir / ("in" + std::to_string(i + 1) + ".wav")).string());
        writewav(wavs.back(), frames, 12345u + static_cast<std::uint32_t>(i));
    }
    const std::string quoted = "'" + wavs[0] + "' '" + wavs[1] + "' '" + wavs[2] + "'";
    const fs::path catout = dir / "cat.out";
    const fs::path soxout = dir / "sox.raw";
    const fs::path vornout = dir / "bench.6.vorn";
    std::printf("inputs: 3 x %.1f MB (%d minutes, stereo, 16 bit, 44100 Hz), %d rounds\n",
                static_cast<double>(fs::file_size(wavs[0])) / 1e6, minutes, rounds);

    auto create = [&] {
        // Console lines off: the measurement is the writing.
        if (!std::freopen("/dev/null", "w", stdout))
            return 3;
        {
            std::scoped_lock hold(creatorlock());
            for (int slot = 1; slot <= 3; ++slot) {
                CreatorInputs& in = creatorinputs();
                (slot == 1 ? in.filewav1 : slot == 2 ? in.filewav2 : in.filewav3) = wavs[slot - 1];
                (slot == 1 ? in.wavinfo1 : slot == 2 ? in.wavinfo2 : in.wavinfo3) = readwavinfo(wavs[slot - 1]);
            }
        }
        customdir1() = dir.string();
        return createvorn(createjob("bench")).ok ? 0 : 1;
    };
    auto empty = [&] {
        if (!std::freopen("/dev/null", "w", stdout))
            return 3;
        customdir1() = dir.string();
        return 0;
    };

    // Warm the page cache so every contender reads from memory.
    child([&] { return shell("cat " + quoted + " > /dev/null"); });

    std::vector<double> tcreate, tcat, tsox;
    long peakcreate = 0, peakempty = 0;
    for (int r = 0; r < rounds; ++r) {
        const Run c = child(create);
        fs::remove(vornout);
        const Run k = child([&] { return shell("cat " + quoted + " > '" + catout.string() + "'"); });
        fs::remove(catout);
        const Run s = child([&] { return shell("sox -M " + quoted + " -t raw -e signed -b 16 -B '" + soxout.string() + "'"); });
        fs::remove(soxout);
        const Run e = child(empty);
        if (c.status || k.status || s.status) {
            std::fprintf(stderr, "bench_create: a run failed (create %d, cat %d, sox %d)\n", c.status, k.status, s.status);
            fs::remove_all(dir);
            return 1;
        }
        tcreate.push_back(c.seconds);
        tcat.push_back(k.seconds);
        tsox.push_back(s.seconds);
        peakcreate = std::max(peakcreate, c.peakkib);
        peakempty = std::max(peakempty, e.peakkib);
        std::printf("round %d: create %.3f s (cpu %.3f), cat %.3f s (cpu %.3f), sox -M %.3f s (cpu %.3f)\n", r + 1,
                    c.seconds, c.cpu, k.seconds, k.cpu, s.seconds, s.cpu);
    }
    fs::remove_all(dir);

    const double mc = median(tcreate), mk = median(tcat), ms = median(tsox);
    double load[3] = {};
    if (getloadavg(load, 3) > 0)
        std::printf("load average during the run: %.2f (cores: %ld)\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("median: create %.3f s, cat %.3f s, sox -M %.3f s\n", mc, mk, ms);
    std::printf("ratio create / cat:    %.2f (target at most 1.30)\n", mc / mk);
    std::printf("ratio create / sox -M: %.2f (target at most 0.50)\n", mc / ms);
    std::printf("peak memory: create %ld KiB, empty run %ld KiB, difference %.1f MiB (target at most 64 MiB)\n",
                peakcreate, peakempty, static_cast<double>(peakcreate - peakempty) / 1024.0);
    return 0;
}
