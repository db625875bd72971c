#include "audio/streamshape.h"

#include <algorithm>

namespace tovrin {

StreamShape streamshape(double defaulthigh, int samplerate, int blockframes)
{
    // Music, not live sound: the longer the device buffer, the longer a busy
    // machine may keep the audio thread (or the sound server's client thread)
    // waiting before a gap is heard. But a stream starts by filling its whole
    // buffer at once from the block queue, so the buffer stays within three
    // quarters of what the queue holds, and the producer has the last quarter
    // of it to catch up. A 0.1 s buffer still left the queue dry for a couple
    // of periods soon after the start (heard as a short dropout), so it asks
    // for 50 ms until the queue itself runs deeper. Stop drops the buffer, so
    // it stays prompt whatever this is; Pause is heard after it.
    constexpr double wanted = 0.05;  // seconds
    constexpr double floor = 0.05;   // seconds, the least ever asked for
    const double rate = samplerate > 0 ? samplerate : 48000.0;
    const double queued = static_cast<double>(streamqueueblocks) * blockframes;
    const double roof = blockframes > 0 ? std::max(floor, 0.75 * queued / rate) : 1.0;
    StreamShape shape;
    shape.latency = std::clamp(std::max(wanted, defaulthigh), floor, roof);
    // The audio thread at real-time priority where the system allows it; where
    // it does not, the stream starts at normal priority.
    shape.realtime = true;
    return shape;
}

}  // namespace tovrin
