// Re-coding of WAV sample blocks into .vorn frames.
//
// WAV samples are little-endian (8-bit ones unsigned, 128 = zero); .vorn samples
// are big-endian and signed, of the same width. The inputs of one file are placed
// side by side in each output frame: the first input's channels, then the
// second's, then the third's; a mono input fills both channels of its pair.
//
// On x86 processors with SSSE3 whole groups of frames are re-coded sixteen
// output bytes at a time by byte shuffles; elsewhere, and for the frames left
// over, a portable path gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovrin {

class Recoder {
public:
    // bytes: 1, 2 or 3 per sample. channels: each input's channel count, one to
    // three inputs of 1 or 2 channels, or a single input of 4 or 6.
    Recoder(int bytes, const std::vector<int>& channels);
    ~Recoder();
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    // Re-codes `frames` frames: in[i] holds frames * inframebytes(i) bytes of
    // input i; out receives frames * outframebytes() bytes.
    void run(const std::uint8_t* const* in, std::size_t frames, std::uint8_t* out) const;

    std::size_t inframebytes(std::size_t input) const;
    std::size_t outframebytes() const;

    // Whether run() uses the shuffles on this processor. Tests turn them off
    // with allowshuffles(false) to check the portable path against them.
    bool shuffles() const;
    static void allowshuffles(bool allowed);

    // Re-codes the whole groups of frames it can; returns how many frames it did.
    using Kernel = std::size_t (*)(const std::uint8_t* const* in, std::size_t frames, std::uint8_t* out);

private:
    int bytes_;
    std::vector<int> channels_;
    Kernel kernel_ = nullptr;  // the shuffles for this arrangement; null where not available
};

}  // namespace tovrin
