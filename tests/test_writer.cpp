// The .vorn writer: byte-exact output for every arrangement of inputs, the
// refusals and failures that must leave no file, and a round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/files.h"
#include "core/ui.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "format/recode.h"
#include "format/text.h"
#include "format/vorn.h"
#include "playback/loadedfile.h"
#include "support/recorder.h"
#include "support/wavfile.h"

using namespace tovrin;
using namespace tovrin::test;

namespace {

// Fills the string from its last byte backwards, taking the low eight bits each time, so the
// result is big-endian: be(50, 4) gives 00 00 00 32. A width above eight simply gets leading
// zeros, as the 10-byte size field does, while bits that do not fit the width are dropped.
std::string be(std::uint64_t value, int width)
{
    std::string out(static_cast<std::size_t>(width), '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        out[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
    return out;
}

// The 50-byte header of a file without metadata, spelled out field by field.
std::string plainhead(int channels, int bits, std::uint32_t rate, std::uint64_t datasize)
{
    // The widths add up to the stated length: 8 + 4 + 3 + 2 + 4 + 10 + 10 + 4 + 1 + 4 = 50. The
    // record count therefore sits at offset 45 and the first record, if there is one, at offset
    // 46.
    return "vornpcmb" + be(50, 4) + be(static_cast<std::uint64_t>(channels), 3) +
           be(static_cast<std::uint64_t>(bits), 2) + be(rate, 4) + be(datasize, 10) + std::string(10, '\0') + "tags" +
           std::string(1, '\0') + "leaf";
}

// 16-bit stereo inputs of two frames each; their re-coded frames are 0102 0304, 0506 0708 and so on.
const std::string dataA = hex("0201 0403 0605 0807");
// The leading hex digit tells the inputs apart: 0 in dataA, 1 in dataB, 2 in dataC. A wrong byte
// in an output thus shows at once which file it came from.
const std::string dataB = hex("1211 1413 1615 1817");
const std::string dataC = hex("2221 2423 2625 2827");

// The .vorn frames of WAV inputs, byte by byte: each sample reversed into
// big-endian order, 8-bit ones made signed, a mono sample written twice.
std::string recoded(int bytes, const std::vector<std::string>& inputs, const std::vector<int>& channels,
                    std::size_t frames)
{
    // The nesting is the file's sample order: frame, then input, then output channel, then byte.
    // Each input must hold at least the given number of whole frames, because the index below is
    // not checked; padding of short inputs is tested with literal bytes instead.
    std::string out;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t i = 0; i < inputs.size(); ++i)
            for (int k = 0; k < (channels[i] == 1 ? 2 : channels[i]); ++k)
                for (int b = bytes - 1; b >= 0; --b) {
                    // A mono input has a single sample per frame, so both output channels read
                    // position 0. For 16-bit stereo, frame 1, channel 1, the offset is (1 * 2 + 1)
                    // * 2 + b, so byte 7 is emitted before byte 6 and the little-endian pair comes
                    // out reversed.
                    const std::size_t at = (f * channels[i] + (channels[i] == 1 ? 0 : k)) * bytes + b;
                    // Flipping the top bit equals subtracting 128 modulo 256. Wider WAV samples
                    // are signed already and pass through unchanged.
                    out.push_back(static_cast<char>(inputs[i][at] ^ (bytes == 1 ? 0x80 : 0)));
                }
    return out;
}

// Takes the generator by reference so that successive calls continue one sequence and differ from
// each other. With the fixed seeds used below, each run sees the same bytes and a mismatch can be
// reproduced.
std::string noise(std::mt19937& random, std::size_t size)
{
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
}

// Every arrangement of channel counts the writer accepts.
const std::vector<std::vector<int>> arrangements = {
    {1}, {2}, {4}, {6}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 2, 2}, {1, 1, 1}, {2, 1, 2}, {1, 2, 1},
};

// Builds the trace text for a failing combination, for example "24 bits, channels 2 1" for three
// bytes per sample.
std::string describe(int bytes, const std::vector<int>& channels)
{
    std::string text = std::to_string(8 * bytes) + " bits, channels";
    for (int c : channels) text += " " + std::to_string(c);
    return text;
}

// Inputs are written to one temporary folder and results to another, so a listing of the output
// folder shows exactly what a creation left behind. What the creator reports is read back through
// the recording Ui.
class Writer : public testing::Test {
protected:
    void SetUp() override
    {
        // The creator's inputs live outside the fixture and would carry over from one test to the
        // next. They are reset under their own lock.
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
    }
    std::string input(const std::string& name, const std::string& bytes)
    {
        writefile(in.file(name), bytes);
        return in.file(name);
    }
    // The header of each given file is read here, while the job is built, so the files must exist
    // by then. Changing a file afterwards leaves the job with the old facts, which the failure
    // tests depend on. An empty path leaves that slot's info at its defaults.
    CreateJob job(const std::string& name, const std::string& w1, const std::string& w2 = {},
                  const std::string& w3 = {})
    {
        CreateJob j;
        j.vornname = name;
        j.wav1 = w1;
        j.wav2 = w2;
        j.wav3 = w3;
        if (!w1.empty()) j.info1 = readwavinfo(w1);
        if (!w2.empty()) j.info2 = readwavinfo(w2);
        if (!w3.empty()) j.info3 = readwavinfo(w3);
        j.outdir = out.path().string();
        return j;
    }
    // Expects the finished file name, channel count and extension included, as in "mix.4.vorn".
    std::string made(const std::string& name) { return readfile(out.path() / name); }

