// A bare PortAudio player, the peer of `vorn play` and `vorn play --prebuffer`
// in bench_stop.py: the host's default output, float samples, the stream shape
// of the player (streamshape: latency and scheduling), and
//   stream:  128-frame periods, each decoded in the callback from the mapped file;
//   oneshot: the whole file decoded first, then one stream with PortAudio's
//            own period, as the pre-buffer player opens it.
#include <portaudio.h>
#if defined(__linux__)
#include <pa_linux_alsa.h>
#endif

#include <algorithm>
#include <atomic>

#include "audio/streamshape.h"
#include "bareplay.h"

namespace {

constexpr unsigned long period = 128;  // the streaming player's block

struct Player {
    bare::Args args;
    std::vector<float> all;  // oneshot: the decoded file
    std::size_t next = 0;
    std::atomic<bool> done{false};

    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self)
    {
        auto* p = static_cast<Player*>(self);
        auto* out = static_cast<float*>(output);
        const std::size_t channels = static_cast<std::size_t>(p->args.channels);
        const std::size_t todo = std::min<std::size_t>(frames, p->args.frames - std::min(p->next, p->args.frames));
        if (p->args.oneshot)
            std::copy_n(p->all.data() + p->next * channels, todo * channels, out);
        else
            bare::decode(p->args, p->next, todo, out);
        std::fill(out + todo * channels, out + frames * channels, 0.0f);
        p->next += frames;
        return p->next >= p->args.frames ? paComplete : paContinue;
    }
    static void finished(void* self) { static_cast<Player*>(self)->done.store(true); }
};

}  // namespace

int main(int argc, char** argv)
{
    Player player;
    player.args = bare::parse(argc, argv);
    if (player.args.oneshot) player.all = bare::decodeall(player.args);
    if (Pa_Initialize() != paNoError) return 3;
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) return 3;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const unsigned long frames = player.args.oneshot ? paFramesPerBufferUnspecified : period;
    const tovrin::StreamShape shape = tovrin::streamshape(info->defaultHighOutputLatency);
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = player.args.channels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = shape.latency;
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, nullptr, &params, player.args.rate, frames, paClipOff, &Player::callback, &player) !=
        paNoError)
        return 4;
    Pa_SetStreamFinishedCallback(stream, &Player::finished);
#if defined(__linux__)
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
    if (shape.realtime && host && host->type == paALSA) PaAlsa_EnableRealtimeScheduling(stream, 1);
#endif
    if (Pa_StartStream(stream) != paNoError) return 5;
    while (!player.done.load()) Pa_Sleep(20);
    Pa_CloseStream(stream);
    Pa_Terminate();
    return 0;
}
