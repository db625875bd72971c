#include "audio/streamshape.h"

#include <algorithm>

namespace tovrin {

namespace {

// Music, not live sound: a roomy buffer rides out a busy machine without
// gaps. Stop drops the buffer, so it stays prompt whatever this is; Pause is
// heard after it.
constexpr double fileplayerlatency = 0.05;  // seconds, at least

}  // namespace

StreamShape streamshape(double defaulthigh)
{
    StreamShape shape;
    shape.latency = std::max(defaulthigh, fileplayerlatency);
    shape.realtime = false;
    return shape;
}

}  // namespace tovrin
