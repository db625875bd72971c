// Export to standard sound files and back, and stems that are not WAV files.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "creator/soundfileinput.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "exporter/export.h"
#include "format/header.h"
#include "format/vorn.h"
#include "support/recorder.h"
#include "support/vorntool.h"
#include "support/wavfile.h"

using namespace tovrin;
using namespace tovrin::test;

namespace {

std::vector<std::uint8_t> noise(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
    return out;
}

// A .vorn file with the given audio bytes and track info; returns its path.
std::string vornfile(const TempDir& dir, const std::string& name, int channels, int bits,
                     const std::vector<std::uint8_t>& audio, std::vector<VornTag> tags = {})
{
    VornHeader header;
    header.channels = static_cast<std::uint32_t>(channels);
    header.bitdepth = static_cast<std::uint16_t>(bits);
    header.samplerate = 48000;
    header.datasize = audio.size();
    header.tags = std::move(tags);
    const std::vector<std::uint8_t> head = encodeheader(header);
    writefile(dir.file(name), std::string(head.begin(), head.end()) + std::string(audio.begin(), audio.end()));
    return dir.file(name);
}

std::string audioof(const std::string& vornpath)
{
    const std::string bytes = readfile(vornpath);
    const std::uint64_t length = getbe(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8, 4);
    return bytes.substr(static_cast<std::size_t>(length));
}

std::vector<VornTag> fivetags()
{
    return {{"trck", "Night Drive"}, {"arti", "Some Band"}, {"albm", "Roads"}, {"year", "2024"}, {"tnum", "7"}};
}

class Interchange : public testing::Test {
protected:
    void SetUp() override { clearslots(); }
    static void clearslots()
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
    }
    // The .vorn file the creator makes from the given inputs, as the Create button would.
    Created create(const std::string& name, const std::vector<std::string>& inputs)
    {
        clearslots();
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (!wavprobe(static_cast<int>(i + 1), inputs[i])) return Created{false, {}, "probe refused " + inputs[i]};
        CreateJob job = createjob(name);
        job.outdir = dir.path().string();
        return createvorn(job);
    }
    Exported exportto(const std::string& in, const std::string& out, ExportFormat format, int bits = 0,
                      bool positions = true)
    {
        return exportvorn(ExportJob{in, out, format, bits, positions});
    }

    TempDir dir;
    RecordingUi rec;
};

// Every layout and depth goes out in every format and comes back byte for byte.
TEST_F(Interchange, exportThenCreateGivesTheSameAudio)
{
    const std::pair<ExportFormat, const char*> formats[] = {{ExportFormat::wav, "wav"},
                                                            {ExportFormat::flac, "flac"},
                                                            {ExportFormat::w64, "w64"},
                                                            {ExportFormat::aiff, "aiff"},
                                                            {ExportFormat::caf, "caf"}};
    for (const int channels : {2, 4, 6}) {
        for (const int bits : {8, 16, 24}) {
            const auto audio =
                noise(static_cast<std::size_t>(301 * channels * bits / 8), static_cast<unsigned>(channels * bits));
            const std::string original = vornfile(dir, "orig.vorn", channels, bits, audio);
            for (const auto& [format, extension] : formats) {
                SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) + " bits, " + extension);
                const std::string exported = dir.file(std::string("out.") + extension);
                const Exported done = exportto(original, exported, format);
                ASSERT_TRUE(done.ok) << done.reason;
                const Created back = create("back", {exported});
                ASSERT_TRUE(back.ok) << back.reason;
                EXPECT_EQ(audioof(back.path), std::string(audio.begin(), audio.end()));
                std::filesystem::remove(back.path);
            }
        }
    }
    // 8-bit audio is unsigned in a WAV: a stored 0 is the byte 0x80 there.
    const std::string silent = vornfile(dir, "zero.vorn", 2, 8, {0x00, 0x7F, 0x80, 0x01});
    ASSERT_TRUE(exportto(silent, dir.file("zero.wav"), ExportFormat::wav, 0, false).ok);
    EXPECT_EQ(readfile(dir.file("zero.wav")).substr(44), hex("80 FF 00 81"));
}

