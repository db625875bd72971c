// Device selection and the channel maps, without sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/devices.h"
#include "support/recorder.h"
#include "support/reset.h"
#include "support/vorntool.h"
#include "support/wavfile.h"

using namespace tovrin;

namespace {

std::vector<DeviceInfo> host(std::initializer_list<int> outputs)
{
    std::vector<DeviceInfo> devices;
    for (int n : outputs)
        devices.push_back({static_cast<int>(devices.size()), "dev" + std::to_string(devices.size()), n, {}, {}});
    return devices;
}

}  // namespace

TEST(StartupChoice, TableOfHosts)
{
    const std::string pass = "passing initial change of audio device";
    const std::string four = "4 output device found. setting new audio device";
    const std::string two = "2 output device found. setting new audio device";
    struct Case {
        const char* what;
        std::vector<DeviceInfo> devices;
        std::optional<int> fallback;
        bool onlinux;
        std::optional<int> device;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"2-channel default, 8-channel device at 5", host({2, 0, 1, 2, 0, 8, 6}), 0, false, 5, {four}},
        {"the same host on Linux keeps the default", host({2, 0, 1, 2, 0, 8, 6}), 0, true, 0, {}},
        {"a 4-channel default stays", host({2, 4, 8}), 1, false, 1, {pass}},
        {"a 6-channel default stays", host({8, 6}), 1, false, 1, {pass}},
        {"first 4-output device, not the largest", host({1, 4, 8}), 0, false, 1, {four}},
        {"no 4-output device falls back to the first 2-output one", host({0, 1, 2, 2}), 1, false, 2, {two}},
        {"a 2-channel default is itself the first 2-output device", host({2, 1}), 0, false, 0, {two}},
        {"nothing with 2 outputs keeps the default", host({1, 0, 1}), 2, false, 2, {}},
        {"no default output takes a 4-output device", host({0, 4}), std::nullopt, false, 1, {four}},
        {"no default output on Linux stays without", host({0, 4}), std::nullopt, true, std::nullopt, {}},
        {"no devices at all", {}, std::nullopt, false, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const StartupChoice choice = startupchoice(c.devices, c.fallback, c.onlinux);
        EXPECT_EQ(choice.device, c.device) << c.what;
        EXPECT_EQ(choice.lines, c.lines) << c.what;
    }
}

TEST(DeviceChooser, EntryNumberGivesTheIndex)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"1. pulse, Max output channels: 32", 0},
        {"12. HDA Intel PCH: ALC1220 Analog (hw:0,0), Max output channels: 8", 11},
        {"123. dev, Max output channels: 2", 122},
        {"7. Sink 1.5 (alsa_output.usb-1.2), 6 channels", 6},
        {"0. nothing", std::nullopt},
        {"x. nothing", std::nullopt},
        {"12 no dot", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [entry, index] : cases) EXPECT_EQ(entryindex(entry), index) << entry;
}

TEST(DeviceChooser, SubmitSetsTheChoiceAndBothLabels)
{
    test::RecordingUi ui;
    setactivebackend(BackendKind::primary);
    devicesubmit("1. first, Max output channels: 2");
    EXPECT_EQ(devicechoice.load(), 0);
    EXPECT_TRUE(ui.hasline("device choice 0"));
    EXPECT_TRUE(ui.labelset(Label::labelsoundcard));
    EXPECT_TRUE(ui.labelset(Label::chanlabel3));

    devicesubmit("12. twelfth, Max output channels: 2");
    EXPECT_EQ(devicechoice.load(), 11);
    EXPECT_TRUE(ui.hasline("device choice 11"));

    // A device without outputs (here: none at that index) gets the red hint.
    devicesubmit("99. gone, Max output channels: 0");
    EXPECT_EQ(devicechoice.load(), 98);
    EXPECT_EQ(ui.label(Label::labelsoundcard), nodevicetext());
    EXPECT_EQ(ui.label(Label::chanlabel3), outputcounttext(0).first);
    EXPECT_EQ(ui.labeltone(Label::chanlabel3), Tone::warning);
    test::resetforTests();
}

TEST(DeviceLabels, Texts)
{
    EXPECT_EQ(soundcardtext(DeviceInfo{3, "pulse", 32, {}, {}}), "Sound card in use:\npulse, Max output channels: 32");
    SinkInfo sink;
    sink.text = "Speakers (out), 6 channels";
    EXPECT_EQ(soundcardtext(sink), "Sound card in use:\nSpeakers (out), 6 channels");
    EXPECT_EQ(outputcounttext(8), std::make_pair(std::string("8"), Tone::normal));
    const auto [hint, tone] = outputcounttext(0);
    EXPECT_EQ(tone, Tone::warning);
    EXPECT_EQ(hint.rfind("0\n(", 0), 0u) << hint;
    EXPECT_NE(hint.find("'Change audio device'"), std::string::npos) << hint;
    EXPECT_NE(hint.find(backendname(BackendKind::alternative)), std::string::npos) << hint;
}

