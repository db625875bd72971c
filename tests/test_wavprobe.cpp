// The WAV probe: where each kind of file keeps its samples, and what the
// "Open .wav file" action shows and stores.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/ui.h"
#include "creator/wavprobe.h"
#include "support/recorder.h"
#include "support/wavfile.h"

using namespace tovrin;
using namespace tovrin::test;

namespace {

const std::string data8 = hex("01 02 03 04 05 06 07 08");  // two 16-bit stereo frames
// In a file this chunk takes 24 bytes, its 8-byte header and a 16-byte body. With the 12-byte file
// header and the 8-byte data header, the first sample is at 44.
const std::string fmt16 = chunk("fmt ", fmtbody(2, 44100, 16));
const std::string list26 = chunk("LIST", "INFOISFT" + le32(14) + "Lavf58.76.100\0");  // 8 + 26 bytes

// headsize is the offset of the first sample and dataend the offset just past the last, both
// counted from the start of the file. The three flags default to the ordinary case, so the rows
// spell them out only when one differs.
struct ProbeCase {
    const char* name;
    std::string bytes;
    int channels;
    std::uint32_t rate;
    int bits;
    std::uint64_t headsize;
    std::uint64_t dataend;  // 0 = end of file
    bool fmtfirst = true;
    bool datafound = true;
    bool pcm = true;
};

// Without this, a failing case would print the raw bytes of its file. GoogleTest finds the
// function by argument lookup, so it has to stay in the same namespace as ProbeCase.
void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class Probe : public testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, findsFormatAndSamples)
{
    const ProbeCase& c = GetParam();
    TempDir dir;
    writefile(dir.file("in.wav"), c.bytes);
    const WavInfo info = readwavinfo(dir.file("in.wav"));
    // If the file did not open, the other fields say nothing, so the case ends here.
    ASSERT_TRUE(info.opened);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.samplerate, c.rate);
    EXPECT_EQ(info.bitdepth, c.bits);
    EXPECT_EQ(info.headsize, c.headsize);
    // A row with 0 stands for the size of the bytes written, so the rows for streamed files need
    // no count of their own.
    EXPECT_EQ(info.dataend, c.dataend ? c.dataend : c.bytes.size());
    EXPECT_EQ(info.fmtfirst, c.fmtfirst);
    EXPECT_EQ(info.datafound, c.datafound);
    EXPECT_EQ(info.pcm, c.pcm);
}

// Ten bytes of the fmt body are left: the format, the channels and the samples per second are
// whole, the bytes per second are cut and the bit depth is gone. Hence the case expects 2
// channels, 44100 and a depth of 0.
const std::string shortheader = riff(fmt16).substr(0, 30);  // ends inside the rate field

