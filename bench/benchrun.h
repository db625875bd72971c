// Measuring a run in a child process, for the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovrin::bench {

struct Run {
    double seconds = 0;
    double cpu = 0;  // user + system
    long peakkib = 0;
    int status = 0;
};

// Runs body in a child process; its wall time, peak resident size and exit status.
inline Run child(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return Run{std::chrono::duration<double>(end - start).count(), cpu, usage.ru_maxrss,
               WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

// Replaces the child by sh -c command.
inline int shell(const std::string& command)
{
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 127;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Writes size bytes of pseudo-random samples to out.
inline void noise(std::ofstream& out, std::uint64_t size, std::uint32_t seed)
{
    std::vector<char> block(1 << 20);
    std::uint32_t state = seed;
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        for (std::size_t i = 0; i < n; ++i) {
            state = state * 1664525u + 1013904223u;
            block[i] = static_cast<char>(state >> 24);
        }
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// The 44-byte header of a stereo 16-bit 44.1 kHz WAV of frames frames; returns
// the size of its data.
inline std::uint32_t stereowavheader(std::ofstream& out, std::uint64_t frames)
{
    auto le = [&out](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t bytes = static_cast<std::uint32_t>(frames * 4);
    out.write("RIFF", 4);
    le(36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
    out.write("data", 4);
    le(bytes, 4);
    return bytes;
}

}  // namespace tovrin::bench
