// A bare PulseAudio player, the peer of `vorn play --soundcard` and
// `vorn play --soundcard --prebuffer` in bench_stop.py: the default sink, float
// samples on the sink's first channels, and the buffer attributes of the
// player it stands beside:
//   stream:  a target of two 8192-frame blocks, 4096 frames decoded per write;
//   oneshot: the whole file decoded first, a target of half a second, written
//            in 4096-frame pieces.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

#include "bareplay.h"

int main(int argc, char** argv)
{
    const bare::Args args = bare::parse(argc, argv);
    const std::size_t channels = static_cast<std::size_t>(args.channels);
    const std::size_t framebytes = channels * sizeof(float);
    std::vector<float> all;
    if (args.oneshot) all = bare::decodeall(args);
    const std::size_t piece = 4096;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(args.oneshot ? args.rate / 2 * framebytes : 2 * 8192 * framebytes);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(args.rate),
                                static_cast<std::uint8_t>(channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, static_cast<unsigned>(channels), PA_CHANNEL_MAP_DEFAULT);
    int error = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "bare", PA_STREAM_PLAYBACK, nullptr, "playback", &format, &map, &attr, &error);
    if (!stream) {
        std::fprintf(stderr, "%s\n", pa_strerror(error));
        return 3;
    }
    std::vector<float> block(piece * channels);
    for (std::size_t next = 0; next < args.frames; next += piece) {
        const std::size_t count = std::min(piece, args.frames - next);
        const float* data = all.data() + next * channels;
        if (!args.oneshot) {
            bare::decode(args, next, count, block.data());
            data = block.data();
        }
        if (pa_simple_write(stream, data, count * framebytes, &error) < 0) return 4;
    }
    pa_simple_drain(stream, &error);
    pa_simple_free(stream);
    return 0;
}