// The samples go out in blocks as the files store them: reversed in a WAV (8
// bits made unsigned), as they are in an AIFF. Odd channel counts give blocks
// of an odd number of samples, and the files span several blocks.
TEST_F(Interchange, samplesKeepTheirOrderAcrossBlocksAndOddChannelCounts)
{
    for (const int channels : {1, 3}) {
        for (const int bits : {8, 16, 24}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) + " bits");
            const std::size_t bytes = static_cast<std::size_t>(bits / 8);
            const auto audio = noise(100003 * static_cast<std::size_t>(channels) * bytes, static_cast<unsigned>(bits));
            const std::string in = vornfile(dir, "odd.vorn", channels, bits, audio);
            std::string reversed(audio.begin(), audio.end());
            for (std::size_t at = 0; at < reversed.size(); at += bytes) {
                std::reverse(reversed.begin() + static_cast<long>(at),
                             reversed.begin() + static_cast<long>(at + bytes));
                if (bytes == 1) reversed[at] = static_cast<char>(reversed[at] ^ 0x80);
            }
            ASSERT_TRUE(exportto(in, dir.file("odd.wav"), ExportFormat::wav, 0, false).ok);
            EXPECT_TRUE(readfile(dir.file("odd.wav")).substr(44, reversed.size()) == reversed);
            ASSERT_TRUE(exportto(in, dir.file("odd.aiff"), ExportFormat::aiff).ok);
            const std::string aiff = readfile(dir.file("odd.aiff"));
            const std::size_t sound = aiff.find("SSND");
            ASSERT_NE(sound, std::string::npos);
            EXPECT_TRUE(aiff.substr(sound + 16, audio.size()) == std::string(audio.begin(), audio.end()));
        }
    }
}

// The positions and the track info, read back by libsndfile and from the bytes.
TEST_F(Interchange, positionsAndTrackInfoReadBack)
{
    const struct {
        int channels;
        unsigned mask;
        std::vector<int> map;
    } layouts[] = {
        {2, 0x3, {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT}},
        {4, 0x33, {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT}},
        {6,
         0x633,
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
          SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.channels);
        const std::string in = vornfile(dir, "in.vorn", layout.channels, 24,
                                        noise(static_cast<std::size_t>(30 * layout.channels), 3), fivetags());
        ASSERT_TRUE(exportto(in, dir.file("x.wav"), ExportFormat::wav).ok);
        const std::string bytes = readfile(dir.file("x.wav"));
        const std::size_t fmt = bytes.find("fmt ");
        ASSERT_NE(fmt, std::string::npos);
        const auto le = [&](std::size_t at, int width) {
            unsigned value = 0;
            for (int i = width - 1; i >= 0; --i)
                value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
            return value;
        };
        EXPECT_EQ(le(fmt + 8, 2), 0xFFFEu);           // WAVE_FORMAT_EXTENSIBLE
        EXPECT_EQ(le(fmt + 8 + 20, 4), layout.mask);  // dwChannelMask

        SF_INFO info{};
        SNDFILE* file = sf_open(dir.file("x.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<int> map(static_cast<std::size_t>(layout.channels));
        EXPECT_TRUE(sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))));
        EXPECT_EQ(map, layout.map);
        const std::pair<int, const char*> strings[] = {{SF_STR_TITLE, "Night Drive"},
                                                       {SF_STR_ARTIST, "Some Band"},
                                                       {SF_STR_ALBUM, "Roads"},
                                                       {SF_STR_DATE, "2024"},
                                                       {SF_STR_TRACKNUMBER, "7"}};
        for (const auto& [kind, text] : strings) EXPECT_STREQ(sf_get_string(file, kind), text);
        sf_close(file);

        // FLAC: the mask as a comment, next to the track info.
        ASSERT_TRUE(exportto(in, dir.file("x.flac"), ExportFormat::flac).ok);
        char comment[64];
        std::snprintf(comment, sizeof comment, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x%04X", layout.mask);
        EXPECT_NE(readfile(dir.file("x.flac")).find(comment), std::string::npos);
        file = sf_open(dir.file("x.flac").c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_STREQ(sf_get_string(file, SF_STR_ARTIST), "Some Band");
        sf_close(file);

        // Without positions: a plain PCM WAV and no mask comment.
        ASSERT_TRUE(exportto(in, dir.file("p.wav"), ExportFormat::wav, 0, false).ok);
        EXPECT_EQ(readfile(dir.file("p.wav")).substr(20, 2), hex("0100"));
        ASSERT_TRUE(exportto(in, dir.file("p.flac"), ExportFormat::flac, 0, false).ok);
        EXPECT_EQ(readfile(dir.file("p.flac")).find("WAVEFORMATEXTENSIBLE"), std::string::npos);
    }
    // Quad in AIFF and CAF carries a layout chunk.
    const std::string quad = vornfile(dir, "q.vorn", 4, 16, noise(64, 4));
    for (const auto& [format, name] :
         {std::pair{ExportFormat::aiff, "q.aiff"}, std::pair{ExportFormat::caf, "q.caf"}}) {
        ASSERT_TRUE(exportto(quad, dir.file(name), format).ok);
        SF_INFO info{};
        SNDFILE* file = sf_open(dir.file(name).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<int> map(4);
        EXPECT_TRUE(sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))));
        EXPECT_EQ(map, layouts[1].map) << name;
        sf_close(file);
    }
}

