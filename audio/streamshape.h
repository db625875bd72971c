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

// The shape for a device whose default high output latency is defaulthigh seconds.
StreamShape streamshape(double defaulthigh);

}  // namespace tovrin
