#include "audio/streamshape.h"

#include <algorithm>

namespace tovrin {

StreamShape streamshape(double defaulthigh)
{
    // Music, not live sound: the longer the device buffer, the longer a busy
    // machine may keep the audio thread, or the sound server, waiting before a
    // gap is heard. Through the ALSA plugin of a sound server, a 50 ms buffer
    // had gaps of its own length on a saturated CPU and 0.15 s had none; 0.2 s
    // leaves a margin, as the other back end's players keep a third of a
    // second in the server. A starting stream fills the whole buffer at once,
    // more than the block queue holds, so the streaming player decodes that
    // much ahead as its pre-roll. Stop drops the buffer, so it stays prompt
    // whatever this is; Pause is heard after it.
    constexpr double wanted = 0.2;  // seconds
    constexpr double roof = 1.0;    // seconds, however high the device's default
    StreamShape shape;
    shape.latency = std::min(std::max(wanted, defaulthigh), roof);
    // The audio thread at real-time priority where the system allows it; where
    // it does not, the stream starts at normal priority.
    shape.realtime = true;
    return shape;
}

}  // namespace tovrin
