#include <gtest/gtest.h>

#include "app/cmdline.h"

using namespace tovrin;

TEST(CommandLine, FlagAndFileInEitherOrder)
{
    struct Case {
        std::vector<std::string> args;
        bool soundcard;
        std::string filename;
        bool help, version, error;
    };
    const std::vector<Case> cases = {
        {{}, false, "", false, false, false},
        {{"song.4.vorn"}, false, "song.4.vorn", false, false, false},
        {{"-s", "song.4.vorn"}, true, "song.4.vorn", false, false, false},
        {{"song.4.vorn", "--soundcard"}, true, "song.4.vorn", false, false, false},
        {{"--soundcard"}, true, "", false, false, false},
        {{"--help"}, false, "", true, false, false},
        {{"-h"}, false, "", true, false, false},
        {{"--version"}, false, "", false, true, false},
        {{"--", "-s"}, false, "-s", false, false, false},
        {{"--loud"}, false, "", false, false, true},
        {{"a.vorn", "b.vorn"}, false, "a.vorn", false, false, true},
    };
    for (const auto& c : cases) {
        const CommandLine line = parsecommandline(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(line.soundcard, c.soundcard);
        EXPECT_EQ(line.filename, c.filename);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
        EXPECT_EQ(!line.error.empty(), c.error);
    }
    EXPECT_NE(std::string(usagetext).find("-s, --soundcard  load the PulseAudio back end"), std::string::npos);
}