    TempDir in, out;
    RecordingUi rec;
};

TEST_F(Writer, everyArrangementOfInputs)
{
    const std::string a = input("a.wav", wav(2, 44100, 16, dataA));
    const std::string b = input("b.wav", wav(2, 44100, 16, dataB));
    const std::string c = input("c.wav", wav(2, 44100, 16, dataC));
    struct Row {
        std::string w1, w2, w3;
        int channels;
        const char* data;
    } rows[] = {
        {a, b, c, 6, "0102 0304 1112 1314 2122 2324  0506 0708 1516 1718 2526 2728"},
        {a, b, "", 4, "0102 0304 1112 1314  0506 0708 1516 1718"},
        {a, "", c, 4, "0102 0304 2122 2324  0506 0708 2526 2728"},
        {"", b, c, 4, "2122 2324 1112 1314  2526 2728 1516 1718"},  // file 3 takes the first pair
        {a, "", "", 2, "0102 0304 0506 0708"},
        {"", b, "", 2, "1112 1314 1516 1718"},
        {"", "", c, 2, "2122 2324 2526 2728"},
    };
    // With two frames of 16-bit samples the data is 4 bytes per output channel: 24, 16 or 8 bytes
    // for 6, 4 or 2 channels. Comparing the whole file also catches stray bytes after the samples.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.channels) + " channels from " + row.w1 + "|" + row.w2 + "|" + row.w3);
        const Created created = createvorn(job("mix", row.w1, row.w2, row.w3));
        ASSERT_TRUE(created.ok) << created.reason;
        const std::string name = "mix." + std::to_string(row.channels) + ".vorn";
        EXPECT_EQ(created.path, (out.path() / name).string());
        const std::string data = hex(row.data);
        EXPECT_EQ(made(name), plainhead(row.channels, 16, 44100, data.size()) + data);
        // Several rows produce the same name, such as the three that give mix.4.vorn. Removing the
        // result makes each row prove that it wrote its own file.
        std::filesystem::remove(out.path() / name);
    }
}

TEST_F(Writer, multichannelInputsAreCopiedChannelForChannel)
{
    // The eight bytes that were two stereo frames are a single frame here: 4 channels of 2 bytes.
    const std::string quad = input("quad.wav", wav(4, 48000, 16, dataA));
    ASSERT_TRUE(createvorn(job("quad", quad)).ok);
    EXPECT_EQ(made("quad.4.vorn"), plainhead(4, 16, 48000, 8) + hex("0102 0304 0506 0708"));

    // Eighteen bytes make one frame of 6 channels at 3 bytes each, every sample with distinct
    // bytes, so both a swapped channel and an unreversed sample would show.
    const std::string hexa = input("hexa.wav", riff(chunk("fmt ", fmtbody(6, 96000, 24, 40)) +
                                                    chunk("data", hex("030201 060504 090807 0c0b0a 0f0e0d 121110"))));
    ASSERT_TRUE(createvorn(job("", hexa)).ok);
    EXPECT_TRUE(rec.hasline("You did not specify a name for your .vorn file."));
    EXPECT_TRUE(rec.hasline("Exporting as blank.6.vorn."));
    EXPECT_EQ(made("blank.6.vorn"), plainhead(6, 24, 96000, 18) + hex("010203 040506 070809 0a0b0c 0d0e0f 101112"));
    EXPECT_TRUE(rec.hasline("File exported as blank.6.vorn with 6 channels"));
}

TEST_F(Writer, eightBitRecodingMonoDoublingAndSilencePadding)
{
    // 8-bit WAV is unsigned around 80; .vorn is signed: 80 -> 00, FF -> 7F, 00 -> 80.
    const std::string mono8 = input("m8.wav", wav(1, 8000, 8, hex("80 ff 00")));
    // Three mono samples become 3 frames of 2 channels, hence a data size of 6 rather than 3.
    ASSERT_TRUE(createvorn(job("m", mono8)).ok);
    EXPECT_EQ(made("m.2.vorn"), plainhead(2, 8, 8000, 6) + hex("00 00  7f 7f  80 80"));

    // A shorter second input is padded with silence, which is 00 in the file.
    const std::string short8 = input("s8.wav", wav(2, 8000, 8, hex("01 02")));
    // The first input sets the length: 3 frames of 4 one-byte channels are 12 bytes. The only
    // frame of the second input, 01 02, becomes 81 82, and its next two frames are 00. Padding
    // with 00 before the sign flip would give 80, the most negative value, instead of silence.
    ASSERT_TRUE(createvorn(job("p", mono8, short8)).ok);
    EXPECT_EQ(made("p.4.vorn"), plainhead(4, 8, 8000, 12) + hex("00 00 81 82  7f 7f 00 00  80 80 00 00"));
    EXPECT_TRUE(rec.hasline("Error. Your two stereo wav files are of different lengths. Trying to parse anyway."));

    // Stereo in slot 1, mono in slot 3: the mono samples fill pair 2 twice over.
    const std::string a = input("a.wav", wav(2, 44100, 16, dataA));
    const std::string mono = input("mono.wav", wav(1, 44100, 16, hex("3231 3433")));
    // Slot 2 is left empty, so the pair in the output follows from which slots are filled, not
    // from the slot number. The size is 2 frames of 4 channels of 2 bytes, 16.
    ASSERT_TRUE(createvorn(job("d", a, "", mono)).ok);
    EXPECT_EQ(made("d.4.vorn"), plainhead(4, 16, 44100, 16) + hex("0102 0304 3132 3132  0506 0708 3334 3334"));
}

