// Reading a .vorn header into LoadedFile, over good and broken files.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "app/infowindows.h"
#include "playback/loadedfile.h"
#include "support/recorder.h"
#include "support/reset.h"
#include "support/wavfile.h"

using namespace tovrin;
using test::RecordingUi;

namespace {

// Builds one metadata record: the four-letter id, one length byte, then the text. The length is
// cut to a byte without a check, so texts must stay within 255 bytes.
std::string tag(std::string_view id, std::string_view text)
{
    return std::string(id) + static_cast<char>(text.size()) + std::string(text);
}

// A header as the writer makes it, with the given records, header length and record count.
std::string header(std::uint32_t length, int channels, int bits, std::uint32_t rate, std::uint64_t datasize, int count,
                   const std::string& records, std::string_view magic = "vorn", std::string_view leaf = "leaf")
{
    // The length and the count go in exactly as given and are never compared with the records, so
    // a case can state values that contradict its content. Bytes 31 to 40 stay zero.
    std::vector<std::uint8_t> fixed(46, 0);
    std::copy(magic.begin(), magic.end(), fixed.begin());
    std::copy(vorncoding.begin(), vorncoding.end(), fixed.begin() + 4);
    putbe(&fixed[8], length, 4);
    putbe(&fixed[12], static_cast<std::uint64_t>(channels), 3);
    putbe(&fixed[15], static_cast<std::uint64_t>(bits), 2);
    putbe(&fixed[17], rate, 4);
    putbe10(&fixed[21], datasize);
    std::copy(vorntags.begin(), vorntags.end(), fixed.begin() + 41);
    fixed[45] = static_cast<std::uint8_t>(count);
    // With no records and the usual ending this gives 46 + 4 = 50 bytes. Passing an empty leaf
    // makes a file that simply stops after its records.
    return std::string(fixed.begin(), fixed.end()) + records + std::string(leaf);
}

// openvorn and getvorninfo work on the one LoadedFile shared by the whole process, so it is reset
// on both sides of each test. TearDown runs while the members still exist, so the recorder is
// still in place during the second reset.
class HeaderRead : public ::testing::Test {
protected:
    void SetUp() override { test::resetforTests(); }
    void TearDown() override { test::resetforTests(); }

    std::string write(const std::string& name, const std::string& content)
    {
        test::writefile(dir.file(name), content);
        return dir.file(name);
    }

    test::TempDir dir;
    RecordingUi screen;
};

// The texts are 11, 9, 5, 4 and 1 bytes long. With five bytes of id and length for each record
// that makes 55 bytes, so a header holding them is 105 bytes long.
const std::string fivetexts = tag("trck", "Night Drive") + tag("arti", "Some Band") + tag("albm", "Roads") +
                              tag("year", "2024") + tag("tnum", "7");

}  // namespace

