// "Save settings" without a window: its steps and their order, the header
// override, the back-end switch decision, and a replacement that fails.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "core/platform.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "settings/restart.h"
#include "settings/save.h"
#include "support/recorder.h"

using namespace tovrin;

namespace {

// Both helpers take creatorlock() for a single read or write, as the inputs behind creatorinputs()
// are shared. The value is copied out before the lock goes.
int manualheader()
{
    std::scoped_lock hold(creatorlock());
    return creatorinputs().manualheader;
}

void setmanualheader(int value)
{
    std::scoped_lock hold(creatorlock());
    creatorinputs().manualheader = value;
}

// The saved settings belong to the process, not to the fixture, so they are put back both before
// and after each test. Otherwise an override or a folder saved here would reach whichever test
// runs next.
class SaveSettings : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Static and callable at any time, because the looping tests also run it between their cases.
    // A devicechoice of -1 means that no device is chosen.
    static void reset()
    {
        resetchannelmaps();
        setmanualheader(0);
        customdir1().clear();
        devicechoice.store(-1);
        setactivebackend(BackendKind::primary);
    }
    // The recorded lines from the first one equal to `from`, `count` of them.
    std::vector<std::string> linesfrom(const std::string& from, std::size_t count) const
    {
        const std::vector<std::string> all = ui.lines();
        auto start = std::find(all.begin(), all.end(), from);
        // A missing first line gives an empty list, so the caller's comparison fails and prints
        // both sides instead of reading past the end.
        if (start == all.end()) return {};
        // The count is cut to what was recorded: asking for 9 lines with 5 left returns those 5,
        // and the shorter list then fails the comparison.
        return {start, start + static_cast<std::ptrdiff_t>(std::min<std::size_t>(count, all.end() - start))};
    }
    test::RecordingUi ui;
};

}  // namespace

// The nine steps in order, over a table: what is shown, what was saved before,
// the device chosen, and the back end in use (the box agreeing with it).
TEST_F(SaveSettings, StepsInOrder)
{
    struct Case {
        const char* what;
        BackendKind backend;
        SaveValues values;
        int choice;                      // devicechoice; -1 none
        std::string before;              // customdir1 before Save
        std::vector<std::string> lines;  // every console line of Save, in order, up to the device line
        int manualheader;
        std::string saveddir;
    };
    const std::string summary = "Settings saved. Output channels set to:";
    // Maps are typed counting from 1 and reported counting from 0, so "[3,4]" is expected as "[2,
    // 3]". The override text shapes the console: "  120  " prints "120" early and a manual length
    // line after the folder, "0" prints only itself, an empty text prints nothing, and "12a"
    // prints the problem line and leaves 0. The folder has a line of its own even when it is
    // empty. The last value is the PulseAudio box, ticked only in the case that already runs on
    // that back end.
    const Case cases[] = {
        {"defaults, nothing chosen",
         BackendKind::primary,
         {},
         -1,
         "",
         {"Custom channel mappings inactive", summary, "[0, 1] for (2.0 channels)", "[0, 1, 2, 3] (for 4.0 channels)",
          "[0, 1, 2, 3, 4, 5] (for 6.0 channels)", "Custom .vorn output path: ", "",
          "No change of back end: staying with PortAudio", "Doing nothing with device"},
         0,
         ""},
        {"maps, override with blanks, folder, device",
         BackendKind::primary,
         {true, "[3,4]", "[1,2,5,6]", "[3,4,5,6,7,8]", "  120  ", "/music/out", false},
         2,
         "",
         {"Custom channel mappings active", "120", summary, "[2, 3] for (2.0 channels)",
          "[0, 1, 4, 5] (for 4.0 channels)", "[2, 3, 4, 5, 6, 7] (for 6.0 channels)", "Custom .vorn output path: ",
          "/music/out", "Manual wav file header length for importation (creator tab): 120",
          "No change of back end: staying with PortAudio", "Choosing2 as audio device"},
         120,
         "/music/out"},
        {"no folder picked keeps the saved one; \"0\" is no override",
         BackendKind::primary,
         {false, "[1,2]", "[1,2,3,4]", "[1,2,3,4,5,6]", "0", "", false},
         0,
         "/saved",
         {"Custom channel mappings inactive", "0", summary, "[0, 1] for (2.0 channels)",
          "[0, 1, 2, 3] (for 4.0 channels)", "[0, 1, 2, 3, 4, 5] (for 6.0 channels)", "Custom .vorn output path: ",
          "/saved", "No change of back end: staying with PortAudio", "Choosing0 as audio device"},
         0,
         "/saved"},
        {"not a whole number, alternative back end",
         BackendKind::alternative,
         {false, "[1,2]", "[3,4,5,6]", "[1,2,3,4,5,6]", "12a", "", true},
         1,
         "",
         {"Custom channel mappings inactive",
          "Problem with your manual wav file header size. Not setting manual header", summary,
          "[0, 1] for (2.0 channels)", "[2, 3, 4, 5] (for 4.0 channels)", "[0, 1, 2, 3, 4, 5] (for 6.0 channels)",
          "Custom .vorn output path: ", "", "No change of back end: staying with PulseAudio",
          "Choosing1 as audio device"},
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        setmanualheader(77);  // an override saved before is replaced in every case
        customdir1() = c.before;
        devicechoice.store(c.choice);
        setactivebackend(c.backend);
        // Whatever the preparation printed is dropped here, so the first recorded line below is
        // the first line of Save.
        ui.clear();

        // An empty result means that no restart is wanted, because the box and the back end agree
        // in every case.
        EXPECT_FALSE(channelchange(c.values).has_value());
        EXPECT_EQ(linesfrom(c.lines.front(), c.lines.size()), c.lines);
        // linesfrom() skips whatever comes before its first match, so this check is what rules out
        // an extra line ahead of the expected ones.
        EXPECT_EQ(ui.lines().front(), c.lines.front());
        EXPECT_EQ(manualheader(), c.manualheader);
        EXPECT_EQ(customdir1(), c.saveddir);
        EXPECT_EQ(chanmapper2(), c.values.custom);
        EXPECT_EQ(ui.label(Label::labelsaved), "  Settings updated");
        EXPECT_TRUE(ui.labelset(Label::labelsoundcard));
    }
    // A chosen device on the primary back end becomes the device in use.
    EXPECT_EQ(primarybackend().device(), std::optional<int>(0));
    // Device 0 is from the third case, the last on the primary back end; the fourth chose 1 on the
    // alternative one and left it alone. reset() does not call setdevice(), so the device is put
    // back here.
    primarybackend().setdevice(-1);
}

// There are three outcomes: a length, 0 for no override, and nullopt for text that is refused.
// Blanks are dropped at the ends but not inside, so "1 2" is refused, as is 99999999999, which
// does not fit an int.
TEST(HeaderOverride, TextToValue)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"", 0},
        {"0", 0},
        {"  120  ", 120},
        {"120\t", 120},
        {"46", 46},
        {"12a", std::nullopt},
        {"-4", std::nullopt},
        {"1 2", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(overridevalue(text), value) << '"' << text << '"';
}

