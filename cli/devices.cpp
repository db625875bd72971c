// vorn devices [--soundcard]: the output devices of PortAudio, or with
// --soundcard the PulseAudio sinks, one per line in index order:
//   "<index>\t<outputs>\t<name>", the default marked by a trailing "\t(default)";
//   on a terminal the names have their control characters spelled out.
#include <cstdio>
#include <exception>

#include "audio/backend.h"
#include "cli/commands.h"
#include "core/terminal.h"

namespace tovrin::cli {

int devices(const Args& args)
{
    const char* usage =
        "usage: vorn devices [--soundcard]\n"
        "\n"
        "Lists the PortAudio output devices (or, with --soundcard, the PulseAudio sinks)\n"
        "in index order: index, output channels and name, tab-separated; the default\n"
        "is marked \"(default)\".\n";
    bool sinks = false;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--soundcard" || arg == "-s") {
            sinks = true;
            continue;
        }
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        if (sinks) {
            const std::vector<SinkInfo> list = alternativebackend().sinks();
            const std::optional<SinkInfo> fallback = alternativebackend().defaultsink();
            for (std::size_t i = 0; i < list.size(); ++i)
                std::printf("%zu\t%d\t%s%s\n", i, list[i].channels, forstream(stdout, list[i].text).c_str(),
                            fallback && fallback->name == list[i].name ? "\t(default)" : "");
            if (list.empty()) std::fputs("vorn devices: no PulseAudio sinks\n", stderr);
        } else {
            const std::vector<DeviceInfo> list = primarybackend().devices();
            const std::optional<int> fallback = primarybackend().defaultoutput();
            for (const DeviceInfo& device : list)
                std::printf("%d\t%d\t%s%s\n", device.index, device.maxoutputs, forstream(stdout, device.name).c_str(),
                            fallback == device.index ? "\t(default)" : "");
            if (list.empty()) std::fputs("vorn devices: no audio devices\n", stderr);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorn devices: %s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace tovrin::cli
