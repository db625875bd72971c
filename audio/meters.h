// The peak level of each channel as it is handed to the output, for the
// Player tab's meters.
//
// The audio path (a real-time callback, or the worker that writes to the
// sound server) records each channel's peak of the block it hands over; the
// window takes the peaks some 30 times a second, which also resets them. Every
// access is a relaxed atomic load or store: recording never blocks, locks or
// allocates. A peak recorded between the window's load and reset may be lost,
// which a meter does not show.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace tovrin {

class PeakMeters {
public:
    static constexpr int maxchannels = 8;

    // Audio path: frames x channels floats, row-major. Channels beyond
    // maxchannels are not measured.
    void record(const float* samples, std::size_t frames, int channels) noexcept;
    // GUI: the peaks (0 to 1 and above) since the last take, and resets them.
    void take(float* out, int channels) noexcept;
    // Anyone: every channel silent (pause, Stop, the end).
    void silence() noexcept;

private:
    std::array<std::atomic<float>, maxchannels> peaks_{};
};

// The meters of the playback in progress.
PeakMeters& outputmeters();

}  // namespace tovrin