// A host with no sound server: the alternative back end reports an error, the
// labels say that there is no output device, and nothing crashes.
TEST(DeviceLabels, NoServerMeansNoOutputDevice)
{
    struct Server {
        const char* saved = std::getenv("PULSE_SERVER");
        std::string restore = saved ? saved : "";
        Server() { setenv("PULSE_SERVER", "unix:/nonexistent/tovrin/native", 1); }
        ~Server()
        {
            if (saved)
                setenv("PULSE_SERVER", restore.c_str(), 1);
            else
                unsetenv("PULSE_SERVER");
            setactivebackend(BackendKind::primary);
        }
    } server;
    test::RecordingUi ui;
    setactivebackend(BackendKind::alternative);
    EXPECT_THROW(alternativebackend().sinks(), AudioError);
    devicestartup();
    EXPECT_EQ(ui.label(Label::labelsoundcard), nodevicetext());
    EXPECT_EQ(ui.label(Label::chanlabel3), "no output device");
    EXPECT_EQ(ui.labeltone(Label::chanlabel3), Tone::warning);
    EXPECT_TRUE(chooserentries().empty());
    EXPECT_THROW(alternativetarget(), AudioError);
}

TEST(ChannelMaps, MenusAndInitialMaps)
{
    resetchannelmaps();
    EXPECT_EQ(channelmenu(2).size(), 4u);
    EXPECT_EQ(channelmenu(4)[1], "[1,2,5,6]");
    EXPECT_EQ(channelmenu(6)[3], "[3,4,5,6,7,8]");
    EXPECT_TRUE(channelmenu(3).empty());
    EXPECT_EQ(channelmap0(2), (std::vector<int>{0, 1}));
    EXPECT_EQ(channelmap1(4), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(channelmap0(6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(channelmap0(8).empty());
    EXPECT_FALSE(chanmapper2());
}

TEST(ChannelMaps, ApplySetsEveryMapAndTheSwitch)
{
    resetchannelmaps();
    test::RecordingUi ui;
    applychannelmaps(false, "[7,8]", "[3,4,5,6]", "[1,2,5,6,7,8]");
    EXPECT_TRUE(ui.hasline("Custom channel mappings inactive"));
    EXPECT_FALSE(chanmapper2());
    EXPECT_EQ(channelmap0(2), (std::vector<int>{6, 7}));
    EXPECT_EQ(channelmap1(2), (std::vector<int>{7, 8}));
    EXPECT_EQ(channelmap0(4), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(channelmap1(4), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(channelmap0(6), (std::vector<int>{0, 1, 4, 5, 6, 7}));

    applychannelmaps(true, "[1,2]", "[1,2,3,4]", "[1,2,3,4,5,6]");
    EXPECT_TRUE(ui.hasline("Custom channel mappings active"));
    EXPECT_TRUE(chanmapper2());
    EXPECT_EQ(channelmap1(4), (std::vector<int>{1, 2, 3, 4}));

    // An entry that is not a list of the right length leaves its map alone:
    // the maps in force differ from the initial ones, so a reset would show.
    applychannelmaps(true, "[7,8]", "[5,6,7,8]", "[3,4,5,6,7,8]");
    applychannelmaps(true, "[1,2,3]", "rubbish", "[1,2]");
    EXPECT_EQ(channelmap1(2), (std::vector<int>{7, 8}));
    EXPECT_EQ(channelmap1(4), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(channelmap1(6), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    resetchannelmaps();
}

// The vorn tool lists devices and sinks in index order, or says why it cannot.
TEST(VornDevices, ListsOrExplains)
{
    test::ToolOptions noserver;
    noserver.env = {{"PULSE_SERVER", "unix:/nonexistent/tovrin/native"}};
    const test::ToolRun none = test::runvorn({"devices", "--soundcard"}, noserver);
    EXPECT_NE(none.status, 0);
    EXPECT_NE((none.out + none.err).find("vorn devices:"), std::string::npos) << none.out << none.err;

    // An ALSA set-up that names no device (here an empty configuration): a
    // host with sound cards still lists them; on one without, PortAudio's
    // probe aborts the process, and then the user is told why.
    const test::TempDir folder;
    const std::string emptyconfig = folder.file("alsa.conf");
    std::fclose(std::fopen(emptyconfig.c_str(), "w"));
    test::ToolOptions noalsa = noserver;
    noalsa.env.push_back({"ALSA_CONFIG_PATH", emptyconfig});
    const test::ToolRun bare = test::runvorn({"devices"}, noalsa);
    if (bare.status != 0) {
        EXPECT_NE(bare.err.find("PortAudio aborted while probing the sound devices"), std::string::npos)
            << bare.status << "\n"
            << bare.out << bare.err;
    }

    const test::ToolRun run = test::runvorn({"devices"});
    EXPECT_EQ(run.status, 0);
    const std::string& devices = run.out;
    int expected = 0;
    for (std::size_t start = 0; start < devices.size();) {
        const std::size_t end = devices.find('\n', start);
        const std::string line = devices.substr(start, end - start);
        EXPECT_EQ(line.substr(0, line.find('\t')), std::to_string(expected++)) << line;
        start = end == std::string::npos ? devices.size() : end + 1;
    }

    if (const char* sink = std::getenv("TOVRIN_TEST_SINK")) {
        const test::ToolRun listed = test::runvorn({"devices", "--soundcard"});
        EXPECT_EQ(listed.status, 0);
        const std::string& sinks = listed.out;
        EXPECT_NE(sinks.find(std::string("(") + sink + "), 8 channels\t(default)"), std::string::npos) << sinks;
    }
}

// The start-up scan in a helper process: what the helper writes is what the
// window shows; a helper that fails leaves the scan to this process; once
// PortAudio has started here, the scan stays here. The real helper finds what
// PortAudio finds in this process, in the same environment.
TEST(StartupScan, HelperProcess)
{
    struct Restore {
        ~Restore() { setscanhelper({}); }
    } restore;
    const auto fake = [](const std::string& text) {
        return std::vector<std::string>{"/bin/sh", "-c", "printf '" + text + "'"};
    };
    const auto names = [](const std::vector<DeviceInfo>& devices) {
        std::vector<std::string> list;
        for (const DeviceInfo& d : devices)
            list.push_back(std::to_string(d.index) + ":" + d.name + ":" + std::to_string(d.maxoutputs));
        return list;
    };

    ASSERT_TRUE(closeprimary());  // PortAudio closed: the scan may go to a helper
    setscanhelper(fake("tovrin-scan 1\\ndevice 0 2 first card\\ndevice 1 6 Six Out, rear\\ndefault 1\\nend\\n"));
    DeviceScan scan = scanprimary();
    EXPECT_EQ(names(scan.devices), (std::vector<std::string>{"0:first card:2", "1:Six Out, rear:6"}));
    EXPECT_EQ(scan.defaultoutput, 1);

    setscanhelper(fake("tovrin-scan 1\\ndefault none\\nend\\n"));
    scan = scanprimary();
    EXPECT_TRUE(scan.devices.empty());
    EXPECT_EQ(scan.defaultoutput, std::nullopt);

    setscanhelper(fake("error PortAudio cannot start: no luck\\n"));
    try {
        scanprimary();
        ADD_FAILURE() << "a failed scan in the helper must throw";
    } catch (const AudioError& error) {
        EXPECT_STREQ(error.what(), "PortAudio cannot start: no luck");
    }

    // Cut short or unknown: not a scan.
    EXPECT_FALSE(readscan("tovrin-scan 1\ndevice 0 2 half").has_value());
    EXPECT_FALSE(readscan("tovrin-scan 1\ndevice 0 2 one\ndefault 0\n").has_value());
    EXPECT_FALSE(readscan("something else\n").has_value());
    EXPECT_FALSE(readscan("").has_value());

    // A helper that crashed (PortAudio's probe aborts on a host where ALSA
    // offers no device at all): PortAudio does not start here either, where
    // it would bring the window down; every use says why, also after it is
    // closed (a back-end switch whose restart failed), until another helper is set.
    // The helper goes first also when PortAudio is needed before the scan (a
    // file opened at start warms it up).
    const std::string crashed = "PortAudio cannot start: probing the sound devices crashed (signal 6)";
    for (const bool scanfirst : {true, false}) {
        setscanhelper({"/bin/sh", "-c", "kill -ABRT $$"});
        if (!scanfirst) {
            EXPECT_THROW(primarybackend().devices(), AudioError);
        }
        try {
            scanprimary();
            ADD_FAILURE() << "a crashed helper must not be followed by a scan here";
        } catch (const AudioError& error) {
            EXPECT_EQ(error.what(), crashed);
        }
        try {
            primarybackend().defaultoutput();
            ADD_FAILURE() << "PortAudio must not start after a crashed helper";
        } catch (const AudioError& error) {
            EXPECT_EQ(error.what(), crashed);
        }
        ASSERT_TRUE(closeprimary());
        EXPECT_THROW(primarybackend().devices(), AudioError);
    }

    setscanhelper({TOVRIN_SCAN_HELPER});
    const DeviceScan helped = scanprimary();

    // A helper that cannot start: scanned here instead.
    setscanhelper({"/nonexistent/tovrin-helper"});
    scan = scanprimary();
    EXPECT_EQ(names(scan.devices), names(helped.devices));
    EXPECT_EQ(scan.defaultoutput, helped.defaultoutput);

    // Started here (by the last fallback): the fake helper is not asked.
    setscanhelper(fake("tovrin-scan 1\\ndevice 0 2 first card\\ndefault 0\\nend\\n"));
    scan = scanprimary();
    EXPECT_EQ(names(scan.devices), names(primarybackend().devices()));
    EXPECT_EQ(names(helped.devices), names(primarybackend().devices()));
    EXPECT_EQ(helped.defaultoutput, primarybackend().defaultoutput());
}