// Offsets add up as 12 for the file header, then 8 plus the body for each chunk, then 8 for the
// data header. "fact" gives 12 + 26 + 12 + 8 = 58, and 8 bytes of data end at 66. An odd body adds
// a pad byte, so "abc" counts as 4, except in the unpadded rows. With no data chunk, the head is
// 44 plus whatever the fmt body has beyond 16, so 18 gives 46. In "streamedzero" the end is
// unknown, so the trailing LIST counts as audio.
INSTANTIATE_TEST_SUITE_P(
    Wavs, Probe,
    testing::Values(
        ProbeCase{"canonical", wav(2, 44100, 16, data8), 2, 44100, 16, 44, 52},
        ProbeCase{"fmt18", riff(chunk("fmt ", fmtbody(2, 48000, 16, 18)) + chunk("data", data8)), 2, 48000, 16, 46, 54},
        ProbeCase{"listbeforedata", riff(fmt16 + list26 + chunk("data", data8)), 2, 44100, 16, 78, 86},
        ProbeCase{"listafterdata", riff(fmt16 + chunk("data", data8) + list26), 2, 44100, 16, 44, 52},
        ProbeCase{"fact", riff(chunk("fmt ", fmtbody(1, 8000, 16, 18)) + chunk("fact", le32(4)) + chunk("data", data8)),
                  1, 8000, 16, 58, 66},
        ProbeCase{"junkbeforefmt", riff(chunk("JUNK", std::string(28, '\0')) + fmt16 + chunk("data", data8)), 2, 44100,
                  16, 80, 88, false},
        ProbeCase{"extensible", riff(chunk("fmt ", fmtbody(6, 96000, 24, 40)) + chunk("data", data8)), 6, 96000, 24, 68,
                  76},
        ProbeCase{"extensiblefloat", riff(chunk("fmt ", fmtbody(2, 48000, 32, 40, 1, true)) + chunk("data", data8)), 2,
                  48000, 32, 68, 76, true, true, false},
        ProbeCase{"float", riff(chunk("fmt ", fmtbody(2, 48000, 32, 18, 3)) + chunk("data", data8)), 2, 48000, 32, 46,
                  54, true, true, false},
        ProbeCase{"mono8", wav(1, 22050, 8, hex("80 ff 00")), 1, 22050, 8, 44, 47},
        ProbeCase{"stereo24", wav(2, 48000, 24, std::string(12, '\1')), 2, 48000, 24, 44, 56},
        ProbeCase{"channels5", wav(5, 44100, 16, data8), 5, 44100, 16, 44, 52},
        // A comment "my data set" ahead of the real chunk, and a "d" right before it.
        ProbeCase{"datainlisttext",
                  riff(fmt16 + chunk("LIST", "INFOICMT" + le32(12) + "my data set\0") + chunk("data", data8)), 2, 44100,
                  16, 76, 84},
        ProbeCase{"dbeforedata", riff(fmt16 + chunk("note", "ad") + chunk("data", data8)), 2, 44100, 16, 54, 62},
        ProbeCase{"oddchunkpadded", riff(fmt16 + chunk("note", "abc") + chunk("data", data8)), 2, 44100, 16, 56, 64},
        // Odd-sized chunks without their pad byte: the next chunk starts one byte early.
        ProbeCase{"oddchunkunpadded", riff(fmt16 + "LIST" + le32(7) + "INFOabc" + chunk("data", data8)), 2, 44100, 16,
                  59, 67},
        ProbeCase{"oddfmtunpadded",
                  riff("fmt " + le32(17) + fmtbody(2, 44100, 16) + '\0' + chunk("data", std::string(0x41, '\1'))), 2,
                  44100, 16, 12 + 8 + 17 + 8, 12 + 8 + 17 + 8 + 0x41},
        // Streamed files leave the size at 0 or all ones; a size past the end is not trusted either.
        ProbeCase{"streamedzero", riff(fmt16 + chunk("data", data8, 0) + list26), 2, 44100, 16, 44, 0},
        ProbeCase{"streamedones", riff(fmt16 + chunk("data", data8, 0xFFFFFFFF)), 2, 44100, 16, 44, 0},
        ProbeCase{"sizepastend", riff(fmt16 + chunk("data", data8, 1000)), 2, 44100, 16, 44, 0},
        // BW64 (and RF64) give the size in "ds64": the chunks after the data stay out of it.
        ProbeCase{"bw64",
                  "BW64" + le32(0xFFFFFFFF) + "WAVE" +
                      chunk("ds64", std::string(8, '\0') + le32(8) + le32(0) + std::string(12, '\0')) + fmt16 +
                      chunk("data", data8, 0xFFFFFFFF) + list26,
                  2, 44100, 16, 80, 88, false},
        ProbeCase{"nodata", riff(chunk("fmt ", fmtbody(2, 44100, 16, 18)) + chunk("LIST", "INFO")), 2, 44100, 16, 46, 0,
                  true, false},
        ProbeCase{"endsinheader", shortheader, 2, 0xAC44 & 0xFFFF, 0, 44, 0, true, false}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// Gives each test empty creator inputs, a temporary folder and a recording Ui. The inputs are
// shared by the process, so they are cleared on both sides of a test; an override left at 100
// would otherwise change later labels.
class WavChoose : public testing::Test {
protected:
    void SetUp() override
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
    }
    void TearDown() override { SetUp(); }
    // Returns the full path, so a file can be written inside the call that probes it.
    std::string put(const std::string& name, const std::string& bytes)
    {
        writefile(dir.file(name), bytes);
        return dir.file(name);
    }
    TempDir dir;
    RecordingUi rec;
};

TEST_F(WavChoose, canonicalStereoFillsSlotLabelAndConsole)
{
    {
        // The flag starts out true, so the check below proves that a stereo file clears it. The
        // inner block gives the lock back before wavprobe() updates the same inputs.
        std::scoped_lock hold(creatorlock());
        creatorinputs().file2mono = true;
    }
    const std::string path = put("song.wav", wav(2, 48000, 16, data8));
    ASSERT_TRUE(wavprobe(2, path));
    // The whole record is compared, so an extra line or a changed order fails too. The block align
    // is 2 channels x 16 bits / 8 = 4.
    const std::vector<std::string> expected = {
        "44 sizechunk",  "16 fmtsize",    "Number of channels: 2",   "Sample rate: 48000",
        "4 block align", "Bit depth: 16", "44 byte header detected", "Quadro = False",
        "Hexa = False"};
    EXPECT_EQ(rec.lines(), expected);
    EXPECT_EQ(rec.label(Label::labelwav22),
              "Selected wav file:\nsong.wav\nNumber of Chan: 2\n48000, 16bits\nHeader length: 44\n");
    EXPECT_TRUE(rec.boxes().empty());
    const CreatorInputs in = creatorsnapshot();
    EXPECT_EQ(in.filewav2, path);
    EXPECT_FALSE(in.file2mono);
    // The file went into slot 2, yet these three fields are filled: they are shared by the slots
    // and hold the values of the last probe.
    EXPECT_EQ(in.sampleratewav1, 48000);
    EXPECT_EQ(in.bitdepthwav1, 16);
    EXPECT_EQ(in.headsizewav1, 44);
    EXPECT_EQ(in.wavinfo2.path, path);
    EXPECT_EQ(in.wavinfo2.dataend, 52u);
}

TEST_F(WavChoose, listChunkAndJunkAndMissingDataAreReported)
{
    // The LIST chunk adds 34 bytes ahead of the data, which moves the header length from 44 to 78.
    // That is reported on the console but is no reason for a box.
    ASSERT_TRUE(wavprobe(1, put("list.wav", riff(fmt16 + list26 + chunk("data", data8)))));
    EXPECT_TRUE(rec.hasline("Header length is: 78"));
    EXPECT_TRUE(rec.hasline("78 byte header detected"));
    EXPECT_TRUE(rec.boxes().empty());

    // Lines and boxes pile up in the recorder, so it is emptied before each file to make the
    // counts below apply to that file alone.
    rec.clear();
    ASSERT_TRUE(
        wavprobe(1, put("junk.wav", riff(chunk("JUNK", std::string(28, '\0')) + fmt16 + chunk("data", data8)))));
    // A chunk ahead of fmt brings a warning and an error box, but the import still goes on and
    // returns true.
    EXPECT_TRUE(rec.hasline("Problem with your wave file header. Attempting anyway"));
    ASSERT_EQ(rec.boxes().size(), 1u);
    EXPECT_EQ(rec.boxes()[0],
              std::make_pair(std::string("Error"), std::string("Problem with your wav file. Attempting anyway")));
    EXPECT_EQ(creatorsnapshot().wavinfo1.channels, 2);

    rec.clear();
    ASSERT_TRUE(wavprobe(1, put("nodata.wav", riff(chunk("fmt ", fmtbody(2, 44100, 16, 18))))));
    ASSERT_EQ(rec.boxes().size(), 1u);
    EXPECT_EQ(rec.boxes()[0].first, "Alert");
    EXPECT_EQ(rec.boxes()[0].second,
              "Could not determine the header length of your wav file.\n"
              "Attempting to read as 44 byte header depending on fmt length");
    // The fallback length follows the fmt body: 44 + (18 - 16) = 46, although the box speaks of
    // 44.
    EXPECT_EQ(creatorsnapshot().headsizewav1, 46);
}

TEST_F(WavChoose, refusedFilesLeaveTheSlotAsItWas)
{
    const std::string good = put("good.wav", wav(1, 44100, 16, data8));
    // The slot is filled with a good mono file first, so that a refusal has something to spoil.
    ASSERT_TRUE(wavprobe(1, good));
    const CreatorInputs before = creatorsnapshot();
    const std::string labelbefore = rec.label(Label::labelwav11);
    const std::string fifo = dir.file("fifo.wav");  // would block a plain open for ever
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Five ways to be refused: too many channels, samples that are not integers, no such file, a
    // folder, and a pipe. The slot has to survive each of them in turn.
    for (const std::string& path :
         {put("five.wav", wav(5, 44100, 16, data8)),
          put("float.wav", riff(chunk("fmt ", fmtbody(2, 44100, 32, 18, 3)) + chunk("data", data8))),
          dir.file("missing.wav"), dir.path().string(), fifo}) {
        rec.clear();
        EXPECT_FALSE(wavprobe(1, path)) << path;
        const CreatorInputs after = creatorsnapshot();
        EXPECT_EQ(after.filewav1, good);
        EXPECT_TRUE(after.file1mono);
        EXPECT_EQ(after.wavinfo1.path, good);
        EXPECT_EQ(after.sampleratewav1, before.sampleratewav1);
        // The record was cleared just before the probe, so this shows that the slot's label was
        // not written at all, not merely written with the same text.
        EXPECT_FALSE(rec.labelset(Label::labelwav11));
        // ... and the tab says why, not only the console.
        EXPECT_EQ(rec.label(Label::labelcreatormessage).rfind("Not imported: ", 0), 0u) << path;
        EXPECT_EQ(rec.labeltone(Label::labelcreatormessage), Tone::warning) << path;
    }
    for (const std::string& path : {fifo, dir.path().string()}) {
        rec.clear();
        wavprobe(1, path);
        EXPECT_TRUE(rec.hasline("Could not open " + path + ": not a regular file")) << path;
    }
    rec.clear();
    // The file is still in the folder from the loop above, so its name is enough.
    wavprobe(1, dir.file("five.wav"));
    EXPECT_TRUE(rec.hasline("Cannot import wav with more than 4 channels."));
    EXPECT_EQ(rec.label(Label::labelcreatormessage),
              "Not imported: five.wav has 5 channels.\nUse files of 1, 2, 4 or 6 channels.");
    rec.clear();
    wavprobe(1, dir.file("float.wav"));
    EXPECT_NE(rec.label(Label::labelcreatormessage).find("not integer PCM"), std::string::npos);
    EXPECT_EQ(rec.labeltone(Label::labelcreatormessage), Tone::warning);
}

// A file chosen for a slot, then another before the first one's probe ended:
// the second stays, whichever probe ends last.
TEST_F(WavChoose, aLaterChoiceForASlotWinsOverASlowerProbe)
{
    const std::string first = put("first.wav", wav(2, 44100, 16, data8));
    const std::string second = put("second.wav", wav(1, 48000, 16, data8));
    // Tickets are drawn when a file is chosen, not when its probe ends. The second ticket for slot
    // 1 makes the first one out of date.
    const unsigned earlier = probeticket(1);
    const unsigned later = probeticket(1);
    EXPECT_TRUE(wavprobe(2, first, probeticket(2)));  // another slot's tickets are its own
    // The later choice finishes first; the earlier probe then comes in with its old ticket and has
    // to leave the slot, the shared rate and the label alone.
    ASSERT_TRUE(wavprobe(1, second, later));
    rec.clear();
    EXPECT_FALSE(wavprobe(1, first, earlier));
    const CreatorInputs in = creatorsnapshot();
    EXPECT_EQ(in.filewav1, second);
    EXPECT_TRUE(in.file1mono);
    EXPECT_EQ(in.sampleratewav1, 48000);
    EXPECT_FALSE(rec.labelset(Label::labelwav11));
}

TEST_F(WavChoose, sharedFlagsDescribeTheLastProbe)
{
    ASSERT_TRUE(wavprobe(1, put("quad.wav", wav(4, 44100, 16, data8))));
    EXPECT_TRUE(creatorsnapshot().quadro);
    EXPECT_TRUE(rec.hasline("Quadro = True"));
    // Six bytes are one stereo frame of 24 bits.
    ASSERT_TRUE(wavprobe(2, put("stereo.wav", wav(2, 48000, 24, std::string(6, '\0')))));
    const CreatorInputs in = creatorsnapshot();
    // The flags are set anew by each probe, so the stereo file in slot 2 takes back what the quad
    // file in slot 1 had set.
    EXPECT_FALSE(in.quadro);
    EXPECT_FALSE(in.hexa);
    EXPECT_EQ(in.sampleratewav1, 48000);
    EXPECT_EQ(in.wavinfo1.channels, 4);  // each slot keeps its own
    EXPECT_EQ(in.wavinfo1.samplerate, 44100u);
}

TEST_F(WavChoose, manualOverrideIsShownButDetectionKept)
{
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs().manualheader = 100;
    }
    ASSERT_TRUE(wavprobe(3, put("a.wav", wav(2, 44100, 16, data8))));
    EXPECT_TRUE(rec.hasline("However, using custom header length of: 100"));
    // The label shows the length that will be used, 100, while headsizewav1 keeps the 44 that was
    // found. Clearing the override later therefore loses nothing.
    EXPECT_NE(rec.label(Label::labelwav32).find("Header length: 100\n"), std::string::npos);
    EXPECT_EQ(creatorsnapshot().headsizewav1, 44);
}