// The shuffles and the portable path give the reference bytes for every
// arrangement, width and length, reading and writing nothing outside the blocks.
TEST(Recode, everyArrangementWidthAndLengthMatchesTheReference)
{
    std::mt19937 random(11);
    for (int bytes : {1, 2, 3}) {
        for (const auto& channels : arrangements) {
            // Zero covers a run with nothing to do, and 1 and 3 are very short runs. The odd
            // lengths leave a remainder behind any loop that handles an even number of frames at
            // once, while 64 can divide evenly.
            for (std::size_t frames : {0, 1, 3, 17, 64, 1001, 4099}) {
                SCOPED_TRACE(describe(bytes, channels) + ", " + std::to_string(frames) + " frames");
                std::vector<std::string> inputs;
                std::vector<std::vector<std::uint8_t>> blocks;  // exactly sized, for the address checker
                // Slots beyond the arrangement stay null; the recoder learns from the channel list
                // how many inputs there are.
                const std::uint8_t* in[3] = {};
                for (std::size_t i = 0; i < channels.size(); ++i) {
                    inputs.push_back(noise(random, frames * static_cast<std::size_t>(bytes * channels[i])));
                    blocks.emplace_back(inputs.back().begin(), inputs.back().end());
                }
                for (std::size_t i = 0; i < channels.size(); ++i) in[i] = blocks[i].data();
                const std::string expected = recoded(bytes, inputs, channels, frames);
                for (bool shuffles : {true, false}) {
                    // This switch belongs to the class, not to one recoder, so it is set before
                    // the recoder is built. Both rounds get the same inputs and are held to the
                    // same expected bytes.
                    Recoder::allowshuffles(shuffles);
                    const Recoder recoder(bytes, channels);
                    // Only the switched-off case is asserted. Allowing shuffles does not by itself
                    // promise that a given arrangement uses them.
                    if (!shuffles) {
                        EXPECT_FALSE(recoder.shuffles());
                    }
                    // The output buffer is sized from the expected bytes, so this must hold before
                    // the run; a recoder with a larger frame would otherwise write past the end.
                    ASSERT_EQ(recoder.outframebytes() * frames, expected.size());
                    std::vector<std::uint8_t> out(expected.size());
                    recoder.run(in, frames, out.data());
                    EXPECT_EQ(std::string(out.begin(), out.end()), expected) << (shuffles ? "shuffles" : "portable");
                }
                // Puts the class-wide switch back, since later code in the same process would
                // otherwise build recoders without shuffles.
                Recoder::allowshuffles(true);
            }
        }
    }
}

// Whole files of 8 and 24 bits, mono, mixed and multichannel, long enough for
// the block-wise paths and a tail, come out byte for byte.
TEST_F(Writer, eightAndTwentyFourBitFilesAreByteExact)
{
    std::mt19937 random(5);
    const std::size_t frames = 1001;
    for (int bytes : {1, 3}) {
        for (const auto& channels : arrangements) {
            SCOPED_TRACE(describe(bytes, channels));
            std::vector<std::string> inputs, paths(3);
            // Paths beyond the arrangement stay empty and are treated as unused slots. The file
            // names repeat from one arrangement to the next, so each input is rewritten before the
            // job reads its header.
            for (std::size_t i = 0; i < channels.size(); ++i) {
                inputs.push_back(noise(random, frames * static_cast<std::size_t>(bytes * channels[i])));
                paths[i] = input("in" + std::to_string(i) + ".wav", wav(channels[i], 48000, 8 * bytes, inputs.back()));
            }
            const Created created = createvorn(job("x", paths[0], paths[1], paths[2]));
            ASSERT_TRUE(created.ok) << created.reason;
            const std::string data = recoded(bytes, inputs, channels, frames);
            // Derives the channel count from the reference bytes, with mono already doubled. For
            // channels 1 and 2 at 3 bytes there are 12012 bytes; divided by 1001 frames that is
            // 12, and by 3 bytes it is 4 channels.
            const int outchannels = static_cast<int>(data.size() / frames) / bytes;
            EXPECT_EQ(readfile(created.path), plainhead(outchannels, 8 * bytes, 48000, data.size()) + data);
            std::filesystem::remove(created.path);
        }
    }
}

