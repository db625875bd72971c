/*
 * Puts the output device in use on the labels and turns the user's pick into the choice that
 * playback reads. At start-up a device scan or the default sink fills the labels. Later
 * chooserentries numbers the devices from 1, and devicesubmit turns the picked entry back into a
 * 0-based index with entryindex. That index goes to devicechoice, which primarytarget and
 * alternativetarget read, and for a sink the name is kept as well. The two chooser steps share the
 * list of sinks shown, under shownlock. Exceptions from the back ends are caught here and their
 * text goes to the console.
 */
#include "audio/devices.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string_view>

#include "core/sharedlibrary.h"

#include "audio/positions.h"

namespace tovrin {
namespace {

// Handed to startupchoice as an argument instead of being tested inside it, so that function can
// answer for either kind of host.
constexpr bool hostislinux =
#ifdef __linux__
    true;
#else
    false;
#endif

const char* const nodevice = "no output device";

// The sinks the chooser listed when it last opened: Submit takes the entry's
// sink from them, as shown, even when the server's list changed meanwhile.
std::mutex shownlock;
// nullopt means no list was obtained, and devicesubmit then asks the server itself; an empty
// vector is a list that was shown with no sinks in it.
std::optional<std::vector<SinkInfo>> shownsinks;

// A failure of the start-up: a console line; a sound library that is not
// there (the package that holds it not installed) also goes to standard error
// and into an "Error" box, as nothing will play without it.
void startupfailed(const std::exception& error)
{
    console(error.what());
    if (std::string_view(error.what()).starts_with(cannotload)) {
        std::fprintf(stderr, "tovrin: %s\n", error.what());
        ui().infobox("Error", std::string(error.what()) + "\n\nNothing can be played until it is installed.");
    }
}

// The result points into devices, so the vector must outlive it. A missing index and an index that
// is not in the list both give nullptr.
const DeviceInfo* finddevice(const std::vector<DeviceInfo>& devices, std::optional<int> index)
{
    if (!index) return nullptr;
    for (const DeviceInfo& device : devices)
        if (device.index == *index) return &device;
    return nullptr;
}

// The first device with at least this many outputs, in index order.
std::optional<int> firstwith(const std::vector<DeviceInfo>& devices, int outputs)
{
    for (const DeviceInfo& device : devices)
        if (device.maxoutputs >= outputs) return device.index;
    return std::nullopt;
}

void showprimary(const std::vector<DeviceInfo>& devices, std::optional<int> index)
{
    const DeviceInfo* device = finddevice(devices, index);
    ui().setlabel(Label::labelsoundcard, device ? soundcardtext(*device) : nodevicetext());
    // Without a device the count is taken as 0, which is below 1 and so brings up the hint in the
    // warning tone.
    auto [count, tone] = outputcounttext(device ? device->maxoutputs : 0);
    ui().setlabel(Label::chanlabel3, count, tone);
    ui().setlabel(Label::devicename, device ? device->name : std::string());
}

void showsink(const std::optional<SinkInfo>& sink)
{
    // Set in both cases: without a sink the list is emptied, so that the positions of an earlier
    // sink do not stay behind.
    setknownpositions(sink ? sink->positions : std::vector<int>{});
    if (sink) {
        ui().setlabel(Label::labelsoundcard, soundcardtext(*sink));
        ui().setlabel(Label::chanlabel3, sink->text);
        ui().setlabel(Label::devicename, sinkdescription(*sink));
    } else {
        ui().setlabel(Label::labelsoundcard, nodevicetext());
        ui().setlabel(Label::chanlabel3, nodevice, Tone::warning);
        ui().setlabel(Label::devicename, "");
    }
}

}  // namespace

std::string soundcardtext(const DeviceInfo& device)
{
    return "Sound card in use:\n" + device.name + ", Max output channels: " + std::to_string(device.maxoutputs);
}

std::string soundcardtext(const SinkInfo& sink) { return "Sound card in use:\n" + sink.text; }

// Cuts the text at the last " (<name>)", so a description with brackets of its own stays whole:
// "Dock (rear) (out1), 2 channels" with the name "out1" gives "Dock (rear)".
std::string sinkdescription(const SinkInfo& sink)
{
    // The text reads "<description> (<name>), <n> channels".
    const std::size_t cut = sink.text.rfind(" (" + sink.name + ")");
    return cut == std::string::npos ? sink.name : sink.text.substr(0, cut);
}

std::string nodevicetext() { return std::string("Sound card in use:\n") + nodevice; }

std::pair<std::string, Tone> outputcounttext(int outputs)
{
    if (outputs < 1)
        return {std::to_string(outputs) + "\n(Click 'Change audio device' in the Settings tab, or tick the " +
                    backendname(BackendKind::alternative) + " check box)",
                Tone::warning};
    return {std::to_string(outputs), Tone::normal};
}

// Decides only, without touching a back end or a label. Off Linux, with a default of 2 outputs and
// the list 0: 2 outputs, 3: 8 outputs, 5: 4 outputs, the answer is device 3, the first with at
// least four and not the largest or closest. If no device has even two outputs, the default stays.
StartupChoice startupchoice(const std::vector<DeviceInfo>& devices, std::optional<int> defaultdevice, bool onlinux)
{
    StartupChoice choice;
    choice.device = defaultdevice;
    if (onlinux) return choice;
    const DeviceInfo* inuse = finddevice(devices, defaultdevice);
    if (inuse && inuse->maxoutputs >= 4) {
        choice.lines.push_back("passing initial change of audio device");
    } else if (auto four = firstwith(devices, 4)) {
        choice.lines.push_back("4 output device found. setting new audio device");
        choice.device = four;
    } else if (auto two = firstwith(devices, 2)) {
        choice.lines.push_back("2 output device found. setting new audio device");
        choice.device = two;
    }
    return choice;
}

void devicestartup()
{
    if (activebackend() == BackendKind::alternative) {
        std::optional<SinkInfo> sink;
        try {
            sink = alternativebackend().defaultsink();
        } catch (const std::exception& e) {
            startupfailed(e);
        }
        showsink(sink);
        return;
    }

    std::vector<DeviceInfo> devices;
    std::optional<int> fallback;
    try {
        // If the scan throws, devices and fallback stay empty and the code below still runs, so
        // the labels report that there is no device.
        DeviceScan scan = scanprimary();
        devices = std::move(scan.devices);
        fallback = scan.defaultoutput;
    } catch (const std::exception& e) {
        startupfailed(e);
    }
    const DeviceInfo* initial = finddevice(devices, fallback);
    ui().setlabel(Label::labelsoundcard, initial ? soundcardtext(*initial) : nodevicetext());

    const StartupChoice choice = startupchoice(devices, fallback, hostislinux);
    for (const std::string& line : choice.lines) console(line);
    // Set only when the choice differs from the default. Otherwise the back end keeps no device of
    // its own and goes on asking for the host's default at each playback.
    if (choice.device && choice.device != fallback) primarybackend().setdevice(*choice.device);
    showprimary(devices, choice.device);
    // The positions of the primary back end's device are asked for by the
    // window, once PortAudio has started in its process (a file opened, the
    // Settings tab shown, a device chosen or saved).
}

std::vector<std::string> chooserentries()
{
    std::vector<std::string> entries;
    {
        std::lock_guard hold(shownlock);
        // Dropped before the back end is asked, so that neither a failed query nor a switch to the
        // primary back end leaves an old list for devicesubmit to use.
        shownsinks.reset();
    }
    try {
        if (activebackend() == BackendKind::alternative) {
            const std::vector<SinkInfo> sinks = alternativebackend().sinks();
            for (std::size_t i = 0; i < sinks.size(); ++i)
                entries.push_back(std::to_string(i + 1) + ". " + sinks[i].text);
            // Taken only now, so the lock is not held while the server is being asked.
            std::lock_guard hold(shownlock);
            shownsinks = sinks;
        } else {
            const std::vector<DeviceInfo> devices = primarybackend().devices();
            for (std::size_t i = 0; i < devices.size(); ++i)
                entries.push_back(std::to_string(i + 1) + ". " + devices[i].name +
                                  ", Max output channels: " + std::to_string(devices[i].maxoutputs));
        }
    } catch (const std::exception& e) {
        console(e.what());
    }
    for (const std::string& entry : entries) console(entry);
    return entries;
}

// "3. Speakers" gives 2. "0. x", "3a. x", ". x" and a number too large for int all give nullopt,
// as the whole part before the dot must be a number of at least 1.
std::optional<int> entryindex(std::string_view entry)
{
    const std::size_t dot = entry.find('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view digits = entry.substr(0, dot);
    int number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || number < 1) return std::nullopt;
    return number - 1;
}

void devicesubmit(std::string_view entry)
{
    const std::optional<int> index = entryindex(entry);
    if (!index) {
        console("Please select");
        return;
    }
    devicechoice.store(*index);
    // The empty name clears the one from an earlier pick. Until a name is known, or if the query
    // below throws, alternativetarget goes by the index alone.
    choosesink(*index, "");  // named below, once the sink is known
    console("device choice " + std::to_string(*index));
    try {
        if (activebackend() == BackendKind::alternative) {
            std::optional<std::vector<SinkInfo>> shown;
            {
                std::lock_guard hold(shownlock);
                // Copied, not moved out, so a second Submit from the same chooser still finds the
                // list.
                shown = shownsinks;
            }
            const std::vector<SinkInfo> sinks = shown ? std::move(*shown) : alternativebackend().sinks();
            const std::optional<SinkInfo> sink = *index < static_cast<int>(sinks.size())
                                                     ? std::optional(sinks[static_cast<std::size_t>(*index)])
                                                     : std::nullopt;
            // An index past the end of the list stores an empty name, and showsink then reports no
            // device.
            choosesink(*index, sink ? sink->name : std::string());
            showsink(sink);
        } else {
            // The entry's position serves directly as the device index, because devices() lists
            // device i at position i.
            showprimary(primarybackend().devices(), index);
        }
    } catch (const std::exception& e) {
        console(e.what());
    }
}

// The alternative back end is matched by name, as the chosen sink may have moved since it was
// picked: chosen at index 1 but now listed third, it gives 2. A chosen sink that has gone makes
// alternativetarget throw, which ends as a console line and nullopt.
std::optional<int> deviceinuse()
{
    try {
        if (activebackend() == BackendKind::alternative) {
            const std::optional<SinkInfo> sink = alternativetarget();
            if (!sink) return std::nullopt;
            const std::vector<SinkInfo> sinks = alternativebackend().sinks();
            for (std::size_t i = 0; i < sinks.size(); ++i)
                if (sinks[i].name == sink->name) return static_cast<int>(i);
            return std::nullopt;
        }
        const std::optional<int> target = primarytarget();
        const std::vector<DeviceInfo> devices = primarybackend().devices();
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (target && devices[i].index == *target) return static_cast<int>(i);
    } catch (const std::exception& e) {
        console(e.what());
    }
    return std::nullopt;
}

void refreshsoundcardlabel()
{
    try {
        if (activebackend() == BackendKind::alternative) {
            const std::optional<SinkInfo> sink = alternativetarget();
            setknownpositions(sink ? sink->positions : std::vector<int>{});
            ui().setlabel(Label::labelsoundcard, sink ? soundcardtext(*sink) : nodevicetext());
        } else {
            const DeviceInfo* device = nullptr;
            // Must stay in the same scope as device, which points into it.
            const std::vector<DeviceInfo> devices = primarybackend().devices();
            device = finddevice(devices, primarytarget());
            ui().setlabel(Label::labelsoundcard, device ? soundcardtext(*device) : nodevicetext());
        }
    } catch (const std::exception& e) {
        console(e.what());
        // The label may still name an earlier device, so a failed query replaces it with the text
        // for none.
        ui().setlabel(Label::labelsoundcard, nodevicetext());
    }
}

}  // namespace tovrin