TEST_F(HeaderRead, GoodFileWithRecordsFillsEverything)
{
    // Only 16 bytes of sound follow although the header claims 1,000,000. The reader must take the
    // track length from the header, 1000000 / (2 * 4 * 44100) = 2.83 s, shown as 3 s, and not from
    // the size of the file.
    const std::string path =
        write("good.4.vorn",
              header(50 + 5 * 5 + 11 + 9 + 5 + 4 + 1, 4, 16, 44100, 1000000, 5, fivetexts) + std::string(16, '\0'));
    openvorn(path);

    const LoadedFile& f = loadedfile();
    EXPECT_EQ(f.filename0, path);
    EXPECT_EQ(f.numchan00, 4u);
    EXPECT_EQ(f.bitdepth00, 16u);
    EXPECT_EQ(f.samplerate00, 44100u);
    EXPECT_EQ(f.headsize00, 105u);
    EXPECT_EQ(f.metaitems, 5);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(f.metalist.size(), 5u);
    EXPECT_EQ(f.metalist[0], (VornTag{"trck", "Night Drive"}));
    EXPECT_EQ(f.trackname, "Night Drive");
    EXPECT_EQ(f.tracknum, "7");

    const std::vector<std::string> expected = {
        "PRE FILE",        "Opening " + path,     "Headersize is: 105",   "Number of channels: 4",
        "Bitdepth is 16",  "Samplerate is 44100", "Track length: 0 m 3s", "5 metadata items detected",
        "b'leaf' found 12"};
    // The complete console output is compared, so an extra line or a changed order fails here,
    // unlike in the crafted cases, which look only for chosen lines.
    EXPECT_EQ(screen.lines(), expected);
    EXPECT_EQ(screen.label(Label::labelopen1), "Selected file:\n" + path);
    EXPECT_EQ(screen.label(Label::labelaudio2), "");  // the path is longer than 31 characters
    EXPECT_EQ(screen.label(Label::labelaudio6), "Sample rate: 44100");
    EXPECT_EQ(screen.label(Label::labelaudio7), "Bit depth: 16");
    EXPECT_EQ(screen.label(Label::labelaudio8), "Number of channels: 4.0");
    EXPECT_EQ(screen.label(Label::labelaudio82), "Header size: 105 bytes");
    EXPECT_EQ(screen.label(Label::labelaudiolength), "Length: 0m 3s");
    EXPECT_EQ(screen.label(Label::labelmetaitems), "Metadata items: 5\n");
    EXPECT_EQ(screen.label(Label::labelaudio9), "Track name: Night Drive");
    EXPECT_EQ(screen.label(Label::labelaudio10), "Artist name: Some Band");
    EXPECT_EQ(screen.label(Label::labelaudio11), "Album name : Roads");
    EXPECT_EQ(screen.label(Label::labelaudio12), "Track number: 7");
    EXPECT_EQ(screen.label(Label::labelaudio13), "Year : 2024\n");
    EXPECT_EQ(screen.title(), "tovrin - Night Drive by Some Band");
}

