// The byte layout of .vorn headers and the sample coding.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "core/terminal.h"
#include "format/header.h"
#include "format/text.h"
#include "format/vorn.h"
#include "support/recorder.h"
#include "support/vornfile.h"

using namespace tovrin;

namespace {

// Joins the pieces by their own lengths, so zero bytes inside them survive. That is why the
// callers use sv literals or give an explicit count: a view made from a plain literal would end at
// its first zero byte.
std::vector<std::uint8_t> bytes(std::initializer_list<std::string_view> pieces)
{
    std::vector<std::uint8_t> out;
    for (auto piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

using namespace std::string_view_literals;

// Pairs a header with the exact bytes it must encode to. The expected bytes are written out by
// hand, not built with the helpers under test, so an error shared by encoder and decoder still
// shows.
struct LayoutCase {
    const char* name;
    VornHeader header;
    std::vector<std::uint8_t> expected;
};

}  // namespace

TEST(VornLayout, HeadersEncodeAndDecodeByteForByte)
{
    // Without metadata the length field is 0x32, that is 50: 45 bytes up to and including "tags",
    // one count byte and four for "leaf". Some cases leave headerlength at 0 and still expect the
    // true length, so the encoder must work it out itself. Literals such as "trck\x02" and "ab"
    // are split because a hex escape swallows any hex digits that follow it.
    const std::vector<LayoutCase> cases = {
        {"4.0 16-bit, 1,000,000 bytes, no metadata",
         {50, 4, 16, 44100, 1000000, {}},
         bytes({"vorn"
                "pcmb"
                "\x00\x00\x00\x32"
                "\x00\x00\x04"
                "\x00\x10"
                "\x00\x00\xAC\x44"sv,
                "\x00\x00\x00\x00\x00\x00\x00\x0F\x42\x40"sv, std::string_view("\0\0\0\0\0\0\0\0\0\0", 10),
                "tags"
                "\x00"
                "leaf"sv})},
        {"two-letter track name and four empty texts",
         {0, 4, 16, 44100, 1000000, {{"trck", "ab"}, {"arti", ""}, {"albm", ""}, {"year", ""}, {"tnum", ""}}},
         bytes({"vorn"
                "pcmb"
                "\x00\x00\x00\x4D"
                "\x00\x00\x04"
                "\x00\x10"
                "\x00\x00\xAC\x44"sv,
                "\x00\x00\x00\x00\x00\x00\x00\x0F\x42\x40"sv, std::string_view("\0\0\0\0\0\0\0\0\0\0", 10),
                "tags"
                "\x05"
                "trck\x02"
                "ab"
                "arti\x00"
                "albm\x00"
                "year\x00"
                "tnum\x00"
                "leaf"sv})},
        {"6.0 24-bit 48 kHz, a large data size",
         {0, 6, 24, 48000, 0x0123456789ABCDEFull, {}},
         bytes({"vorn"
                "pcmb"
                "\x00\x00\x00\x32"
                "\x00\x00\x06"
                "\x00\x18"
                "\x00\x00\xBB\x80"sv,
                "\x00\x00\x01\x23\x45\x67\x89\xAB\xCD\xEF"sv, std::string_view("\0\0\0\0\0\0\0\0\0\0", 10),
                "tags"
                "\x00"
                "leaf"sv})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto encoded = encodeheader(c.header);
        EXPECT_EQ(encoded, c.expected);
        // Three things must agree: the bytes produced, the length computed from the records alone,
        // and the length field stored at offset 8.
        EXPECT_EQ(encoded.size(), vornheaderlength(c.header.tags));
        // And back: the fields sit at their offsets.
        EXPECT_EQ(getbe(encoded.data() + 8, 4), encoded.size());
        EXPECT_EQ(getbe(encoded.data() + 12, 3), c.header.channels);
        EXPECT_EQ(getbe(encoded.data() + 15, 2), c.header.bitdepth);
        EXPECT_EQ(getbe(encoded.data() + 17, 4), c.header.samplerate);
        EXPECT_EQ(getbe10(encoded.data() + 21), c.header.datasize);
        EXPECT_EQ(encoded[45], c.header.tags.size());
    }
    // Each record costs four id bytes and one length byte besides its text: 50 + 5 * 5 + 2 = 77,
    // the 0x4D in the second case.
    EXPECT_EQ(vornheaderlength({{"trck", "ab"}, {"arti", ""}, {"albm", ""}, {"year", ""}, {"tnum", ""}}), 77u);
}

TEST(VornLayout, LongTextsAreCutAt255BytesSoTheLengthByteHolds)
{
    const std::string longtext(300, 'x');
    const auto encoded = encodeheader({0, 2, 16, 44100, 0, {{"trck", longtext}}});
    // 50 fixed bytes, five for the id and length byte, and 255 of the 300 characters. This is an
    // ASSERT because the lines below index into the buffer.
    ASSERT_EQ(encoded.size(), 50u + 5 + 255);
    // Records begin at offset 46, after the count byte at 45, and the length byte follows the
    // four-letter id. Storing 300 in one byte would leave 44, and a reader would then look for the
    // next record in the middle of the text.
    EXPECT_EQ(encoded[46 + 4], 255);
    EXPECT_EQ(std::string(encoded.end() - 4, encoded.end()), "leaf");
}

// decodeheader reads back what encodeheader wrote, says how far a short file
// got and why it stopped, and writes nothing to the screen or the console.
TEST(VornLayout, DecodeHeaderReadsWhatEncodeHeaderWroteAndStopsWhereAFileEnds)
{
    test::RecordingUi ui;
    const VornHeader written{0,     4,       16,
                             44100, 1000000, {{"trck", "ab"}, {"arti", ""}, {"albm", ""}, {"year", ""}, {"tnum", ""}}};
    const std::vector<std::uint8_t> encoded = encodeheader(written);
    // Writes only the first size bytes of the encoded header, so one lambda makes both the whole
    // file and the cut ones; size must not exceed encoded.size(). The stream is a temporary that
    // closes at the end of its statement, so the data is on disk before the path is returned.
    const auto writefile = [&](const std::string& name, std::size_t size) {
        const std::string path = test::testfolder() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(size));
        return path;
    };

    const DecodedHeader whole = decodeheader(writefile("whole.vorn", encoded.size()));
    EXPECT_TRUE(whole.ok());
    EXPECT_TRUE(whole.magic);
    EXPECT_TRUE(whole.hasrecords);
    EXPECT_TRUE(whole.leaf);
    EXPECT_EQ(whole.recorderror, "");
    // The header handed to the encoder had a headerlength of 0, so this value can only have come
    // from the file.
    EXPECT_EQ(whole.header.headerlength, encoded.size());
    EXPECT_EQ(whole.header.channels, 4u);
    EXPECT_EQ(whole.header.bitdepth, 16u);
    EXPECT_EQ(whole.header.samplerate, 44100u);
    EXPECT_EQ(whole.header.datasize, 1000000u);
    EXPECT_EQ(whole.recordcount, 5);
    EXPECT_EQ(whole.header.tags, written.tags);

    struct Cut {
        std::size_t size;
        // The last step that was completed, not the one that failed: a file cut inside the channel
        // count reports headerlength.
        HeaderStep reached;
        const char* error;        // "" when the fixed part was read
        const char* recorderror;  // "" when every record was read
        std::size_t tags;
    };
    // Each size falls inside one field. The channel count fills bytes 12 to 14, so 14 bytes are
    // one short, and the tags marker fills 41 to 44, so 44 bytes miss its last letter. With 60
    // bytes, "trck" (46 to 52) and the empty "arti" (53 to 57) are complete and "albm" has only
    // two bytes, which leaves two tags.
    const Cut cuts[] = {
        {6, HeaderStep::magic, "file ends inside the coding marker", "", 0},
        {14, HeaderStep::headerlength, "file ends inside the channel count", "", 0},
        {25, HeaderStep::samplerate, "file ends inside the data size", "", 0},
        {44, HeaderStep::checked, "file ends inside the tags marker", "", 0},
        {60, HeaderStep::recordcount, "", "file ends inside the metadata records", 2},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.size);
        const DecodedHeader read = decodeheader(writefile("cut.vorn", cut.size));
        EXPECT_EQ(read.reached, cut.reached);
        // A cut in the fixed part fills error and a cut in the records fills recorderror, never
        // both, so a caller can still use the fixed fields when only the metadata is damaged.
        EXPECT_EQ(read.error, cut.error);
        EXPECT_EQ(read.recorderror, cut.recorderror);
        EXPECT_EQ(read.header.tags.size(), cut.tags);
        EXPECT_FALSE(read.leaf);
    }

    const std::string missing = test::testfolder() + "/missing.vorn";
    const DecodedHeader none = decodeheader(missing);
    EXPECT_EQ(none.reached, HeaderStep::none);
    EXPECT_EQ(none.error, "No such file or directory: '" + missing + "'");
    // The recorder has been in place since the start of the test, so this covers the whole, the
    // cut and the missing file together.
    EXPECT_TRUE(ui.lines().empty());
}

TEST(VornLayout, DataSizeBeyond64BitsIsRefused)
{
    // The field is ten bytes wide, so a value fits in 64 bits only while the first two bytes are
    // zero. Here the other eight are all 0xFF, which is the largest value accepted; the next array
    // is that value plus one, 2 to the power 64.
    const std::uint8_t fits[10] = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint8_t toolarge[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(getbe10(fits), UINT64_MAX);
    EXPECT_FALSE(getbe10(toolarge).has_value());
}

TEST(SampleCoding, DecoderAtTheLimitsOfEachDepth)
{
    struct Case {
        std::vector<std::uint8_t> stored;
        std::int32_t value;
        double expected;
    };
    // Samples are stored big-endian and signed. At 16 and 24 bits the divisor is the size of the
    // negative limit, so the lowest sample gives exactly -1.0. At 8 bits it is 128.5, so neither
    // end reaches full scale: 127 gives about 0.988 and -128 about -0.996.
    const std::vector<Case> cases = {
        {{0x7F}, 127, 127 / 128.5},
        {{0x80}, -128, -128 / 128.5},
        {{0xFF}, -1, -1 / 128.5},
        {{0x00}, 0, 0.0},
        {{0x7F, 0xFF}, 32767, 32767 / 32768.0},
        {{0x80, 0x00}, -32768, -1.0},
        {{0x00, 0x01}, 1, 1 / 32768.0},
        {{0x7F, 0xFF, 0xFF}, 8388607, 8388607 / 8388608.0},
        {{0x80, 0x00, 0x00}, -8388608, -1.0},
        {{0xFF, 0xFF, 0xFF}, -1, -1 / 8388608.0},
        {{0x00, 0x80, 0x00}, 32768, 32768 / 8388608.0},
    };
    for (const auto& c : cases) {
        const int width = static_cast<int>(c.stored.size());
        const int depth = width * 8;
        SCOPED_TRACE(depth);
        EXPECT_EQ(getsample(c.stored.data(), width), c.value);
        EXPECT_FLOAT_EQ(decodesample(c.stored.data(), width, fullscale(depth), 1.0), static_cast<float>(c.expected));
        EXPECT_FLOAT_EQ(decodesample(c.stored.data(), width, fullscale(depth), 0.6),
                        static_cast<float>(c.expected * 0.6));
        // Starts far outside the range of a sample, so a call that writes nothing fails the check
        // below. The bulk decoder takes volume and scale as one float factor, hence a tolerance
        // where the single decoder is held to float equality.
        float bulk = 99;
        decodesamples(c.stored.data(), 1, width, static_cast<float>(0.6 / fullscale(depth)), &bulk);
        EXPECT_NEAR(bulk, c.expected * 0.6, 1e-7);
        std::uint8_t back[3] = {};
        putsample(back, c.value, width);
        // Only as many bytes as the sample is wide are compared; the rest of back is unused at 8
        // and 16 bits.
        EXPECT_TRUE(std::equal(c.stored.begin(), c.stored.end(), back));
    }
    // The highest 24-bit sample is 8388607 / 8388608, which a float can hold exactly. It must not
    // be rounded up to 1.0.
    EXPECT_LT(decodesample(std::vector<std::uint8_t>{0x7F, 0xFF, 0xFF}.data(), 3, fullscale(24), 1.0), 1.0f);
    // Depths that are not supported answer zero, which callers have to check before dividing by
    // it.
    EXPECT_EQ(bytespersample(12), 0);
    EXPECT_EQ(fullscale(32), 0.0);
}

// Runs of samples, as the players decode them (four at a time where the
// processor has byte shuffles): every sample as getsample reads it, times the
// gain, for every length (the whole groups and what is left after them), and
// nothing written past the run.
TEST(SampleCoding, RunsDecodeEverySampleAsItsOwnReadDoes)
{
    // Sized for the longest run at the widest sample, three bytes, so the narrower widths read
    // from the same buffer without passing its end.
    std::vector<std::uint8_t> bytes(3 * 1037);
    std::uint32_t seed = 12345;
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The byte is
    // taken from bit 16 upwards because the low bits of such a generator repeat after short
    // cycles.
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (int width : {1, 2, 3}) {
        const float gain = static_cast<float>(0.7 / fullscale(8 * width));
        // The lengths lie on and beside multiples of four, so both full groups and leftovers of
        // one, two and three samples occur; 1037 is 259 groups and one sample.
        for (std::size_t count : {0, 1, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 1037}) {
            SCOPED_TRACE(std::to_string(width * 8) + " bits, " + std::to_string(count) + " samples");
            // Four spare floats behind the run act as a guard. With this gain no sample goes
            // beyond 0.7 either way, so -9 cannot be mistaken for decoded output.
            std::vector<float> out(count + 4, -9.0f);
            decodesamples(bytes.data(), count, width, gain, out.data());
            // Exact equality is intended: a 24-bit integer converts to float without loss, so the
            // grouped and the single path each round just once, in the multiplication.
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(out[i], static_cast<float>(getsample(bytes.data() + i * width, width)) * gain)
                    << "sample " << i;
            for (std::size_t i = count; i < out.size(); ++i) ASSERT_EQ(out[i], -9.0f);
        }
    }
}

TEST(SampleCoding, FileNames)
{
    EXPECT_EQ(vornfilename("song", 4), "song.4.vorn");
    // An empty name is replaced by "blank", so the result never starts with a dot.
    EXPECT_EQ(vornfilename("", 2), "blank.2.vorn");
    EXPECT_EQ(vornfilename("mix", 6), "mix.6.vorn");
}

TEST(TrackLength, RoundsToTheNearestSecondWithHalvesToEven)
{
    struct Case {
        std::uint64_t datasize;
        int bits;
        std::uint64_t channels, rate, minutes, seconds;
    };
    // The length is datasize divided by the bytes per second. The second row is 10000 bytes at
    // 4000 bytes a second, 2.5 s, and the third is 3.5 s. They round to 2 and 4, whereas rounding
    // halves up would give 3 and 4, so only the pair together pins the rule down.
    const std::vector<Case> cases = {
        {1000000, 16, 4, 44100, 0, 3},              // 2.83 s
        {2 * 2 * 1000 * 5 / 2, 16, 2, 1000, 0, 2},  // 2.5 s
        {2 * 2 * 1000 * 7 / 2, 16, 2, 1000, 0, 4},  // 3.5 s
        {2 * 2 * 1000 * 125, 16, 2, 1000, 2, 5},    // 125 s
        {3 * 6 * 48000 * 600ull, 24, 6, 48000, 10, 0},
        {0, 8, 2, 44100, 0, 0},
    };
    for (const auto& c : cases) {
        const auto [m, s] = tracklength(c.datasize, c.bits, c.channels, c.rate);
        EXPECT_EQ(m, c.minutes) << c.datasize;
        EXPECT_EQ(s, c.seconds) << c.datasize;
    }
}

TEST(Text, Utf8AndIds)
{
    EXPECT_TRUE(validutf8("plain ascii"));
    EXPECT_TRUE(validutf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"));
    EXPECT_FALSE(validutf8("\xFF"));
    EXPECT_FALSE(validutf8("\xC3"));          // ends inside a character
    EXPECT_FALSE(validutf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(validutf8("\xED\xA0\x80"));  // a surrogate
    // Characters are counted, not bytes: the last letter takes two of the five bytes.
    EXPECT_EQ(utf8length("caf\xC3\xA9"), 4u);
    EXPECT_EQ(idrepr("trck"), "b'trck'");
    // The control byte comes out as a hex escape, and the quote and the backslash each gain a
    // backslash, so the text cannot appear to end early inside its quotes.
    EXPECT_EQ(idrepr(std::string("a\x01'\\", 4)), "b'a\\x01\\'\\\\'");
}

// What a terminal is sent of text from a file: every control character spelled
// out, everything else as it is.
TEST(Text, ControlsAreSpelledOutForATerminal)
{
    const struct {
        std::string text;
        bool keepnewlines;
        std::string shown;
    } cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5 back\\slash", false,
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5 back\\slash"},
        {"\x1b]0;title\x07\x1b[2J", false, "\\x1b]0;title\\x07\\x1b[2J"},
        {std::string("nul\0cr\rdel\x7f", 11), false, "nul\\x00cr\\x0ddel\\x7f"},
        {"tab\tline\nfeed", false, "tab\tline\\x0afeed"},
        {"tab\tline\nfeed", true, "tab\tline\nfeed"},
        {"\xC2\x9B"
         "31m \xC2\x85 \xC2\xA0",
         false, "\\u009b31m \\u0085 \xC2\xA0"},  // C1 controls; U+00A0 is not one
        {"\x9B"
         "31m \xFF \xC3 \xC0\xAF \xED\xA0\x80",
         false, "\\x9b31m \\xff \\xc3 \\xc0\\xaf \\xed\\xa0\\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(visiblecontrols(c.text, c.keepnewlines), c.shown) << c.text;
}
