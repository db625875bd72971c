// What a file player asks of the primary back end's output stream.
//
// Shared by the stream itself (portaudio.cpp) and the streaming benchmark's
// bare program, so that both ask PortAudio for exactly the same thing.
#pragma once

namespace tovrin {

struct StreamShape {
    double latency = 0;     // suggested output latency, seconds
    bool realtime = false;  // ask for real-time scheduling of the audio thread where the host API offers it
};

// Blocks the streaming player keeps queued ahead of the audio callback.
constexpr int streamqueueblocks = 48;

// The shape for a device whose default high output latency is defaulthigh
// seconds: the same for a callback stream fed from the streaming player's
// queue (with its pre-roll) and for a one-shot playback.
StreamShape streamshape(double defaulthigh);

}  // namespace tovrin