// Track info a format has no place for is said to be left out, and only then:
// an AIFF keeps the track name and the artist, a W64 nothing.
TEST_F(Interchange, trackInfoLeftOutIsSaidSo)
{
    const std::string five = vornfile(dir, "five.vorn", 2, 16, noise(64, 8), fivetags());
    const std::string two =
        vornfile(dir, "two.vorn", 2, 16, noise(64, 8),
                 {{"trck", "Night Drive"}, {"arti", "Some Band"}, {"albm", ""}, {"year", ""}, {"tnum", ""}});
    const struct {
        const std::string& in;
        ExportFormat format;
        const char* name;
        bool leftout;
    } cases[] = {
        {five, ExportFormat::wav, "x.wav", false}, {five, ExportFormat::flac, "x.flac", false},
        {five, ExportFormat::caf, "x.caf", false}, {five, ExportFormat::aiff, "x.aiff", true},
        {five, ExportFormat::w64, "x.w64", true},  {two, ExportFormat::aiff, "y.aiff", false},
    };
    const std::string line = "Some track info has no place in ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.clear();
        ASSERT_TRUE(exportto(c.in, dir.file(c.name), c.format).ok);
        bool said = false;
        for (const std::string& l : rec.lines()) said = said || l.rfind(line, 0) == 0;
        EXPECT_EQ(said, c.leftout);
    }
}

