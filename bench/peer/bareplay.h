// What the bare players of bench_stop.py share: the command line and the
// decoding of a .vorn file's big-endian 16-bit samples to float.
//
//   bench_barepa stream|oneshot FILE HEADSIZE CHANNELS RATE
//   bench_barepulse stream|oneshot FILE HEADSIZE CHANNELS RATE
//
// Each plays the file's samples and exits; SIGINT ends it at once (the
// default action), as a bare program would.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bare {

struct Args {
    bool oneshot = false;
    const unsigned char* samples = nullptr;  // the file's sample data, mapped
    std::size_t frames = 0;
    int channels = 0;
    int rate = 0;
};

inline Args parse(int argc, char** argv)
{
    if (argc != 6 || (std::strcmp(argv[1], "stream") != 0 && std::strcmp(argv[1], "oneshot") != 0)) {
        std::fprintf(stderr, "usage: %s stream|oneshot FILE HEADSIZE CHANNELS RATE\n", argv[0]);
        std::exit(2);
    }
    Args args;
    args.oneshot = std::strcmp(argv[1], "oneshot") == 0;
    const long head = std::atol(argv[3]);
    args.channels = std::atoi(argv[4]);
    args.rate = std::atoi(argv[5]);
    const int fd = open(argv[2], O_RDONLY);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size < head || args.channels < 1) {
        std::perror(argv[2]);
        std::exit(1);
    }
    void* map = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) std::exit(1);
    args.samples = static_cast<const unsigned char*>(map) + head;
    args.frames = static_cast<std::size_t>(info.st_size - head) / (2u * static_cast<unsigned>(args.channels));
    return args;
}

// frames frames from frame first, as interleaved floats.
inline void decode(const Args& args, std::size_t first, std::size_t frames, float* out)
{
    const unsigned char* in = args.samples + first * 2u * static_cast<unsigned>(args.channels);
    for (std::size_t i = 0; i < frames * static_cast<unsigned>(args.channels); ++i, in += 2)
        out[i] = static_cast<float>(static_cast<std::int16_t>((in[0] << 8) | in[1])) / 32768.0f;
}

inline std::vector<float> decodeall(const Args& args)
{
    std::vector<float> all(args.frames * static_cast<unsigned>(args.channels));
    decode(args, 0, args.frames, all.data());
    return all;
}

}  // namespace bare
