// Measuring a run in a child process, for the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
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

}  // namespace tovrin::bench