// The first argument is the box, the second the back end in use. When they agree the back end is
// kept; when they differ the box decides, so an unticked box on the alternative gives toprimary.
TEST(BackendSwitch, DecisionTable)
{
    EXPECT_EQ(backendswitch(false, BackendKind::primary), BackendSwitch::keepprimary);
    EXPECT_EQ(backendswitch(true, BackendKind::alternative), BackendSwitch::keepalternative);
    EXPECT_EQ(backendswitch(false, BackendKind::alternative), BackendSwitch::toprimary);
    EXPECT_EQ(backendswitch(true, BackendKind::primary), BackendSwitch::toalternative);
}

// A box that disagrees with the back end: steps 1 to 5 are in force, the
// restart is asked for with the right arguments, and the device steps wait
// for the new run.
TEST_F(SaveSettings, DisagreeingBoxAsksForARestartAfterTheFirstFiveSteps)
{
    for (const BackendKind inuse : {BackendKind::primary, BackendKind::alternative}) {
        reset();
        setactivebackend(inuse);
        // A device is chosen so that the device steps would have something to print if they ran
        // too early.
        devicechoice.store(1);
        ui.clear();
        // The box is set against the back end in use: ticked on the primary, unticked on the
        // alternative.
        SaveValues values{true, "[1,2]", "[1,2,5,6]", "[1,2,3,4,5,6]", "64", "/new", inuse == BackendKind::primary};
        const std::optional<RestartRequest> request = channelchange(values);
        ASSERT_TRUE(request.has_value());
        const bool toalternative = inuse == BackendKind::primary;
        EXPECT_EQ(request->backend, toalternative ? BackendKind::alternative : BackendKind::primary);
        // Only the alternative back end needs an argument. The way back passes none, which the
        // console shows as "[]".
        EXPECT_EQ(request->args, toalternative ? std::vector<std::string>{"--soundcard"} : std::vector<std::string>{});
        EXPECT_EQ(linesfrom(toalternative ? "Restarting with the PulseAudio back end"
                                          : "Restarting with the PortAudio back end",
                            3),
                  (std::vector<std::string>{toalternative ? "Restarting with the PulseAudio back end"
                                                          : "Restarting with the PortAudio back end",
                                            platform::runningexecutable(), toalternative ? "[--soundcard]" : "[]"}));
        EXPECT_FALSE(ui.hasline("Choosing1 as audio device"));
        EXPECT_FALSE(ui.hasline("Doing nothing with device"));
        EXPECT_FALSE(ui.labelset(Label::labelsoundcard));
        EXPECT_EQ(ui.label(Label::labelsaved), "  Settings updated");
        EXPECT_EQ(manualheader(), 64);
        EXPECT_EQ(customdir1(), "/new");
        // The saved "[1,2,5,6]" is read back counting from 0.
        EXPECT_EQ(channelmap0(4), (std::vector<int>{0, 1, 4, 5}));
        EXPECT_TRUE(chanmapper2());
    }
}

// A replacement that cannot happen returns its reason and the process goes on;
// PortAudio, closed on the way, opens again on its next use.
TEST(Restart, FailedReplacementReturnsTheReason)
{
    test::RecordingUi ui;
    // The process id keeps test runs that share the temporary folder apart.
    const auto folder = std::filesystem::temp_directory_path() / ("tovrin-restart-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string plain = (folder / "tovrin").string();
    std::ofstream(plain) << "#!/bin/sh\n";
    // With no execute bit set for anyone, the system refuses to run the file, even for root.
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const std::string missing = (folder / "gone").string();
    // On success this call would not come back, so each path here has to be one that cannot be
    // started.
    EXPECT_EQ(replaceprocess(missing, {"--soundcard"}), missing + ": No such file or directory");
    EXPECT_EQ(replaceprocess(plain, {}), plain + ": Permission denied");
    EXPECT_EQ(replaceprocess("", {}), "the running executable cannot be found");
    std::filesystem::remove_all(folder);

    EXPECT_FALSE(platform::runningexecutable().empty());
    EXPECT_TRUE(std::filesystem::exists(platform::runningexecutable()));
    // Closing comes first, so that the listing below has to open PortAudio again.
    EXPECT_TRUE(closeprimary());
    EXPECT_NO_THROW(primarybackend().devices());
}