TEST_F(Writer, lengthsFollowTheFirstInput)
{
    const std::string a = input("a.wav", wav(2, 44100, 16, dataA));
    const std::string shortb = input("b1.wav", wav(2, 44100, 16, hex("1211 1413")));
    const std::string longc = input("c3.wav", wav(2, 44100, 16, dataC + hex("3231 3433")));
    // The second input has one frame against two in the first, so the second frame of its pair is
    // filled with zeros.
    ASSERT_TRUE(createvorn(job("s", a, shortb)).ok);
    EXPECT_EQ(made("s.4.vorn"), plainhead(4, 16, 44100, 16) + hex("0102 0304 1112 1314  0506 0708 0000 0000"));
    // The third frame of the longer input, 3231 3433, must not appear: the output ends with the
    // first input and the size stays 16.
    ASSERT_TRUE(createvorn(job("l", a, longc)).ok);
    EXPECT_EQ(made("l.4.vorn"), plainhead(4, 16, 44100, 16) + hex("0102 0304 2122 2324  0506 0708 2526 2728"));
    // Clearing makes sure the message found below comes from the three-input job. Its wording
    // differs from the two-input message, which says "two stereo wav files".
    rec.clear();
    ASSERT_TRUE(createvorn(job("t", a, shortb, longc)).ok);
    EXPECT_TRUE(rec.hasline("Error. Your stereo wav files are of different lengths. Trying to parse anyway."));

    // A partial last frame is completed with silence.
    const std::string partial = input("part.wav", wav(2, 44100, 16, hex("0201 0403 0605")));
    // Six bytes are one and a half frames. The header must count the completed data, 8 bytes, not
    // the 6 that were read.
    ASSERT_TRUE(createvorn(job("q", partial)).ok);
    EXPECT_EQ(made("q.2.vorn"), plainhead(2, 16, 44100, 8) + hex("0102 0304 0506 0000"));
}

TEST_F(Writer, eachInputIsReadFromItsOwnDataStartToItsOwnDataEnd)
{
    // Placed before the audio in one file and after it in the other. In the second file these
    // bytes directly follow the samples and must not be taken for audio.
    const std::string list = chunk("LIST", "INFOISFT" + le32(14) + "Lavf58.76.100\0");
    const std::string a78 = input("a78.wav", riff(chunk("fmt ", fmtbody(2, 44100, 16)) + list + chunk("data", dataA)));
    const std::string b44 = input("b44.wav", riff(chunk("fmt ", fmtbody(2, 44100, 16)) + chunk("data", dataB) + list));
    // The sum is 12 bytes of RIFF head, 24 for the format chunk, 34 for the padded LIST chunk and
    // 8 for the data chunk's own header. A reader assuming 44 would take part of the LIST chunk
    // for samples.
    ASSERT_EQ(readwavinfo(a78).headsize, 78u);
    ASSERT_TRUE(createvorn(job("h", a78, b44)).ok);
    EXPECT_EQ(made("h.4.vorn"), plainhead(4, 16, 44100, 16) + hex("0102 0304 1112 1314  0506 0708 1516 1718"));

    // The manual override replaces every input's header length.
    CreateJob skip = job("o", a78);
    // Counted from the start of the file: 82 is 4 bytes past the real start at 78, so exactly one
    // stereo frame is skipped and 4 bytes of data remain.
    skip.manualheader = 82;
    ASSERT_TRUE(createvorn(skip).ok);
    EXPECT_EQ(made("o.2.vorn"), plainhead(2, 16, 44100, 4) + hex("0506 0708"));
}

TEST_F(Writer, metadataRecordsAndHeaderLength)
{
    const std::string a = input("a.wav", wav(2, 44100, 16, dataA));
    CreateJob two = job("ab", a);
    // The trailing spaces are cut before the record is written, so its length byte is 02 and not
    // 04.
    two.track = "ab  ";
    ASSERT_TRUE(createvorn(two).ok);
    EXPECT_TRUE(rec.hasline("meta true"));
    // One filled field is enough to bring out all five records; the empty ones carry a length of
    // 00. The order is fixed, with the year before the track number.
    const std::string records =
        "trck" + hex("02") + "ab" + "arti" + hex("00") + "albm" + hex("00") + "year" + hex("00") + "tnum" + hex("00");
    // The length 77 is the plain 50 bytes, plus five records of a 4-byte tag and a length byte
    // (25), plus the 2 bytes of "ab".
    const std::string head77 = "vornpcmb" + be(77, 4) + be(2, 3) + be(16, 2) + be(44100, 4) + be(8, 10) +
                               std::string(10, '\0') + "tags" + hex("05") + records + "leaf";
    EXPECT_EQ(made("ab.2.vorn"), head77 + hex("0102 0304 0506 0708"));

    CreateJob all = job("all", a);
    all.track = "T";
    all.artist = "Ar";
    // The length is stored in one byte, so ff is the longest a value can be.
    all.album = std::string(300, 'x');  // cut at 255 bytes
    all.trnum = "4/12";
    all.year = "1999";
    ASSERT_TRUE(createvorn(all).ok);
    const std::string file = made("all.2.vorn");
    const std::string expected = "trck" + hex("01") + "T" + "arti" + hex("02") + "Ar" + "albm" + hex("ff") +
                                 std::string(255, 'x') + "year" + hex("04") + "1999" + "tnum" + hex("04") + "4/12" +
                                 "leaf";
    // Offset 8 holds the header length, here 341. It must count the 255 bytes kept of the album,
    // not the 300 given, or a reader would look for the samples in the wrong place.
    EXPECT_EQ(file.substr(8, 4), be(50 + 25 + 1 + 2 + 255 + 4 + 4, 4));
    EXPECT_EQ(file.substr(45, 1), hex("05"));
    EXPECT_EQ(file.substr(46, expected.size()), expected);

    rec.clear();
    CreateJob blanks = job("none", a);
    // A field of nothing but spaces counts as empty, so no record is written and the header falls
    // back to 50 bytes.
    blanks.track = "   ";
    ASSERT_TRUE(createvorn(blanks).ok);
    EXPECT_TRUE(rec.hasline("meta false"));
    EXPECT_EQ(made("none.2.vorn").size(), 50u + 8);
}

