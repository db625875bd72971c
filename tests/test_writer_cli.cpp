// vorn create: the same probe and writer from the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/consoleui.h"
#include "support/vorntool.h"
#include "support/wavfile.h"

using namespace tovrin::test;

namespace {

// vorn create with the arguments, run in folder.
ToolRun create(const TempDir& folder, std::vector<std::string> args)
{
    args.insert(args.begin(), "create");
    ToolOptions options;
    options.folder = folder.path().string();
    return runvorn(args, options);
}

const std::string dataA = hex("0201 0403 0605 0807");

TEST(VornCreate, makesTheSameFileAsTheCreatorTab)
{
    TempDir dir;
    writefile(dir.file("a.wav"), wav(2, 44100, 16, dataA));
    writefile(dir.file("b.wav"), wav(1, 44100, 16, hex("1211 1413")));
    std::filesystem::create_directory(dir.path() / "out");
    const ToolRun made = create(dir, {"--dir", "out", "--track", "ab", "my song", "a.wav", "b.wav"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "");  // no data: what it does is said on standard error
    EXPECT_NE(made.err.find("Number of channels: 1"), std::string::npos);
    EXPECT_NE(made.err.find("File exported as my song.4.vorn with 4 channels"), std::string::npos) << made.err;
    const std::string file = readfile(dir.path() / "out" / "my song.4.vorn");
    ASSERT_EQ(file.size(), 77u + 16);
    EXPECT_EQ(file.substr(77), hex("0102 0304 1112 1112  0506 0708 1314 1314"));
    EXPECT_EQ(file.substr(46, 7), "trck" + hex("02") + "ab");

    // An empty name gives blank; the header override skips the first frame;
    // options may follow the files, and --opt=value is --opt value; -q says nothing.
    const ToolRun blank = create(dir, {"", "a.wav", "--header-bytes=48", "-q"});
    ASSERT_EQ(blank.status, 0) << blank.err;
    EXPECT_EQ(blank.out + blank.err, "");

    // A WAV from standard input, through a pipe.
    ToolOptions piped;
    piped.folder = dir.path().string();
    piped.input = readfile(dir.file("a.wav"));
    const ToolRun fromstdin = runvorn({"create", "-q", "piped", "-"}, piped);
    ASSERT_EQ(fromstdin.status, 0) << fromstdin.err;
    EXPECT_EQ(readfile(dir.path() / "piped.2.vorn").substr(50), hex("0102 0304 0506 0708"));
    EXPECT_EQ(readfile(dir.path() / "blank.2.vorn").substr(50), hex("0506 0708"));
}

TEST(VornCreate, refusesWithOneLineAndNoFileEvenWhenQuiet)
{
    TempDir dir;
    writefile(dir.file("a.wav"), wav(2, 44100, 16, dataA));
    writefile(dir.file("r.wav"), wav(2, 48000, 16, dataA));
    writefile(dir.file("f.wav"), riff(chunk("fmt ", fmtbody(2, 44100, 32, 18, 3)) + chunk("data", dataA)));
    writefile(dir.file("z.wav"), wav(2, 0, 16, dataA));
    writefile(dir.file("o.wav"), wav(2, 2147483648u, 16, dataA));
    ASSERT_EQ(mkfifo(dir.file("p.wav").c_str(), 0600), 0);
    const std::vector<std::string> refused[] = {
        {"../up", "a.wav"},                  // a name with a slash
        {"song.vorn", "a.wav"},              // or a dot
        {"--year", "19x9", "s", "a.wav"},    // the year takes digits only
        {"--album", "A/B", "s", "a.wav"},    // the album no slash
        {"s", "a.wav", "r.wav"},             // rates differ
        {"s", "f.wav"},                      // float samples
        {"s", "missing.wav"},                // no such file
        {"s", "z.wav"},                      // a sample rate of 0
        {"s", "o.wav"},                      // or of 2^31 Hz, which no player takes
        {"s", "p.wav"},                      // a named pipe, never waited on
        {"s", "."},                          // a folder
        {"--dir", "missing", "s", "a.wav"},  // no such folder
    };
    // -q silences what it does, never the error.
    for (std::vector<std::string> args : refused) {
        SCOPED_TRACE(args.front() + " " + args.back());
        args.push_back("-q");
        const ToolRun result = create(dir, args);
        EXPECT_NE(result.status, 0);
        EXPECT_EQ(result.err.rfind("vorn create: ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(dir.listing(), "a.wav f.wav o.wav p.wav r.wav z.wav");
    }
    EXPECT_EQ(create(dir, {"s"}).status, 2);  // no WAV at all: usage
    EXPECT_EQ(create(dir, {"--number", "4/12", "s", "a.wav"}).status, 0);
}

}  // namespace

// An information box printed while the percentage shows gets a row of its
// own, and the percentage is drawn again below it.
TEST(VornCreate, boxesKeepClearOfTheStatusLine)
{
    int terminal = -1, side = -1;
    ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(side, STDERR_FILENO);
    {
        tovrin::cli::ProgressUi ui;
        ui.setprogress(42);
        ui.infobox("Alert", "two\nlines");
    }
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(side);
    std::string written;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0) written.append(buffer, static_cast<std::size_t>(got));
    close(terminal);
    const std::vector<std::string> rows = screenlines(written);
    ASSERT_GE(rows.size(), 2u) << written;
    EXPECT_EQ(rows[0], "Alert: two lines");
    EXPECT_EQ(rows[1], " 42%");
}
