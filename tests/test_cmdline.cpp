#include <gtest/gtest.h>

#include "app/cmdline.h"
#include "support/vornfile.h"
#include "support/vorntool.h"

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

// The vorn tool's commands: "--" ends the options, so that a file whose name
// begins with "-" can be named; an unknown option, an empty or second file and
// an empty --map are refused, never passed over. Each case ends before any
// sound is made.
TEST(VornCommandLine, EndOfOptionsAndWrongArguments)
{
    const std::string folder = test::testfolder();
    test::writevorn("-dash.2.vorn", 2, 16, 48000, {1, 2});
    test::writevorn("plain.2.vorn", 2, 16, 48000, {1, 2});
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;  // on standard error; usage errors write nothing to standard output
        const char* out = "";
    };
    const Case cases[] = {
        {{"info", "--", "-dash.2.vorn"}, 0, "", "Number of channels: 2"},
        {{"info", "--json", "--", "-dash.2.vorn"}, 0, "", "\"channels\": 2"},
        {{"info", "--jsn", "plain.2.vorn"}, 2, "unknown option --jsn"},
        {{"info", "-x"}, 2, "unknown option -x"},
        {{"info", "--", "a.vorn", "b.vorn"}, 2, "usage: vorn info"},
        {{"play", "--", "-absent.vorn"}, 1, "-absent.vorn"},
        {{"play", "", "plain.2.vorn"}, 2, "more than one file given"},
        {{"play", "plain.2.vorn", "--", "plain.2.vorn"}, 2, "more than one file given"},
        {{"play", "--map", "", "plain.2.vorn"}, 1, "--map takes a list of output channels"},
        {{"test-speakers", "--map", ""}, 1, "--map takes a list of output channels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        test::ToolOptions options;
        options.folder = folder;
        const test::ToolRun run = test::runvorn(c.args, options);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.status == 2) {
            EXPECT_EQ(run.out, "");
        }
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    }
}

// A name that is not what a command expects (a file name from a wildcard, say)
// is repeated in the usage error with its control characters spelled out on a
// terminal, as every other file name is.
TEST(VornCommandLine, UsageErrorsSpellOutControlCharactersOnATerminal)
{
    const std::string name = "-\x1b]0;retitled\x07\x1b[2J.xyz";
    const std::vector<std::string> wrong[] = {
        {"info", name},          {"export", "a.vorn", name}, {"create", "-" + name, "a.wav"},
        {"play", name},          {"play", "--start", name, "a.vorn"}, {"play", "--device", name, "a.vorn"},
        {"test-speakers", name}, {name},
    };
    for (const std::vector<std::string>& args : wrong) {
        SCOPED_TRACE(testing::PrintToString(args));
        test::ToolOptions options;
        options.terminal = true;
        const test::ToolRun run = test::runvorn(args, options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\\x1b[2J"), std::string::npos) << run.out;
    }
}