TEST(VornName, followsTheNamingRule)
{
    // Trailing spaces go first, and an empty remainder becomes "blank". A .vorn ending is dropped
    // so that it does not appear twice, while any other dot, as in "a.b", is part of the name.
    EXPECT_EQ(vornoutputname("song  ", 2), "song.2.vorn");
    EXPECT_EQ(vornoutputname("", 2), "blank.2.vorn");
    EXPECT_EQ(vornoutputname(" ", 6), "blank.6.vorn");
    EXPECT_EQ(vornoutputname("mix.vorn", 4), "mix.4.vorn");
    EXPECT_EQ(vornoutputname("a.b", 2), "a.b.2.vorn");
}

TEST_F(Writer, successIsShownOnlyWhenTheFileIsInPlace)
{
    const std::string b = input("b.wav", wav(2, 48000, 16, dataB));
    CreateJob j = job("mix", "", b);
    j.outdir = out.path().string();
    ASSERT_TRUE(createvorn(j).ok);
    EXPECT_EQ(rec.label(Label::labelcreated1),
              ".vorn file exported as:\n\nmix.2.vorn\n48000, 16bits\nNumber of channels: 2.0");
    // The second label carries the failure text, so it has to be empty after a success.
    EXPECT_EQ(rec.label(Label::labelcreated2), "");
    EXPECT_TRUE(rec.hasline(out.file("mix.2.vorn")));
    ASSERT_FALSE(rec.progress().empty());
    // The last progress value reported must be -1, whatever was reported during the copying.
    EXPECT_EQ(rec.progress().back(), -1);
    // The listing includes names that start with a dot, so this also proves that no temporary file
    // remains.
    EXPECT_EQ(out.listing(), "mix.2.vorn");
}

