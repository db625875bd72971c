#include "audio/serversink.h"

#include <cstdlib>

#include "audio/portaudioapi.h"
#include "audio/pulseapi.h"

namespace tovrin {

#if defined(__linux__)
std::optional<std::string> alsaserverdevice(const std::string& pcmname)
{
    if (pcmname.empty()) return std::nullopt;
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0 || !top) return std::nullopt;
    // The definition as ALSA opens it: arguments filled in with their
    // defaults, references followed. A copy, deleted here.
    snd_config_t* pcm = nullptr;
    const int found = snd_config_search_definition(top, "pcm", pcmname.c_str(), &pcm);
    snd_config_unref(top);
    if (found < 0 || !pcm) return std::nullopt;
    const auto field = [pcm](const char* key) -> std::optional<std::string> {
        snd_config_t* node = nullptr;
        const char* value = nullptr;
        if (snd_config_search(pcm, key, &node) < 0 || snd_config_get_string(node, &value) < 0) return std::nullopt;
        return std::string(value ? value : "");
    };
    std::optional<std::string> sink;
    if (field("type") == "pulse") sink = field("device").value_or("");
    snd_config_delete(pcm);
    return sink;
}
#else
std::optional<std::string> alsaserverdevice(const std::string&) { return std::nullopt; }
#endif

std::optional<SinkInfo> serversink(const std::string& name)
{
    // A plugin stream without a sink of its own goes where the client
    // library sends such streams: the sink named by PULSE_SINK, else the
    // server's default sink.
    std::string wanted = name;
    if (wanted.empty()) {
        const char* fromenv = std::getenv("PULSE_SINK");
        if (fromenv) wanted = fromenv;
    }
    std::optional<SinkInfo> found;
    try {
        if (wanted.empty()) {
            found = alternativebackend().defaultsink();
        } else {
            for (SinkInfo& sink : alternativebackend().sinks())
                if (sink.name == wanted) found = std::move(sink);
        }
    } catch (const AudioError&) {
        // No server, or it cannot be asked: nothing known.
    }
    // No stream of the alternative back end follows this question.
    if (activebackend() == BackendKind::primary) alternativebackend().letgo();
    return found;
}

std::optional<SinkInfo> serversinkof(int device)
{
    std::optional<std::string> pcm;
    try {
        pcm = alsadevicename(device);
        if (pcm) pcm = alsaserverdevice(*pcm);
    } catch (const AudioError&) {
        return std::nullopt;
    }
    if (!pcm) return std::nullopt;
    return serversink(*pcm);
}

std::optional<std::vector<int>> servercolumns(const SinkInfo& sink)
{
    if (sink.channels < 1 || sink.channels > static_cast<int>(PA_CHANNELS_MAX) ||
        static_cast<int>(sink.positions.size()) != sink.channels)
        return std::nullopt;
    pa_channel_map plugin;
    try {
        if (!pa_channel_map_init_extend(&plugin, static_cast<unsigned>(sink.channels), PA_CHANNEL_MAP_ALSA))
            return std::nullopt;
    } catch (const AudioError&) {
        return std::nullopt;
    }
    std::vector<int> columns;
    std::vector<bool> taken(static_cast<std::size_t>(sink.channels), false);
    for (int position : sink.positions) {
        int column = -1;
        for (int c = 0; c < sink.channels; ++c)
            if (!taken[static_cast<std::size_t>(c)] && plugin.map[c] == position) column = c;
        if (column < 0) return std::nullopt;
        taken[static_cast<std::size_t>(column)] = true;
        columns.push_back(column);
    }
    return columns;
}

}  // namespace tovrin
