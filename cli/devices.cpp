// vorn devices [--soundcard]: the output devices of PortAudio, or with
// --soundcard the PulseAudio sinks, one per line in index order:
//   "<index>\t<outputs>\t<name>", the default marked by a trailing "\t(default)";
//   on a terminal the names have their control characters spelled out.
// And the --device of the commands that play, which names one of them.
#include <cstdio>
#include <exception>

#include "audio/backend.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "core/terminal.h"
#include "core/ui.h"

namespace tovrin::cli {
namespace {

const Command command{"devices", "usage: vorn devices [-q] [--soundcard]\n",
                      "\n"
                      "Lists the PortAudio output devices (or, with -s or --soundcard, the PulseAudio\n"
                      "sinks) in index order: index, output channels and name, tab-separated; the\n"
                      "default is marked \"(default)\". The commands that play take the index, the\n"
                      "name or a part of the name only one has as --device.\n"};

// The names --device is matched against, in index order.
std::vector<std::string> devicenames(bool sinks)
{
    std::vector<std::string> names;
    if (sinks)
        for (const SinkInfo& sink : alternativebackend().sinks()) names.push_back(sink.text);
    else
        for (const DeviceInfo& device : primarybackend().devices()) names.push_back(device.name);
    return names;
}

}  // namespace

std::optional<std::string> choosedevice(const std::string& text, bool sinks)
{
    // A number is an index (one too large for an int names no device: it
    // is not taken for another one).
    long index = -1;
    if (!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos) {
        if (!parseint(text, index) || index < 0) return "--device takes a number, not '" + text + "'";
        devicechoice.store(static_cast<int>(index));
        return std::nullopt;
    }
    std::vector<std::string> names;
    try {
        names = devicenames(sinks);
    } catch (const std::exception& e) {
        return std::string("--device ") + text + ": " + e.what();
    }
    // The whole name first, then a part of one that no other name holds.
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) found.push_back(i);
    if (found.empty() && !text.empty())
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i].find(text) != std::string::npos) found.push_back(i);
    const char* what = sinks ? "sink" : "device";
    if (found.empty()) return std::string("no ") + what + " named '" + text + "' (see vorn devices)";
    if (found.size() > 1)
        return "'" + text + "' is part of " + std::to_string(found.size()) + " " + what +
               " names: give more of the name, or the index";
    if (sinks)
        choosesink(static_cast<int>(found[0]), alternativebackend().sinks().at(found[0]).name);
    else
        devicechoice.store(static_cast<int>(found[0]));
    return std::nullopt;
}

int devices(const Args& args)
{
    bool sinks = false;
    const Parsed parsed = parseoptions(command, args, {{"soundcard", 's', false, [&](const std::string&) {
                                                            sinks = true;
                                                            return std::optional<std::string>();
                                                        }}});
    if (parsed.exit) return *parsed.exit;
    if (!parsed.operands.empty()) return usageerror(command, "unknown argument '" + parsed.operands[0] + "'");
    setconsolestream(stderr, quiet());
    try {
        if (sinks) {
            const std::vector<SinkInfo> list = alternativebackend().sinks();
            const std::optional<SinkInfo> fallback = alternativebackend().defaultsink();
            for (std::size_t i = 0; i < list.size(); ++i)
                std::printf("%zu\t%d\t%s%s\n", i, list[i].channels, forstream(stdout, list[i].text).c_str(),
                            fallback && fallback->name == list[i].name ? "\t(default)" : "");
            if (list.empty() && !quiet()) std::fputs("vorn devices: no PulseAudio sinks\n", stderr);
        } else {
            const std::vector<DeviceInfo> list = primarybackend().devices();
            const std::optional<int> fallback = primarybackend().defaultoutput();
            for (const DeviceInfo& device : list)
                std::printf("%d\t%d\t%s%s\n", device.index, device.maxoutputs, forstream(stdout, device.name).c_str(),
                            fallback == device.index ? "\t(default)" : "");
            if (list.empty() && !quiet()) std::fputs("vorn devices: no audio devices\n", stderr);
        }
    } catch (const std::exception& e) {
        return failure(command.name, e.what());
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace tovrin::cli