// An AIFF's rate is an 80-bit float in its COMM chunk; every rate the format
// takes is written exactly, and comes back into a .vorn file made from it.
TEST_F(Interchange, aiffRatesAreExact)
{
    const struct {
        std::uint32_t rate;
        const char* extended;
    } cases[] = {
        {1, "3FFF 8000 0000 0000 0000"},          {7, "4001 E000 0000 0000 0000"},
        {11025, "400C AC44 0000 0000 0000"},      {22050, "400D AC44 0000 0000 0000"},
        {88200, "400F AC44 0000 0000 0000"},      {176400, "4010 AC44 0000 0000 0000"},
        {352800, "4011 AC44 0000 0000 0000"},     {1073741823, "401C FFFF FFFC 0000 0000"},
        {1073741824, "401D 8000 0000 0000 0000"}, {2147483647, "401D FFFF FFFE 0000 0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        VornHeader header;
        header.channels = 2;
        header.bitdepth = 16;
        header.samplerate = c.rate;
        header.datasize = 8;
        const std::vector<std::uint8_t> head = encodeheader(header);
        writefile(dir.file("r.vorn"), std::string(head.begin(), head.end()) + "\1\2\3\4\5\6\7\x08");
        ASSERT_TRUE(exportto(dir.file("r.vorn"), dir.file("r.aiff"), ExportFormat::aiff).ok);
        const std::string aiff = readfile(dir.file("r.aiff"));
        const std::size_t comm = aiff.find("COMM");
        ASSERT_NE(comm, std::string::npos);
        EXPECT_EQ(aiff.substr(comm + 16, 10), hex(c.extended));
        const Created back = create("back", {dir.file("r.aiff")});
        ASSERT_TRUE(back.ok) << back.reason;
        EXPECT_EQ(decodeheader(back.path).header.samplerate, c.rate);
        EXPECT_EQ(audioof(back.path), "\1\2\3\4\5\6\7\x08");
        std::filesystem::remove(back.path);
    }
}

TEST_F(Interchange, otherDepthsAreScaled)
{
    // 16-bit 0x4000 (a half) becomes 0x400000 in 24 bits and 0.5 as a float.
    const std::string in = vornfile(dir, "h.vorn", 2, 16, {0x40, 0x00, 0xC0, 0x00});
    ASSERT_TRUE(exportto(in, dir.file("h24.wav"), ExportFormat::wav, 24, false).ok);
    EXPECT_EQ(readfile(dir.file("h24.wav")).substr(44), hex("000040 0000C0"));
    ASSERT_TRUE(exportto(in, dir.file("hf.wav"), ExportFormat::wav, 32).ok);
    SF_INFO info{};
    SNDFILE* file = sf_open(dir.file("hf.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    float frame[2] = {};
    EXPECT_EQ(sf_readf_float(file, frame, 1), 1);
    EXPECT_FLOAT_EQ(frame[0], 0.5f);
    EXPECT_FLOAT_EQ(frame[1], -0.5f);
    sf_close(file);
}

TEST_F(Interchange, failedExportsLeaveNothingBehind)
{
    const std::string good = vornfile(dir, "good.vorn", 2, 16, noise(40, 5));
    std::string broken = readfile(good);
    broken[16] = 12;  // a bit depth of 12
    writefile(dir.file("broken.vorn"), broken);
    writefile(dir.file("empty.vorn"), readfile(good).substr(0, 50));
    std::string fast = readfile(good);
    fast.replace(17, 4, std::string("\xb2\xd0\x5e\x00", 4));  // 3000000000 Hz, past what an int holds
    writefile(dir.file("fast.vorn"), fast);
    fast = dir.file("fast.vorn");
    std::string odd = readfile(good);
    odd.replace(17, 4, std::string("\x00\x01\x58\x89", 4));  // 88201 Hz, which FLAC's subset has not
    writefile(dir.file("odd.vorn"), odd);
    odd = dir.file("odd.vorn");
    // 4 GiB of audio, more than the 32-bit sizes of WAV and AIFF count (a sparse file).
    writefile(dir.file("long.vorn"), readfile(good).substr(0, 50));
    std::filesystem::resize_file(dir.file("long.vorn"), 50 + 0x100000000ull);
    const std::string longer = dir.file("long.vorn");
    writefile(dir.file("keep.wav"), "previous contents");
    ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
    const std::string before = readfile(good);
    const struct {
        std::string in, out;
        ExportFormat format;
        int bits;
        const char* reason;
    } cases[] = {
        {dir.file("broken.vorn"), dir.file("keep.wav"), ExportFormat::wav, 0, "unsupported bit depth 12"},
        {dir.file("missing.vorn"), dir.file("keep.wav"), ExportFormat::wav, 0, "No such file"},
        {dir.file("empty.vorn"), dir.file("keep.wav"), ExportFormat::wav, 0, "no sample data"},
        {good, dir.file("keep.flac"), ExportFormat::flac, 32, "FLAC cannot hold"},
        {fast, dir.file("keep.wav"), ExportFormat::wav, 0, "WAV cannot hold a sample rate of 3000000000 Hz"},
        {fast, dir.file("fast.caf"), ExportFormat::caf, 0, "CAF cannot hold a sample rate of 3000000000 Hz"},
        {odd, dir.file("keep.flac"), ExportFormat::flac, 0,
         "FLAC cannot hold 2 channels of 16-bit samples at 88201 Hz"},
        {longer, dir.file("keep.wav"), ExportFormat::wav, 0, "WAV cannot hold 4294967296 bytes of audio"},
        {longer, dir.file("long.aiff"), ExportFormat::aiff, 0, "AIFF cannot hold 4294967296 bytes of audio"},
        {longer, dir.file("long.wav"), ExportFormat::wav, 24, "WAV cannot hold 6442450944 bytes of audio"},
        {good, dir.file("nofolder/x.wav"), ExportFormat::wav, 0, "could not create"},
        // OUT is renamed onto: a pipe (or a device) would be replaced, the input lost.
        {good, dir.file("pipe.wav"), ExportFormat::wav, 0, "not a regular file"},
        {good, good, ExportFormat::wav, 0, "is the file being exported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const Exported done = exportto(c.in, c.out, c.format, c.bits);
        EXPECT_FALSE(done.ok);
        EXPECT_NE(done.reason.find(c.reason), std::string::npos) << done.reason;
        EXPECT_EQ(dir.listing(), "broken.vorn empty.vorn fast.vorn good.vorn keep.wav long.vorn odd.vorn pipe.wav");
        EXPECT_EQ(readfile(dir.file("keep.wav")), "previous contents");
        EXPECT_TRUE(std::filesystem::is_fifo(dir.file("pipe.wav")));
        EXPECT_EQ(readfile(good), before);
    }
}

// An export killed half way leaves its partial file (a FLAC export killed
// while its speaker positions are written, FLAC's rewrite of it too); the
// next export to the same name removes them, but not those whose process
// still lives.
TEST_F(Interchange, partialFilesOfDeadExportsAreRemoved)
{
    const std::string in = vornfile(dir, "in.vorn", 2, 16, noise(40, 3));
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);  // a process id that no longer exists
    for (const std::string name : {"out.wav", "out.flac"}) {
        SCOPED_TRACE(name);
        const std::string dead = "." + name + "." + std::to_string(child) + "-0.part";
        const std::string live = "." + name + "." + std::to_string(getppid()) + "-0.part";
        const std::string deadedit = dead + ".metadata_edit", liveedit = live + ".metadata_edit";
        for (const std::string& partial : {dead, live, deadedit, liveedit}) writefile(dir.file(partial), "partial");

        rec.clear();
        ASSERT_TRUE(exportto(in, dir.file(name), name == "out.wav" ? ExportFormat::wav : ExportFormat::flac).ok);
        EXPECT_EQ(dir.listing(), live + " " + liveedit + " in.vorn " + name);
        for (const std::string& partial : {dead, deadedit})
            EXPECT_TRUE(rec.hasline("Removed " + dir.file(partial) + ", left over from an export that did not finish"));
        std::filesystem::remove(dir.file(live));
        std::filesystem::remove(dir.file(liveedit));
        std::filesystem::remove(dir.file(name));
    }
}

// Names of up to 255 bytes are exported although their partial names would be
// longer, FLAC's too, whose speaker positions are written through a file named
// after the partial one.
TEST_F(Interchange, longestNamesAreExported)
{
    const std::string in = vornfile(dir, "in.vorn", 2, 16, noise(40, 3));
    for (const auto& [name, format] : {std::pair{std::string(251, 'e') + ".wav", ExportFormat::wav},
                                       std::pair{std::string(226, 'f') + ".flac", ExportFormat::flac},
                                       std::pair{std::string(250, 'f') + ".flac", ExportFormat::flac}}) {
        SCOPED_TRACE(name.size());
        const Exported done = exportto(in, dir.file(name), format);
        EXPECT_TRUE(done.ok) << done.reason;
        EXPECT_EQ(dir.listing(), name + " in.vorn");
        std::filesystem::remove(dir.file(name));
    }
}

// An interruption stops the writing and takes the partial file with it.
TEST_F(Interchange, interruptedWritesLeaveNothingBehind)
{
    writefile(dir.file("a.wav"), wav(2, 48000, 16, hex("0100 0200 0300 0400")));
    const std::string in = vornfile(dir, "in.vorn", 2, 16, noise(40, 3));
    const std::atomic<bool> raised{true};
    ASSERT_TRUE(wavprobe(1, dir.file("a.wav")));
    CreateJob job = createjob("a");
    job.outdir = dir.path().string();
    job.interrupted = &raised;
    const Created created = createvorn(job);
    EXPECT_FALSE(created.ok);
    EXPECT_EQ(created.reason, "interrupted");
    ExportJob out{in, dir.file("out.wav"), ExportFormat::wav};
    out.interrupted = &raised;
    const Exported exported = exportvorn(out);
    EXPECT_FALSE(exported.ok);
    EXPECT_EQ(exported.reason, "interrupted");
    EXPECT_EQ(dir.listing(), "a.wav in.vorn");

    // The commands, interrupted while they write a large file (sparse: it costs no disk).
    const std::uint32_t databytes = 256u << 20;
    std::string head = wav(2, 48000, 16, "");
    head.replace(4, 4, le32(36 + databytes));
    head.replace(40, 4, le32(databytes));
    writefile(dir.file("big.wav"), head);
    std::filesystem::resize_file(dir.file("big.wav"), head.size() + databytes);
    const std::vector<std::uint8_t> vornhead = [] {
        VornHeader header;
        header.channels = 2;
        header.bitdepth = 16;
        header.samplerate = 48000;
        header.datasize = databytes;
        return encodeheader(header);
    }();
    writefile(dir.file("big.vorn"), std::string(vornhead.begin(), vornhead.end()));
    std::filesystem::resize_file(dir.file("big.vorn"), vornhead.size() + databytes);
    const struct {
        std::vector<std::string> args;
        const char* when;
        int signal;
    } cases[] = {
        {{"create", "big", "big.wav"}, " cdirtime", SIGINT},
        {{"export", "big.vorn", "out.wav"}, "Exporting ", SIGTERM},
        // A hang-up (the terminal closed, an ssh session dropped) as well.
        {{"create", "big", "big.wav"}, " cdirtime", SIGHUP},
        {{"export", "big.vorn", "out.wav"}, "Exporting ", SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + std::to_string(c.signal));
        ToolOptions options;
        options.folder = dir.path().string();
        options.signal = c.signal;
        options.when = c.when;
        const ToolRun run = runvorn(c.args, options);
        EXPECT_EQ(run.status, 128 + c.signal) << run.err;
        const std::string said = "vorn " + c.args.front() + ": interrupted; nothing was written\n";
        EXPECT_TRUE(run.err.ends_with(said)) << run.err;
        EXPECT_EQ(run.err.find(said), run.err.rfind(said)) << run.err;
        EXPECT_EQ(dir.listing(), "a.wav big.vorn big.wav in.vorn");
    }
}

// Writes samples (interleaved, as 32-bit integers with the sample in the top bits)
// to a file of the given libsndfile format.
void soundfile(const std::string& path, int format, int channels, int rate, const std::vector<int>& samples)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_int(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(file);
}

std::vector<int> widesamples(std::size_t count, unsigned seed, int bits)
{
    std::mt19937 random(seed);
    std::vector<int> out(count);
    for (int& v : out) v = static_cast<int>(static_cast<std::uint32_t>(random()) & (0xFFFFFFFFu << (32 - bits)));
    return out;
}

TEST_F(Interchange, stemsInOtherFormatsMakeTheSameFileAsWavs)
{
    const struct {
        const char* name;
        int bits;
        std::vector<std::pair<int, int>> stems;  // libsndfile format, channels
    } rows[] = {
        {"three FLAC stereo", 16, {{SF_FORMAT_FLAC, 2}, {SF_FORMAT_FLAC, 2}, {SF_FORMAT_FLAC, 2}}},
        {"AIFF mono and FLAC", 24, {{SF_FORMAT_AIFF, 1}, {SF_FORMAT_FLAC, 2}}},
        {"FLAC 8-bit and a WAV", 8, {{SF_FORMAT_FLAC, 2}, {SF_FORMAT_WAV, 2}}},
        {"one 6-channel FLAC", 24, {{SF_FORMAT_FLAC, 6}}},
        {"one 4-channel CAF", 16, {{SF_FORMAT_CAF, 4}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int sub = row.bits == 8 ? SF_FORMAT_PCM_S8 : row.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
        std::vector<std::string> others, wavs;
        for (std::size_t i = 0; i < row.stems.size(); ++i) {
            const auto [major, channels] = row.stems[i];
            const auto samples =
                widesamples(static_cast<std::size_t>(333 * channels), static_cast<unsigned>(i + 7), row.bits);
            const std::string n = std::to_string(i);
            others.push_back(dir.file("stem" + n + (major == SF_FORMAT_FLAC ? ".flac" : ".other")));
            wavs.push_back(dir.file("stem" + n + ".wav"));
            soundfile(others.back(), major | (major == SF_FORMAT_WAV && row.bits == 8 ? SF_FORMAT_PCM_U8 : sub),
                      channels, 44100, samples);
            soundfile(wavs.back(), SF_FORMAT_WAV | (row.bits == 8 ? SF_FORMAT_PCM_U8 : sub), channels, 44100, samples);
        }
        const Created fromother = create("other", others);
        ASSERT_TRUE(fromother.ok) << fromother.reason;
        const Created fromwav = create("wav", wavs);
        ASSERT_TRUE(fromwav.ok) << fromwav.reason;
        EXPECT_EQ(readfile(fromother.path), readfile(fromwav.path));
        std::filesystem::remove(fromother.path);
        std::filesystem::remove(fromwav.path);
    }
    // The label of a FLAC slot: its channels, rate and depth, no header length.
    ASSERT_TRUE(wavprobe(2, dir.file("stem0.flac")));
    EXPECT_EQ(rec.label(Label::labelwav22),
              "Selected wav file:\nstem0.flac\nNumber of Chan: 6\n44100, 24bits\nHeader length: n/a\n");
}

// A FLAC stream encoded to a pipe leaves its length unknown, and a damaged or
// unfinished one may claim more than it holds: the file ends with the audio,
// not after a flood of silence (here under a file-size limit, which the flood
// would hit).
TEST_F(Interchange, flacStemsOfUnknownOrOverstatedLengthEndWithTheirAudio)
{
    const auto samples = widesamples(2 * 333, 3, 16);
    soundfile(dir.file("true.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, samples);
    const Created reference = create("reference", {dir.file("true.flac")});
    ASSERT_TRUE(reference.ok) << reference.reason;
    const std::string expected = readfile(reference.path);

    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    const auto oldhandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const std::uint64_t claimed : {std::uint64_t{0}, (std::uint64_t{1} << 36) - 1}) {
        SCOPED_TRACE(claimed == 0 ? "unknown length" : "overstated length");
        // The total of samples: the low 36 bits of the 64 at byte 18 (STREAMINFO).
        std::string flac = readfile(dir.file("true.flac"));
        std::uint64_t packed = getbe(reinterpret_cast<const std::uint8_t*>(flac.data()) + 18, 8);
        packed = (packed & ~((std::uint64_t{1} << 36) - 1)) | claimed;
        for (int i = 0; i < 8; ++i) flac[static_cast<std::size_t>(18 + i)] = static_cast<char>(packed >> (56 - 8 * i));
        writefile(dir.file("stem.flac"), flac);

        rlimit small = before;
        small.rlim_cur = 1 << 20;
        setrlimit(RLIMIT_FSIZE, &small);
        const Created made = create("reference", {dir.file("stem.flac")});
        setrlimit(RLIMIT_FSIZE, &before);
        ASSERT_TRUE(made.ok) << made.reason;
        EXPECT_EQ(readfile(made.path), expected);
    }
    std::signal(SIGXFSZ, oldhandler);
}

// A W64 chunk: its 16-byte id, a 64-bit size that counts those 24 bytes, the
// body, and zeros up to a multiple of 8.
std::string w64chunk(const char* name, const std::string& guidtail, const std::string& body)
{
    std::string out = std::string(name, 4) + guidtail;
    const std::uint64_t size = 24 + body.size();
    for (int i = 0; i < 8; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
    out += body;
    out.resize((out.size() + 7) / 8 * 8, '\0');
    return out;
}

// A W64 file made by other programs: padded after its audio, or with chunks
// after it. Only the data chunk's own bytes are audio: neither the padding
// (zeros, which are full-scale negative in an 8-bit file) nor a chunk after it
// reaches the .vorn file.
TEST_F(Interchange, w64StemsEndWithTheirDataChunk)
{
    const std::string guid = hex("F3AC D311 8CD1 00C0 4F8E DB8A");
    const std::string riffguid = hex("2E91 CF11 A5D6 28DB 04C1 0000");
    const auto w64 = [&](int channels, int bits, const std::string& audio, const std::string& after) {
        const int align = channels * bits / 8;
        const std::string fmt = le16(1) + le16(static_cast<unsigned>(channels)) + le32(44100) +
                                le32(static_cast<std::uint32_t>(44100 * align)) + le16(static_cast<unsigned>(align)) +
                                le16(static_cast<unsigned>(bits));
        const std::string body = "wave" + guid + w64chunk("fmt ", guid, fmt) + w64chunk("data", guid, audio) + after;
        std::string out = "riff" + riffguid;
        const std::uint64_t size = 24 + body.size();
        for (int i = 0; i < 8; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
        return out + body;
    };
    const std::string junk = w64chunk("junk", guid, std::string(40, 'J'));
    const struct {
        const char* name;
        int channels, bits;
        std::string audio, after, vorn;  // the W64's data chunk, what follows it, the .vorn audio
    } cases[] = {
        // 3 frames (6 bytes): 2 bytes of padding, which would be one more frame of -128.
        {"8-bit stereo, padded", 2, 8, hex("80 81 FF 00 7F 80"), "", hex("00 01 7F 80 FF 00")},
        {"8-bit stereo, a chunk after it", 2, 8, hex("80 81 FF 00 7F 80"), junk, hex("00 01 7F 80 FF 00")},
        // 3 mono frames (6 bytes), each on both channels of the pair.
        {"16-bit mono, padded, a chunk after it", 1, 16, hex("0100 FF7F 0080"), junk,
         hex("0001 0001 7FFF 7FFF 8000 8000")},
        {"24-bit stereo, a chunk after it", 2, 24, hex("010203 FFFF7F 000080 040506"), junk,
         hex("030201 7FFFFF 800000 060504")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writefile(dir.file("stem.w64"), w64(c.channels, c.bits, c.audio, c.after));
        const Created made = create("w", {dir.file("stem.w64")});
        ASSERT_TRUE(made.ok) << made.reason;
        EXPECT_EQ(audioof(made.path), c.vorn);
        std::filesystem::remove(made.path);
    }
}

TEST_F(Interchange, unusableStemsAreRefusedWithTheirReason)
{
    soundfile(dir.file("float.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, widesamples(20, 1, 16));
    soundfile(dir.file("int32.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 2, 44100, widesamples(20, 1, 32));
    soundfile(dir.file("float.caf"), SF_FORMAT_CAF | SF_FORMAT_DOUBLE, 2, 44100, widesamples(20, 1, 16));
    // A 32-bit FLAC, which libsndfile does not read: its STREAMINFO block says so.
    std::string flac32 = "fLaC" + hex("80 000022") + hex("1000 1000 000000 000000");
    const std::uint64_t packed =
        (std::uint64_t{44100} << 44) | (std::uint64_t{2 - 1} << 41) | (std::uint64_t{32 - 1} << 36);
    for (int i = 7; i >= 0; --i) flac32 += static_cast<char>((packed >> (8 * i)) & 0xFF);
    flac32 += std::string(16, '\0');  // MD5
    writefile(dir.file("int32.flac"), flac32);
    soundfile(dir.file("r48.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, widesamples(20, 1, 16));
    soundfile(dir.file("r44.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, widesamples(20, 1, 16));
    soundfile(dir.file("d24.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 44100, widesamples(20, 1, 24));
    soundfile(dir.file("six.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6, 44100, widesamples(60, 1, 16));

    const struct {
        std::vector<std::string> inputs;
        const char* reason;
    } cases[] = {
        {{"float.wav"}, "not integer PCM"},
        {{"int32.aiff"}, "its samples are 32-bit"},
        {{"float.caf"}, "its samples are 64-bit float"},
        {{"int32.flac"}, "its samples are 32-bit"},
        {{"r44.flac", "r48.flac"}, "different sample rates"},
        {{"r44.flac", "d24.aiff"}, "different bit depths"},
        {{"six.flac", "r44.flac"}, "Can only convert 6 channel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        rec.clear();
        std::vector<std::string> paths;
        for (const auto& name : c.inputs) paths.push_back(dir.file(name));
        const Created made = create("refused", paths);
        EXPECT_FALSE(made.ok);
        bool said = false;
        for (const std::string& line : rec.lines()) said = said || line.find(c.reason) != std::string::npos;
        EXPECT_TRUE(said) << c.reason;
        EXPECT_FALSE(std::filesystem::exists(dir.file("refused.2.vorn")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("refused.4.vorn")));
    }
}

// vorn export: the format from the extension or --format, usage errors as status 2.
TEST_F(Interchange, exportCommand)
{
    const std::string in = vornfile(dir, "in.vorn", 2, 16, noise(40, 9));
    const auto run = [&](const std::string& args) {
        const std::string command =
            "cd '" + dir.path().string() + "' && " + TOVRIN_VORN_TOOL + " export " + args + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("in.vorn a.flac"), 0);
    EXPECT_EQ(readfile(dir.file("a.flac")).substr(0, 4), "fLaC");
    EXPECT_EQ(run("--format aiff --bits 24 in.vorn b.bin"), 0);
    EXPECT_EQ(readfile(dir.file("b.bin")).substr(0, 4), "FORM");
    EXPECT_EQ(run("in.vorn c.xyz"), 2);  // no format to go by
    EXPECT_EQ(run("--format mp3 in.vorn c.wav"), 2);
    EXPECT_EQ(run("--bits 12 in.vorn c.wav"), 2);
    EXPECT_EQ(run("--format '' in.vorn c.wav"), 2);  // an empty value is refused, not passed over
    EXPECT_EQ(run("--bits '' in.vorn c.wav"), 2);
    EXPECT_EQ(run("in.vorn"), 2);
    EXPECT_EQ(run("missing.vorn c.wav"), 1);
    EXPECT_EQ(dir.listing(), "a.flac b.bin in.vorn");
}

// Started with standard input and output closed (`<&- >&-`), the files opened
// next would take those descriptors' numbers: the output file must not get
// anything meant for standard output. Each file is the same as one made with
// the streams open; the diagnostics go to standard error, so nothing is lost.
TEST_F(Interchange, closedStandardStreamsGetNoneOfTheConsoleLines)
{
    vornfile(dir, "in.vorn", 2, 16, noise(4000, 11), fivetags());
    writefile(dir.file("a.wav"), wav(2, 48000, 16, std::string(400, '\x21')));
    const auto run = [&](const std::string& args, bool closed) {
        const std::string command = "cd '" + dir.path().string() + "' && " + TOVRIN_VORN_TOOL + " " + args +
                                    (closed ? " <&- >&- 2>>err.txt" : " >/dev/null 2>&1");
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Each command and the file it makes, with NAME for the output's name.
    const std::pair<std::string, std::string> cases[] = {
        {"export in.vorn NAME.wav", "NAME.wav"},
        {"export in.vorn NAME.flac", "NAME.flac"},
        {"export in.vorn NAME.aiff", "NAME.aiff"},
        {"create NAME a.wav", "NAME.2.vorn"},
    };
    const auto named = [](std::string text, const std::string& name) {
        return text.replace(text.find("NAME"), 4, name);
    };
    for (const auto& [command, made] : cases) {
        SCOPED_TRACE(command);
        ASSERT_EQ(run(named(command, "open"), false), 0);
        EXPECT_EQ(run(named(command, "closed"), true), 0);
        const std::string expected = readfile(dir.file(named(made, "open")));
        const std::string got = readfile(dir.file(named(made, "closed")));
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the file differs from the one made with the streams open\n"
                                     << readfile(dir.file("err.txt"));
    }
}

}  // namespace