// 4 GiB of audio and more: the data chunk's size keeps only its low 32 bits.
TEST(WavProbe, sizesOfAudioBeyond4GiBWrapAround)
{
    TempDir dir;
    const std::string path = dir.file("long.wav");
    // Eight bytes more than 4 GiB, so the low 32 bits of the size are 8, just what the data chunk
    // written below declares.
    const std::uint64_t audio = (std::uint64_t{1} << 32) + 8;
    writefile(path, riff(fmt16 + chunk("data", data8, 8)));
    std::filesystem::resize_file(path, 44 + audio);  // sparse: nothing is written
    WavInfo info = readwavinfo(path);
    EXPECT_EQ(info.headsize, 44u);
    // The declared 8 alone would end the audio at 52. The length of the file shows that a whole 4
    // GiB has to be added.
    EXPECT_EQ(info.dataend, 44 + audio);

    // Chunks after the data stay out of it.
    std::filesystem::resize_file(path, 44 + audio + 16);
    // The file now runs 16 bytes past the audio. The end must stay at 44 + 4 GiB + 8, which still
    // agrees with the declared low bits, and not move to the end of the file.
    info = readwavinfo(path);
    EXPECT_EQ(info.dataend, 44 + audio);
}

TEST(WavSpan, overrideReplacesTheHeaderAndKeepsAPlausibleEnd)
{
    // Samples from 44 to 144 in a file of 200 bytes, so the end of the chunk and the end of the
    // file can be told apart.
    WavInfo info;
    info.headsize = 44;
    info.dataend = 144;
    info.filesize = 200;
    EXPECT_EQ(wavspan(info, 0).begin, 44u);
    EXPECT_EQ(wavspan(info, 0).end, 144u);
    // An override moves only the beginning; 46 still lies before 144, so the end that was found is
    // kept.
    EXPECT_EQ(wavspan(info, 46).begin, 46u);
    EXPECT_EQ(wavspan(info, 46).end, 144u);
    EXPECT_EQ(wavspan(info, 150).end, 200u);  // past the chunk: the end of the file
}

}  // namespace
