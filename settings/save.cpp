#include "settings/save.h"

#include <cctype>
#include <charconv>
#include <exception>
#include <mutex>

#include "audio/channelmaps.h"
#include "audio/devices.h"
#include "core/platform.h"
#include "core/ui.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "playback/consoletext.h"
#include "playback/control.h"
#include "playback/players.h"
#include "playback/state.h"
#include "settings/restart.h"

namespace tovrin {
namespace {

std::string_view striptrailing(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The manual WAV header length: a number (blank for none) becomes the
// creator's manualheader; anything else is refused with a console line and
// clears it.
void applyoverride(std::string_view customheader)
{
    const std::optional<int> value = overridevalue(customheader);
    int manualheader = 0;
    if (!value) {
        console("Problem with your manual wav file header size. Not setting manual header");
    } else if (!striptrailing(customheader).empty()) {
        manualheader = *value;
        console(std::to_string(manualheader));
    }
    std::scoped_lock hold(creatorlock());
    creatorinputs().manualheader = manualheader;
}

// The console summary of what is now in force: the three channel maps, the
// output folder, and the manual header length when one is set.
void summary()
{
    console("Settings saved. Output channels set to:");
    console(listtext(channelmap0(2)) + " for (2.0 channels)");
    console(listtext(channelmap0(4)) + " (for 4.0 channels)");
    console(listtext(channelmap0(6)) + " (for 6.0 channels)");
    console("Custom .vorn output path: ");
    console(customdir1());
    int manualheader = 0;
    {
        std::scoped_lock hold(creatorlock());
        manualheader = creatorinputs().manualheader;
    }
    if (manualheader > 0)
        console("Manual wav file header length for importation (creator tab): " + std::to_string(manualheader));
}

// When the back-end box and the back end in use disagree: the console lines
// of the restart, and the stop of any playback, so that its stream is closed by
// the time the process is replaced.
RestartRequest askrestart(BackendKind target)
{
    RestartRequest request;
    request.backend = target;
    if (target == BackendKind::alternative) request.args.push_back("--soundcard");
    console(std::string("Restarting with the ") + backendname(target) + " back end");
    console(platform::runningexecutable());
    std::string args = "[";
    for (std::size_t i = 0; i < request.args.size(); ++i) args += (i ? ", " : "") + request.args[i];
    console(args + "]");

    const PlaybackState& state = playbackstate();
    if (state.currentplay.load() != 0 || state.streamer.load() != PlayerKind::none) endvorn(0);
    return request;
}

// The device picked in the chooser, if any, becomes the one in use.
void applydevice()
{
    const int chosen = devicechoice.load();
    if (chosen < 0) {
        console("Doing nothing with device");
        return;
    }
    if (activebackend() == BackendKind::primary) {
        try {
            primarybackend().setdevice(chosen);
        } catch (const std::exception& error) {
            console(error.what());
        }
    }
    console("Choosing" + std::to_string(chosen) + " as audio device");
}

}  // namespace

std::optional<int> overridevalue(std::string_view customheader)
{
    std::string_view text = striptrailing(customheader);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (text.empty()) return 0;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

BackendSwitch backendswitch(bool soundcardvar, BackendKind inuse)
{
    if (inuse == BackendKind::primary) return soundcardvar ? BackendSwitch::toalternative : BackendSwitch::keepprimary;
    return soundcardvar ? BackendSwitch::keepalternative : BackendSwitch::toprimary;
}

std::optional<RestartRequest> channelchange(const SaveValues& values)
{
    // The custom-mapping box, the header length and the three map entries.
    applymapswitch(values.custom);
    applyoverride(values.customheader);
    applymapentries(values.entry20, values.entry40, values.entry60);
    // A folder picked since the last Save becomes the output folder.
    if (!values.customdir.empty()) customdir1() = values.customdir;
    summary();
    // The back end: kept, or a restart into the other one, which leaves the
    // device to the new run.
    switch (backendswitch(values.soundcardvar, activebackend())) {
    case BackendSwitch::keepprimary:
        console(std::string("No change of back end: staying with ") + backendname(BackendKind::primary));
        break;
    case BackendSwitch::keepalternative:
        console(std::string("No change of back end: staying with ") + backendname(BackendKind::alternative));
        break;
    case BackendSwitch::toprimary:
    case BackendSwitch::toalternative: {
        // The device and its label would be gone with the process; the
        // window still says that the settings were taken while it waits.
        RestartRequest request = askrestart(values.soundcardvar ? BackendKind::alternative : BackendKind::primary);
        ui().setlabel(Label::labelsaved, "  Settings updated");
        return request;
    }
    }
    // The device, then the label that names it.
    applydevice();
    refreshsoundcardlabel();
    ui().setlabel(Label::labelsaved, "  Settings updated");
    return std::nullopt;
}

}  // namespace tovrin