// Inputs that cannot be combined: refused before anything is created.
TEST_F(Writer, refusalsWriteNothing)
{
    const std::string a = input("a.wav", wav(2, 44100, 16, dataA));
    const std::string rate = input("rate.wav", wav(2, 48000, 16, dataB));
    // Twelve zero bytes are two whole frames of 24-bit stereo, as long as the 16-bit file beside
    // it, so only the bit depth differs.
    const std::string bits = input("bits.wav", wav(2, 44100, 24, std::string(12, '\0')));
    const std::string quad = input("quad.wav", wav(4, 44100, 16, dataA));
    const std::string hexa = input("hexa.wav", wav(6, 44100, 16, std::string(24, '\0')));
    const std::string flt =
        input("float.wav", riff(chunk("fmt ", fmtbody(2, 44100, 32, 18, 3)) + chunk("data", dataA)));
    const std::string twelve = input("twelve.wav", wav(2, 44100, 12, dataA));
    const std::string three = input("three.wav", wav(3, 44100, 16, std::string(12, '\0')));
    const std::string zero = input("zero.wav", wav(2, 0, 16, dataA));
    // Rates no player or export takes: refused for the same reason they give.
    const std::string over = input("over.wav", wav(2, 2147483648u, 16, dataA));
    const std::string top = input("top.wav", wav(2, 4294967295u, 16, dataA));
    // Some rows also fix which reason wins. With 44100 Hz beside 0 Hz the message names the
    // unsupported rate, not the mismatch. Two files at 4294967295 Hz agree with each other and
    // must still be refused.
    struct Row {
        const char* what;
        std::string w1, w2, w3;
        const char* line;
    } rows[] = {
        {"rates", a, rate, "",
         "Cannot combine wav files with different sample rates (44100 and 48000 Hz). Nothing written."},
        {"bits", a, "", bits, "Cannot combine wav files with different bit depths (16 and 24 bits). Nothing written."},
        {"quad first", quad, a, "", "Can only convert 4 channel wav into 4 channel .vorn. Not add any more wavs."},
        {"quad last", a, "", quad, "Can only convert 4 channel wav into 4 channel .vorn. Not add any more wavs."},
        {"hexa", "", hexa, a, "Can only convert 6 channel wav into 6 channel .vorn. Not add any more wavs."},
        {"float", flt, "", "", "Cannot create from float.wav: its samples are not integer PCM. Nothing written."},
        {"twelve", twelve, "", "",
         "Cannot create a .vorn file with a bit depth of 12. Use 8, 16 or 24 bit wav files. Nothing written."},
        {"three", three, "", "", "Cannot create from three.wav: it has 3 channels. Nothing written."},
        {"rate 0", zero, "", "", "Cannot create from zero.wav: unsupported sample rate: 0 Hz. Nothing written."},
        {"rate 0 beside another", a, zero, "",
         "Cannot create from zero.wav: unsupported sample rate: 0 Hz. Nothing written."},
        {"rate 2^31", over, "", "",
         "Cannot create from over.wav: unsupported sample rate: 2147483648 Hz. Nothing written."},
        {"rate 2^32-1", "", "", top,
         "Cannot create from top.wav: unsupported sample rate: 4294967295 Hz. Nothing written."},
        {"two at 2^32-1", top, top, "",
         "Cannot create from top.wav: unsupported sample rate: 4294967295 Hz. Nothing written."},
        {"none", "", "", "", "Error. Please select 1 to 3 .wav files to create your .vorn file."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Labels and lines of the previous row would otherwise satisfy or spoil the checks of this
        // one.
        rec.clear();
        const Created created = createvorn(job("mix", row.w1, row.w2, row.w3));
        EXPECT_FALSE(created.ok);
        EXPECT_TRUE(rec.hasline(row.line));
        EXPECT_FALSE(rec.label(Label::labelcreatormessage).empty());
        // A refusal speaks through the creator's message label. The second created label is kept
        // for failures after the start, so it must not even have been set.
        EXPECT_FALSE(rec.labelset(Label::labelcreated2));
        EXPECT_EQ(out.listing(), "");
    }
    // The highest rate they take is taken.
    EXPECT_TRUE(createvorn(job("mix", input("highest.wav", wav(2, 2147483647u, 16, dataA)))).ok);
    // 2147483647 is one below the smallest refused high rate. The listing shows this creation's
    // file alone, as none of the refusals above left anything.
    EXPECT_EQ(out.listing(), "mix.2.vorn");
}

// Failures once writing has begun: no partial file, an existing file untouched.
TEST_F(Writer, failuresLeaveExistingFilesAlone)
{
    const std::string a = input("a.wav", wav(2, 44100, 16, dataA));
    // Occupies the exact name each job below would produce, so a writer that opened its target
    // directly would destroy these bytes.
    writefile(out.file("mix.2.vorn"), "older file");

    CreateJob longheader = job("mix", a);
    // The input is only 44 + 8 = 52 bytes long, so the audio would start far beyond its end.
    longheader.manualheader = 1000;
    CreateJob gone = job("mix", a);
    std::filesystem::remove(in.file("gone.wav"));
    // The remaining info still describes a.wav, so the job looks valid and fails only when the
    // file itself is needed.
    gone.wav1 = gone.info1.path = in.file("gone.wav");
    CreateJob nofolder = job("mix", a);
    nofolder.outdir = out.file("missing");
    // A named pipe or a folder in place of a WAV: refused at once, never waited on.
    CreateJob fifo = job("mix", a);
    // Opening a pipe for reading normally blocks until something opens it for writing. Nothing
    // does here, so a plain open would hang the test.
    fifo.wav1 = fifo.info1.path = in.file("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.wav1.c_str(), 0600), 0);
    CreateJob folder = job("mix", a);
    folder.wav1 = folder.info1.path = in.path().string();
    // An input that got shorter after it was chosen (rewritten by another program).
    const std::string shrinks = input("shrinks.wav", wav(2, 44100, 16, dataA));
    // The job has to be built before the file is cut: it then expects 8 bytes of audio where only
    // 4 are left.
    CreateJob shrunk = job("mix", shrinks);
    std::filesystem::resize_file(shrinks, 44 + dataA.size() / 2);
    // Written over with more audio, or with another format of the same size:
    // what the slot showed is no longer what the file holds.
    const std::string grows = input("grows.wav", wav(2, 44100, 16, dataA));
    CreateJob grown = job("mix", grows);
    writefile(grows, wav(2, 44100, 16, dataA + dataB));
    const std::string turns = input("turns.wav", wav(2, 44100, 16, dataA));
    CreateJob turned = job("mix", turns);
    // One channel instead of two with the same 52 bytes, so comparing file sizes alone would not
    // notice; the format has to be read again.
    writefile(turns, wav(1, 44100, 16, dataA));
    for (const CreateJob* j : {&longheader, &gone, &nofolder, &fifo, &folder, &shrunk, &grown, &turned}) {
        rec.clear();
        EXPECT_FALSE(createvorn(*j).ok);
        EXPECT_EQ(out.listing(), "mix.2.vorn");
        EXPECT_EQ(made("mix.2.vorn"), "older file");
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix.
        EXPECT_EQ(rec.label(Label::labelcreated2).rfind("Failed: ", 0), 0u) << rec.label(Label::labelcreated2);
        EXPECT_EQ(rec.labeltone(Label::labelcreated2), Tone::warning);
        EXPECT_FALSE(rec.labelset(Label::labelcreated1));
    }

    // A disk that fills up half way, played by a file-size limit.
    const std::string big = input("big.wav", wav(2, 44100, 16, std::string(4 << 20, '\1')));
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // By default this signal ends the process when the limit is exceeded. Ignored, it lets the
    // write call return an error, which is what a full disk does too.
    const auto oldhandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &small);
    rec.clear();
    const Created full = createvorn(job("mix", big));
    // Limit and handler are restored before any check, so nothing that follows runs under them.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldhandler);
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(out.listing(), "mix.2.vorn");
    EXPECT_EQ(made("mix.2.vorn"), "older file");
    EXPECT_EQ(rec.label(Label::labelcreated2).rfind("Failed: could not write mix.2.vorn", 0), 0u)
        << rec.label(Label::labelcreated2);
}

// An input that bears the output's name, itself or through a link, is never
// replaced by the output.
TEST_F(Writer, anInputIsNeverWrittenOver)
{
    const std::string song = wav(2, 44100, 16, dataA);
    writefile(out.file("mix.2.vorn"), song);
    // The link has another name in another folder, so comparing path texts would miss that it
    // leads to the output file.
    std::filesystem::create_symlink(out.file("mix.2.vorn"), in.file("link.wav"));
    for (const std::string& path : {out.file("mix.2.vorn"), in.file("link.wav")}) {
        SCOPED_TRACE(path);
        rec.clear();
        EXPECT_FALSE(createvorn(job("mix", path)).ok);
        EXPECT_EQ(made("mix.2.vorn"), song);
        EXPECT_EQ(out.listing(), "mix.2.vorn");
        // Both rounds expect the output's path in the message, also when the input was given as
        // the link.
        EXPECT_EQ(rec.label(Label::labelcreated2),
                  "Failed: " + out.file("mix.2.vorn") + " is one of the input files; choose another name");
    }
}

// A creation killed half way leaves its temporary file; the next creation of the
// same name removes it, but only when the process that wrote it is gone.
TEST_F(Writer, leftoverTemporariesOfDeadProcessesAreRemoved)
{
    const pid_t child = fork();
    // Leaves at once without running exit handlers or flushing buffers copied from the parent,
    // which would repeat the test program's own output.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Waiting also collects the child. Until then its id would still count as an existing process,
    // and the leftovers would seem to be in use.
    waitpid(child, nullptr, 0);  // a process id that no longer exists
    const std::string dead = std::to_string(child), live = std::to_string(getppid()), self = std::to_string(getpid());
    // Each name misses one condition for removal: a writer still running, this very process,
    // another output name, and a last part that is not a number.
    const std::string kept[] = {".mix.2.vorn." + live + "-0.part", ".mix.2.vorn." + self + "-99.part",
                                ".other.2.vorn." + dead + "-0.part", ".mix.2.vorn." + dead + "-x.part"};
    for (const std::string& name : kept) writefile(out.file(name), "in use");
    writefile(out.file(".mix.2.vorn." + dead + "-0.part"), std::string(1000, 'x'));
    // An empty leftover with another number must go as well, so neither size nor number decides.
    writefile(out.file(".mix.2.vorn." + dead + "-3.part"), "");

    const std::string a = input("a.wav", wav(2, 44100, 16, dataA));
    ASSERT_TRUE(createvorn(job("mix", a)).ok);
    std::string expected;
    std::vector<std::string> names(std::begin(kept), std::end(kept));
    names.push_back("mix.2.vorn");
    // The listing is compared as one string of names in sorted order with single spaces between
    // them, so the expected names are put in the same form.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) expected += (expected.empty() ? "" : " ") + name;
    EXPECT_EQ(out.listing(), expected);
    EXPECT_TRUE(rec.hasline("Removed " + out.file(".mix.2.vorn." + dead + "-0.part") +
                            ", left over from a creation that did not finish"));
}

// A name that fits a folder entry is written even when its partial name,
// some 15 bytes longer, would not; the leftovers of such a name are still
// found, and only its own.
TEST_F(Writer, longNamesThatFitAreWrittenAndTheirLeftoversFound)
{
    const std::string a = input("a.wav", wav(2, 44100, 16, dataA));
    // File names of 236, 248 and 255 bytes ("<name>.2.vorn"); the last one in
    // two-byte characters that the shortened partial name must not cut apart.
    std::string accented;
    for (int i = 0; i < 124; ++i) accented += "\xc3\xa9";
    // The ending ".2.vorn" adds 7 bytes: 229 gives 236, 241 gives 248, and 124 two-byte characters
    // give 248 + 7 = 255.
    const std::string names[] = {std::string(229, 'n'), std::string(241, 'n'), accented};
    EXPECT_TRUE(validutf8(partialname(accented + ".2.vorn")));
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const Created created = createvorn(job(name, a));
        ASSERT_TRUE(created.ok) << created.reason;
        EXPECT_EQ(out.listing(), name + ".2.vorn");
        EXPECT_EQ(made(name + ".2.vorn").substr(50), hex("0102 0304 0506 0708"));
        std::filesystem::remove(created.path);
    }
    // 256 bytes: too long for any folder entry, and said so, not blamed on the folder.
    EXPECT_FALSE(createvorn(job(std::string(249, 'n'), a)).ok);
    EXPECT_EQ(rec.label(Label::labelcreated2),
              "Failed: the file name would be 256 bytes long, more than the 255 a file "
              "name may have; choose a shorter name");
    EXPECT_EQ(out.listing(), "");

    // The leftover of a dead writer of the long name goes; that of another
    // long name with the same start stays.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    // Takes the partial name this process would use and swaps in the dead child's id. The search
    // runs from the end because the id could also occur in the file name. If the id were not
    // found, the replace would throw rather than return a wrong name.
    const auto deadpartial = [&](const std::string& filename) {
        std::string name = partialname(filename);
        const std::string own = "." + std::to_string(getpid()) + "-";
        return name.replace(name.rfind(own), own.size(), "." + std::to_string(child) + "-");
    };
    // Both names begin with the same 241 letters and differ by one more, so a shortened partial
    // name must still keep them apart; the check below makes sure it does.
    const std::string mine = deadpartial(names[1] + ".2.vorn"), other = deadpartial(names[1] + "m.2.vorn");
    ASSERT_NE(mine, other);
    // The child's id may have more digits than this process's, which could push the name past what
    // a folder entry holds.
    ASSERT_LE(mine.size(), 255u);
    writefile(out.file(mine), "partial");
    writefile(out.file(other), "partial");
    ASSERT_TRUE(createvorn(job(names[1], a)).ok);
    EXPECT_TRUE(rec.hasline("Removed " + out.file(mine) + ", left over from a creation that did not finish"));
    // The other leftover comes first because its name starts with a dot, which sorts before
    // letters.
    EXPECT_EQ(out.listing(), other + " " + names[1] + ".2.vorn");
}

