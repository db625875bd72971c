#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/cmdline.h"
#include "format/soundfileapi.h"
#include "support/vornfile.h"
#include "support/vorntool.h"
#include "support/wavfile.h"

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
        {{"a.vorn", "-s", "b.vorn"}, true, "a.vorn", false, false, false},
    };
    for (const auto& c : cases) {
        const CommandLine line = parsecommandline(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(line.soundcard, c.soundcard);
        EXPECT_EQ(line.filename, c.filename);
        EXPECT_EQ(line.filenames.empty(), c.filename.empty());
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
        EXPECT_EQ(!line.error.empty(), c.error);
    }
    EXPECT_EQ(parsecommandline({"a.vorn", "-s", "b.vorn", "--", "-c.vorn"}).filenames,
              (std::vector<std::string>{"a.vorn", "b.vorn", "-c.vorn"}));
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
        {{"info", "--", "a.vorn", "b.vorn"}, 1, "a.vorn"},
        {{"play", "--", "-absent.vorn"}, 1, "-absent.vorn"},
        {{"play", "", "plain.2.vorn"}, 2, "an empty file name"},
        {{"play", "plain.2.vorn", "--", "-absent.vorn"}, 1, "-absent.vorn"},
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

// The conventions of vorn beside other command-line tools: one parser for every
// command (--opt=value, options after the files, -q), data on standard output
// and diagnostics on standard error, several files for info, "-" for standard
// input, a file that is not .vorn named as such, exit statuses 0, 1 and 2.
TEST(VornCommandLine, Conventions)
{
    const std::string folder = test::testfolder();
    const std::string plain = test::writevorn("plain.2.vorn", 2, 16, 48000, {1, 2});
    test::writevorn("other.4.vorn", 4, 24, 44100, {1, 2, 3, 4});
    {
        // A WAV file: its bytes 8 to 17 read as a .vorn header would be a data size past 64 bits.
        std::ofstream wav(folder + "/song.wav", std::ios::binary);
        wav << "RIFF" << std::string(4, '\xff') << "WAVEfmt " << std::string(10, '\xff');
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;         // found in standard output ("": empty)
        std::string err;         // found in standard error ("": empty)
        std::string input = "";  // through a pipe on standard input
    };
    const Case cases[] = {
        {{"--version"}, 0, "vorn (tovrin) 1.0\n", ""},
        {{"info", "plain.2.vorn", "--json"}, 0, "\"channels\": 2", ""},
        {{"info", "-q", "plain.2.vorn"}, 0, "Number of channels: 2", ""},
        {{"info", "plain.2.vorn", "other.4.vorn"}, 0, "Samplerate is 44100", ""},
        {{"info", "--json", "plain.2.vorn", "other.4.vorn"}, 0, "[{\"file\": \"plain.2.vorn\"", ""},
        {{"info", "plain.2.vorn", "absent.vorn"}, 1, "Number of channels: 2", "vorn info: "},
        {{"info", "song.wav"}, 1, "", "vorn info: song.wav is not a .vorn file: it does not start with \"vorn\""},
        {{"info", "--json", "song.wav"}, 1, "\"magic_ok\": false", "song.wav is not a .vorn file"},
        {{"info", "-"}, 0, "Samplerate is 48000", "", test::readfile(plain)},
        {{"info", "--json", "-"}, 0, "\"file\": \"-\"", "", test::readfile(plain)},
        {{"info", "--json=yes", "plain.2.vorn"}, 2, "", "--json takes no value"},
        {{"info", "--quiet=yes", "plain.2.vorn"}, 2, "", "--quiet takes no value"},
        {{"info", "-qx", "plain.2.vorn"}, 2, "", "unknown option -x in -qx"},
        {{"play", "plain.2.vorn", "--volume=70"}, 2, "", "--volume takes 100, 80, 60, 40, 20 or 0"},
        {{"play", "plain.2.vorn", "--volume"}, 2, "", "--volume needs a value"},
        {{"play", "--device=no such device here", "plain.2.vorn"}, 2, "", "no device named 'no such device here'"},
        {{"test-speakers", "--output=0"}, 2, "", "--output takes an output number from 1, not '0'"},
        {{"export", "plain.2.vorn", "out.xyz"}, 2, "", "cannot tell the format"},
        {{"export", "-q", "--format=wav", "plain.2.vorn", "-"}, 0, "RIFF", ""},
        {{"export", "-q", "--format", "flac", "-", "-"}, 0, "fLaC", "", test::readfile(plain)},
        {{"export", "plain.2.vorn", "-"}, 2, "", "name the format of standard output with --format"},
        {{"export", "--format=aiff", "plain.2.vorn", "-"}, 2, "", "AIFF cannot go to standard output"},
        {{"create", "-q", "s", "absent.wav"}, 1, "", "vorn create: "},
        {{"devices", "extra"}, 2, "", "unknown argument 'extra'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        test::ToolOptions options;
        options.folder = folder;
        if (!c.input.empty()) options.input = c.input;
        const test::ToolRun run = test::runvorn(c.args, options);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.out.empty()) {
            EXPECT_EQ(run.out, "");
        }
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // An error is one line, and never a size read from a file that is not .vorn.
        if (c.status == 1) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        EXPECT_EQ(run.err.find("64 bits"), std::string::npos) << run.err;
    }
}

// A name that is not what a command expects (a file name from a wildcard, say)
// is repeated in the usage error with its control characters spelled out on a
// terminal, as every other file name is.
TEST(VornCommandLine, UsageErrorsSpellOutControlCharactersOnATerminal)
{
    const std::string name = "-\x1b]0;retitled\x07\x1b[2J.xyz";
    const std::vector<std::string> wrong[] = {
        {"info", name},
        {"export", "a.vorn", name},
        {"create", "-" + name, "a.wav"},
        {"play", name},
        {"play", "--start", name, "a.vorn"},
        {"play", "--device", name, "a.vorn"},
        {"test-speakers", name},
        {name},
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

namespace {

std::string readall(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The samples and the track info of a sound file as libsndfile reads them.
std::pair<std::vector<int>, std::vector<std::string>> decoded(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<int> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_int(file, samples.data(), info.frames);
    std::vector<std::string> texts;
    for (int kind : {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_ALBUM, SF_STR_DATE, SF_STR_TRACKNUMBER}) {
        const char* text = sf_get_string(file, kind);
        texts.emplace_back(text ? text : "(none)");
    }
    sf_close(file);
    return {samples, texts};
}

}  // namespace

// vorn export IN -: the file goes to standard output as it is written, with no
// file made anywhere. WAV, W64 and CAF are the same bytes as the export to a
// file; FLAC decodes to the same samples with the same tags and channel mask.
// A reader that goes away ends it with the system's reason.
TEST(VornCommandLine, ExportToStandardOutput)
{
    const std::string folder = test::testfolder();
    const std::string spool = folder + "/tmp";
    std::filesystem::create_directory(spool);
    const std::vector<VornTag> tags = {
        {"trck", "Low Tide"}, {"arti", "The Band"}, {"albm", "Shore"}, {"year", "1999"}, {"tnum", "3"}};
    std::vector<std::uint8_t> data(1001 * 6 * 3);  // an odd number of frames
    std::uint32_t seed = 12345;
    for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    test::writevornbytes("six.6.vorn", test::vornheader(6, 24, 48000, data.size(), tags), data);
    std::vector<std::uint8_t> bytes8(777 * 2);
    for (std::uint8_t& byte : bytes8) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    test::writevornbytes("eight.2.vorn", test::vornheader(2, 8, 44100, bytes8.size()), bytes8);

    test::ToolOptions options;
    options.folder = folder;
    options.env = {{"TMPDIR", spool}};
    const auto exported = [&](std::vector<std::string> args, const std::string& out) {
        args.insert(args.begin(), {"export", "-q"});
        args.push_back(out);
        return test::runvorn(args, options);
    };
    struct Case {
        std::vector<std::string> args;  // before OUT
        std::string extension;
    };
    const Case cases[] = {
        {{"six.6.vorn"}, "wav"},
        {{"--bits=16", "six.6.vorn"}, "wav"},
        {{"--bits=32f", "six.6.vorn"}, "wav"},
        {{"--no-positions", "six.6.vorn"}, "wav"},
        {{"eight.2.vorn"}, "wav"},
        {{"six.6.vorn"}, "w64"},
        {{"--bits=32f", "eight.2.vorn"}, "w64"},
        {{"six.6.vorn"}, "caf"},
        {{"--bits=16", "eight.2.vorn"}, "caf"},
        {{"--bits=32f", "six.6.vorn"}, "caf"},
        {{"six.6.vorn"}, "flac"},
        {{"--bits=16", "six.6.vorn"}, "flac"},
        {{"eight.2.vorn"}, "flac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.extension);
        const test::ToolRun tofile = exported(c.args, "out." + c.extension);
        ASSERT_EQ(tofile.status, 0) << tofile.err;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--format=" + c.extension);
        const test::ToolRun streamed = exported(args, "-");
        ASSERT_EQ(streamed.status, 0) << streamed.err;
        EXPECT_EQ(streamed.err, "");
        const std::string file = folder + "/out." + c.extension;
        if (c.extension != "flac") {
            EXPECT_TRUE(streamed.out == readall(file))
                << streamed.out.size() << " bytes against " << readall(file).size();
            continue;
        }
        const std::string piped = folder + "/piped.flac";
        std::ofstream(piped, std::ios::binary) << streamed.out;
        EXPECT_EQ(decoded(piped), decoded(file));
        EXPECT_FALSE(decoded(piped).first.empty());
        const bool six = c.args.back() == "six.6.vorn";
        EXPECT_EQ(streamed.out.find("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0633") != std::string::npos, six);
        if (six) {
            EXPECT_NE(streamed.out.find("TITLE=Low Tide"), std::string::npos);
        }
        // The reference decoder takes it too, to the same samples.
        const std::string decode = "flac -s -d -f --force-raw-format --endian=little --sign=signed -o ";
        ASSERT_EQ(std::system((decode + "'" + folder + "/piped.raw' '" + piped + "' 2>/dev/null").c_str()), 0);
        ASSERT_EQ(std::system((decode + "'" + folder + "/file.raw' '" + file + "' 2>/dev/null").c_str()), 0);
        EXPECT_TRUE(readall(folder + "/piped.raw") == readall(folder + "/file.raw"));
    }

    for (const char* format : {"wav", "flac", "caf"}) {
        SCOPED_TRACE(format);
        const auto before = std::distance(std::filesystem::directory_iterator(folder), {});
        options.outclosed = true;
        const test::ToolRun cut = exported({"--format", format, "six.6.vorn"}, "-");
        options.outclosed = false;
        EXPECT_EQ(cut.status, 1);
        EXPECT_EQ(cut.err, "vorn export: could not write standard output: Broken pipe\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), before);
    }
    EXPECT_TRUE(std::filesystem::is_empty(spool));
}