// Damage is handled at two levels. A fault in the fixed part reports read1 and makes getvorninfo
// return false; a fault in the records reports read0, yet the file still counts as read. A wrong
// magic or a missing leaf only produces a warning.
TEST_F(HeaderRead, CraftedFiles)
{
    struct Case {
        const char* name;
        std::string content;
        bool read;                         // getvorninfo's answer
        std::vector<std::string> mustsay;  // console lines, in this order, among the others
        // Empty for refused files: the screen is cleared before each case, and a refusal comes
        // before any title is set.
        std::string title;
        // Stays empty when the records break off, even if a good "trck" record came first: the
        // names are taken over only after all records have been read.
        std::string trackname;
        // Records read before the fault are kept. The early ending leaves two, and the invalid
        // UTF-8 in the second record leaves one.
        std::size_t records;
        // The line ends show which path filled the labels: two newlines when there was no metadata
        // to read, one after a complete set of records, none when the records broke off, and an
        // empty label when the file was refused.
        std::string yearlabel;
    };
    const std::string good5 = header(105, 4, 16, 44100, 1000000, 5, fivetexts);
    // Some rows depend on byte positions. A header length of 50 leaves no room for records, so a
    // count of 3 is reported but not followed. The replace at offset 21 sets the top byte of the
    // ten-byte data size and needs its explicit length because the new text contains a zero.
    // Cutting at 19 bytes splits the sample rate, bytes 17 to 20, after the channel count has
    // already been printed. The largest three-byte channel count gives a byte rate far beyond 32
    // bits.
    const std::vector<Case> cases = {
        {"no records",
         header(50, 2, 16, 48000, 192000, 0, ""),
         true,
         {"0 metadata items detected", "Apparently no track metadata", "b'leaf' found 15"},
         "tovrin",
         "",
         0,
         "Year : \n\n"},
        {"wrong magic, read anyway",
         header(50, 2, 8, 8000, 16000, 0, "", "RIFF"),
         true,
         {"Error. No b'vorn'. Possibly wrong file type.", "Attempting anyway.", "Samplerate is 8000",
          "Track length: 0 m 1s"},
         "tovrin",
         "",
         0,
         "Year : \n\n"},
        {"count 3 with header length 50",
         header(50, 2, 16, 44100, 0, 3, ""),
         true,
         {"3 metadata items detected", "Apparently no track metadata", "b'leaf' found 15"},
         "tovrin",
         "",
         0,
         "Year : \n\n"},
        {"records ending early",
         header(200, 2, 16, 44100, 0, 5, tag("trck", "First") + tag("arti", "Second"), "vorn", "") + "albm" + "\x09" +
             "abc",
         true,
         {"something went wrong read0", "file ends inside the metadata records",
          "no b'leaf' found, trying to process anyway"},
         "tovrin",
         "",
         2,
         "Year : "},
        {"invalid UTF-8",
         header(70, 2, 16, 44100, 0, 2, tag("trck", "ok") + tag("arti", "\xFF\xFE")),
         true,
         {"something went wrong read0", "invalid UTF-8 in record b'arti'"},
         "tovrin",
         "",
         1,
         "Year : "},
        {"missing leaf",
         header(105, 4, 16, 44100, 1000000, 5, fivetexts, "vorn", "LEAF"),
         true,
         {"No b'leaf' found, trying to process anyway"},
         "tovrin - Night Drive by Some Band",
         "Night Drive",
         5,
         "Year : 2024\n"},
        {"track only and an unknown id",
         header(70, 2, 16, 44100, 0, 2, tag("trck", "Solo") + tag("zzzz", "?")),
         true,
         {"b'leaf' found 12"},
         "tovrin - Solo",
         "Solo",
         2,
         "Year : \n"},
        {"artist only",
         header(70, 2, 16, 44100, 0, 1, tag("arti", "Someone")),
         true,
         {"b'leaf' found 12"},
         "tovrin - [no title] by Someone",
         "",
         1,
         "Year : \n"},
        {"unsupported bit depth",
         header(50, 2, 32, 44100, 0, 0, ""),
         false,
         {"Bitdepth is 32", "Something went wrong read1", "unsupported bit depth 32"},
         "",
         "",
         0,
         ""},
        {"zero channels",
         header(50, 0, 16, 44100, 0, 0, ""),
         false,
         {"Something went wrong read1", "the channel count is 0"},
         "",
         "",
         0,
         ""},
        {"zero sample rate",
         header(50, 2, 16, 0, 0, 0, ""),
         false,
         {"Something went wrong read1", "the sample rate is 0"},
         "",
         "",
         0,
         ""},
        {"huge channel count",
         header(50, 0xFFFFFF, 24, 192000, 1000, 0, ""),
         true,
         {"Number of channels: 16777215", "Track length: 0 m 0s"},
         "tovrin",
         "",
         0,
         "Year : \n\n"},
        {"data size past 64 bits",
         header(50, 2, 16, 44100, 0, 0, "").replace(21, 2, "\x01\x00", 2),
         false,
         {"Something went wrong read1", "data size does not fit in 64 bits"},
         "",
         "",
         0,
         ""},
        {"truncated inside the fixed part",
         good5.substr(0, 19),
         false,
         {"Number of channels: 4", "Something went wrong read1", "file ends inside the sample rate"},
         "",
         "",
         0,
         ""},
        {"empty file", "", false, {"Something went wrong read1", "file ends inside the coding marker"}, "", "", 0, ""},
        {"255 records that end early",
         header(2000, 2, 16, 44100, 0, 255, tag("note", "one")),
         true,
         {"255 metadata items detected", "something went wrong read0"},
         "tovrin",
         "",
         1,
         "Year : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen.clear();
        // Without this, names and records of the previous case would still be there and could
        // satisfy the checks below.
        loadedfile() = LoadedFile{};
        const std::string path = write("crafted.vorn", c.content);
        EXPECT_EQ(getvorninfo(path, Doer::header), c.read);
        const auto lines = screen.lines();
        // Each search starts where the last one matched, so the lines must appear in the given
        // order but others may stand between them. Once one is missing, at stays at the end and
        // the rest of the list is reported as well.
        auto at = lines.begin();
        for (const auto& line : c.mustsay) {
            at = std::find(at, lines.end(), line);
            EXPECT_NE(at, lines.end()) << "missing or out of order: " << line;
        }
        EXPECT_EQ(screen.title(), c.title);
        EXPECT_EQ(loadedfile().trackname, c.trackname);
        EXPECT_EQ(loadedfile().metalist.size(), c.records);
        EXPECT_EQ(screen.label(Label::labelaudio13), c.yearlabel);
        // The path is stored only for a file that was accepted, so code that finds a name here can
        // rely on the fixed fields having passed their checks.
        EXPECT_EQ(loadedfile().filename0, c.read ? path : "");
    }
}

TEST_F(HeaderRead, FailuresKeepTheLabelsAlreadySet)
{
    openvorn(write("first.vorn", header(70, 2, 16, 44100, 0, 1, tag("trck", "Kept"))));
    ASSERT_EQ(screen.label(Label::labelaudio9), "Track name: Kept");
    // A depth of 20 bits is the only fault in this header. It is noticed after the rate and
    // channel labels have been written but before the track labels, which leaves the screen with
    // values from both files.
    openvorn(write("second.vorn", header(50, 6, 20, 96000, 0, 0, "")));
    EXPECT_EQ(screen.label(Label::labelaudio6), "Sample rate: 96000");  // set before the failure
    EXPECT_EQ(screen.label(Label::labelaudio8), "Number of channels: 6.0");
    EXPECT_EQ(screen.label(Label::labelaudio9), "Track name: Kept");  // not reached
    EXPECT_TRUE(screen.hasline("Something went wrong read1"));
    // A bad header is reported on the console alone and does not open a message box.
    EXPECT_TRUE(screen.boxes().empty());
    // The first file's records are not shown under the second file's name.
    const LoadedFile& loaded = loadedfile();
    const MetaView view = metaview(loaded.filename0, loaded.metaitems, loaded.metalist);
    EXPECT_FALSE(view.shown);
    EXPECT_EQ(view.boxtext, "No metadata items found in this file.");
}

TEST_F(HeaderRead, ChooserResults)
{
    // Thirty letters and ".vorn" make a name of exactly 35 characters, the longest that still gets
    // the line break in labelaudio2. The second file below has one letter more and crosses that
    // limit.
    const std::string name35(35 - 5, 'a');
    const std::string path = write(name35 + ".vorn", header(50, 2, 16, 44100, 0, 0, ""));
    // A path in the second argument comes from the file chooser. Its label shows the bare file
    // name, where a path in the first argument is shown in full, and its folder is remembered in
    // maindir.
    openvorn("", path);
    EXPECT_EQ(screen.label(Label::labelopen1), "Selected file:\n" + name35 + ".vorn");
    EXPECT_EQ(screen.label(Label::labelaudio2), "\n");
    EXPECT_EQ(loadedfile().maindir, dir.path().string());

    const std::string path36 = write(name35 + "b.vorn", header(50, 2, 16, 44100, 0, 0, ""));
    openvorn("", path36);
    EXPECT_EQ(screen.label(Label::labelaudio2), "");

    // Cancelling keeps the labels but forgets the file.
    screen.clear();
    openvorn("", "");
    EXPECT_EQ(screen.lines(), std::vector<std::string>{"No file selected"});
    EXPECT_FALSE(screen.labelset(Label::labelopen1));
    EXPECT_EQ(loadedfile().filename0, "");
    // An empty name is turned away with a request to open a file, so callers may pass filename0 on
    // without testing it first.
    EXPECT_FALSE(getvorninfo(loadedfile().filename0, Doer::header));
    EXPECT_TRUE(screen.hasline("Please open a .vorn file first."));
}

// Files that cannot be read are refused at once; a named pipe would block a plain open for ever.
TEST_F(HeaderRead, MissingAndNonRegularFiles)
{
    const std::string fifo = dir.file("fifo.vorn");
    // Nothing ever writes to this pipe, so a reader that opened it before checking its type would
    // hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = dir.file("nothing.vorn");
    const std::string loop = dir.file("loop.vorn");  // a link to itself
    // A link may be created before its target exists, so it can point at its own path. Following
    // it fails in the system call, which gives a reason different from that of a missing file.
    std::filesystem::create_symlink(loop, loop);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {missing, "No such file or directory: '" + missing + "'"},
        {fifo, "not a regular file: '" + fifo + "'"},
        {dir.path().string(), "not a regular file: '" + dir.path().string() + "'"},
        {loop, "Too many levels of symbolic links: '" + loop + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        screen.clear();
        EXPECT_FALSE(getvorninfo(c.path, Doer::header));
        // The whole output is compared: two lines and nothing else, so no header field may be
        // printed for a file that was never read.
        EXPECT_EQ(screen.lines(), (std::vector<std::string>{"Something went wrong read1", c.reason}));
    }
}