// Samples written as WAV come back from the .vorn file as the same values.
TEST_F(Writer, roundTripThroughTheHeaderReader)
{
    std::mt19937 random(7);
    for (int bits : {8, 16, 24}) {
        for (int inputs : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(inputs) + " inputs");
            const int bytes = bits / 8;
            const int frames = 1001;  // odd, so the two-frame loops leave a tail
            std::vector<std::vector<std::int32_t>> values(static_cast<std::size_t>(inputs));
            std::string paths[3];
            for (int i = 0; i < inputs; ++i) {
                std::string data;
                for (int n = 0; n < frames * 2; ++n) {
                    // Covers the full signed range of the width: for 16 bits the remainder 0 to
                    // 65535 less 32768 gives -32768 to 32767.
                    const std::int32_t v = static_cast<std::int32_t>(random() % (1u << bits)) - (1 << (bits - 1));
                    values[static_cast<std::size_t>(i)].push_back(v);
                    // 8-bit WAV stores samples unsigned, so -128 is written as 0 and 127 as 255.
                    // Wider samples keep their two's complement bits, written below with the
                    // lowest byte first.
                    const std::uint32_t stored =
                        bits == 8 ? static_cast<std::uint32_t>(v + 128) : static_cast<std::uint32_t>(v);
                    for (int k = 0; k < bytes; ++k) data.push_back(static_cast<char>((stored >> (8 * k)) & 0xFF));
                }
                paths[i] = input("in" + std::to_string(i) + ".wav", wav(2, 44100, bits, data));
            }
            const std::string name = "rt" + std::to_string(bits);
            ASSERT_TRUE(createvorn(job(name, paths[0], paths[1], paths[2])).ok);
            const std::string path = out.file(name + "." + std::to_string(2 * inputs) + ".vorn");
            // The reader puts its findings into the shared loaded file, which the checks below
            // then read, so this call has to come first.
            ASSERT_TRUE(getvorninfo(path, Doer::header));
            const LoadedFile& info = loadedfile();
            ASSERT_EQ(info.numchan00, static_cast<std::uint32_t>(2 * inputs));
            ASSERT_EQ(info.bitdepth00, static_cast<std::uint32_t>(bits));
            ASSERT_EQ(info.samplerate00, 44100u);
            ASSERT_EQ(info.datasize, static_cast<std::uint64_t>(frames * 2 * inputs * bytes));
            const std::string file = readfile(path);
            // Header and data must account for the whole file, which also keeps the pointer walk
            // below within its bounds.
            ASSERT_EQ(file.size(), info.headsize00 + info.datasize);
            const auto* p = reinterpret_cast<const std::uint8_t*>(file.data()) + info.headsize00;
            // The pointer moves on by one sample per step and is never reset, so the loops must
            // follow the file's order. Channel 3 of frame 5 is compared with input 1, value 2 * 5
            // + 1 = 11, the right channel of that pair.
            for (int f = 0; f < frames; ++f)
                for (int c = 0; c < 2 * inputs; ++c, p += bytes)
                    ASSERT_EQ(getsample(p, bytes),
                              values[static_cast<std::size_t>(c / 2)][static_cast<std::size_t>(2 * f + c % 2)])
                        << "frame " << f << " channel " << c;
        }
    }
}

}  // namespace
