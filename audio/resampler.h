// Sample-rate conversion for the players, where a device will not take a
// file's rate: libsoxr at its high quality, on 32-bit float frames. Runs on
// the players' workers, never on an audio thread (it allocates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/backend.h"

struct soxr;

namespace tovrin {

class Resampler {
public:
    // Throws AudioError (also when libsoxr cannot be loaded).
    Resampler(int from, int to, int channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts frames of interleaved input and appends what comes out to out
    // (the converter holds back some frames until it has seen what follows).
    void push(const float* in, std::size_t frames, std::vector<float>& out);
    // The input has ended: appends the frames held back.
    void finish(std::vector<float>& out);
    // Forgets the signal so far, to start again elsewhere (a seek).
    void clear();

private:
    void run(const float* in, std::size_t frames, std::vector<float>& out);

    soxr* soxr_ = nullptr;
    int channels_;
    double ratio_;
};

// The whole block converted from one rate to the other.
Block resample(const Block& block, int from, int to);

// A frame count or position at one rate, at the other (rounded to the nearest frame).
std::uint64_t rescale(std::uint64_t frames, int from, int to);

// The console line of a player that converts.
std::string resamplingtext(int from, int to);

}  // namespace tovrin
