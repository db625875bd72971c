// What the information windows show, the links they open, and what a drop of
// files does, without widgets.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>

#include "app/drops.h"
#include "app/infowindows.h"
#include "playback/loadedfile.h"
#include "support/recorder.h"
#include "support/vornfile.h"

using namespace tovrin;

namespace {

// A header whose record count says promised while records holds what follows;
// the file ends right after the records when cut is set.
std::string writeheader(const std::string& name, std::vector<VornTag> records, int promised, bool cut)
{
    // Encoded from the real records first, so everything but the count matches what follows; the
    // count is then patched on its own.
    std::vector<std::uint8_t> bytes = encodeheader(test::vornheader(2, 16, 48000, 0, records));
    // Only one byte of the count is replaced, so promised has to lie in 0 to 255. When it equals
    // the number of records, as in the full set with 5, the patch changes nothing.
    bytes[45] = static_cast<std::uint8_t>(promised);
    if (cut) bytes.resize(bytes.size() - 4);  // no "leaf", no samples
    const std::string path = test::testfolder() + "/" + name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the path is handed back for reading.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace

// Each header goes through getvorninfo into the shared loadedfile(), and metaview then turns the
// name, count and records held there into lines or a refusal.
TEST(MetadataViewer, LinesOfTheRecordsRead)
{
    test::RecordingUi recorder;
    const std::vector<VornTag> five = {
        {"trck", "Low Tide"}, {"arti", "Harbour"}, {"albm", "Piers"}, {"year", "2025"}, {"tnum", "3"}};
    struct Case {
        const char* name;
        std::string path;  // "" = no file selected
        // Two entries per record: the id in b'...' form with unprintable bytes escaped, so byte 1
        // becomes \x01, then a tab and the value with its markup untouched.
        std::vector<std::string> lines;
        const char* refusal;  // console line when refused
    };
    // The files are all written while this array is built, before the first case runs, so each
    // needs a name of its own.
    const Case cases[] = {
        {"no file", "", {}, "no file open. no metadata to display"},
        {"no records", writeheader("none.2.vorn", {}, 0, false), {}, "no metadata items found."},
        {"full set",
         writeheader("full.2.vorn", five, 5, false),
         {"b'trck'", "\tLow Tide", "b'arti'", "\tHarbour", "b'albm'", "\tPiers", "b'year'", "\t2025", "b'tnum'", "\t3"},
         nullptr},
        {"five promised, two there",
         writeheader("short.2.vorn", {five[0], five[1]}, 5, true),
         {"b'trck'", "\tLow Tide", "b'arti'", "\tHarbour"},
         nullptr},
        {"markup and odd ids",
         writeheader("markup.2.vorn", {{"note", "<b>loud</b> &amp; <img src=x>"}, {"x\x01yz", "é"}}, 2, false),
         {"b'note'", "\t<b>loud</b> &amp; <img src=x>", "b'x\\x01yz'", "\té"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // loadedfile() is shared state that outlives a case. Without the reset, the case without a
        // file, which loads nothing, would show whatever was read last.
        loadedfile() = LoadedFile{};
        if (!c.path.empty()) {
            // Reading has to succeed for the cut file too: five records promised and two present
            // still give the lines of those two.
            ASSERT_TRUE(getvorninfo(c.path, Doer::header));
        }
        const LoadedFile& loaded = loadedfile();
        const MetaView view = metaview(loaded.filename0, loaded.metaitems, loaded.metalist);
        EXPECT_EQ(view.shown, c.refusal == nullptr);
        EXPECT_EQ(view.lines, c.lines);
        if (c.refusal) {
            EXPECT_EQ(view.consoleline, c.refusal);
        }
    }
    // Count and records are empty in both calls, so the file name alone decides between the two
    // messages. The box text is worded differently from the console line checked above.
    EXPECT_EQ(metaview("", 0, {}).boxtext, "No .vorn file opened. No metadata to display.");
    EXPECT_EQ(metaview("x.vorn", 0, {}).boxtext, "No metadata items found in this file.");
    // More records at hand than the count allows: only the count is shown.
    EXPECT_EQ(metaview("x.vorn", 1, five).lines, (std::vector<std::string>{"b'trck'", "\tLow Tide"}));
}

// The numbers are called out of order, so the expected list ties each one to its address: 3 opens
// quad, 1 music and 2 source.
TEST(AboutLinks, OpenTheirAddressThroughTheUi)
{
    test::RecordingUi recorder;
    musictime(3);
    musictime(1);
    musictime(2);
    musictime(4);
    musictime(0);
    // Comparing the whole list also shows that 4 and 0, just outside the range, opened nothing.
    EXPECT_EQ(recorder.links(), (std::vector<std::string>{"https://tovrin.example/quad", "https://tovrin.example/music",
                                                          "https://tovrin.example/source"}));
    EXPECT_TRUE(recorder.hasline("No link number 4"));
    EXPECT_TRUE(recorder.hasline("No link number 0"));
}

TEST(Drops, PlanForEachKindOfDrop)
{
    using Kind = DropPlan::Kind;
    using Inputs = std::vector<std::pair<int, std::string>>;
    // Index 0 is slot 1, while the inputs below count slots from 1. With first, slot 1 is taken
    // and a single WAV goes to slot 2.
    const std::array<bool, 3> none{}, first{true, false, false}, all{true, true, true}, twoandthree{false, true, true};
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        bool oncreator;
        std::array<bool, 3> filled;
        Kind kind;
        Inputs inputs;
    };
    // Stems take the free slots from the lowest up if there are enough of them; otherwise they
    // start again at slot 1 and replace what is there. With only slot 1 free, two WAVs go to 1 and
    // 2. A .vorn opens on either tab, but stems need the Creator tab.
    const Case cases[] = {
        {"a .vorn on the Player tab", {"/m/a.4.vorn"}, false, none, Kind::openvorn, {}},
        {"a .VORN on the Creator tab", {"/m/A.VORN"}, true, all, Kind::openvorn, {}},
        {"two .vorn files, kept in the order dropped", {"/m/b.vorn", "/m/a.vorn"}, false, none, Kind::openvorn, {}},
        {"three WAVs, empty slots",
         {"/w/1.wav", "/w/2.wav", "/w/3.WAV"},
         true,
         none,
         Kind::wavinputs,
         {{1, "/w/1.wav"}, {2, "/w/2.wav"}, {3, "/w/3.WAV"}}},
        {"one WAV after slot 1", {"/w/x.wav"}, true, first, Kind::wavinputs, {{2, "/w/x.wav"}}},
        {"one WAV, only slot 1 free", {"/w/x.wav"}, true, twoandthree, Kind::wavinputs, {{1, "/w/x.wav"}}},
        {"two WAVs, one slot free",
         {"/w/x.wav", "/w/y.wav"},
         true,
         twoandthree,
         Kind::wavinputs,
         {{1, "/w/x.wav"}, {2, "/w/y.wav"}}},
        {"three WAVs, all full",
         {"/w/1.wav", "/w/2.wav", "/w/3.wav"},
         true,
         all,
         Kind::wavinputs,
         {{1, "/w/1.wav"}, {2, "/w/2.wav"}, {3, "/w/3.wav"}}},
        {"FLAC and AIFF stems, as the chooser offers them",
         {"/w/1.flac", "/w/2.AIFF", "/w/3.w64"},
         true,
         none,
         Kind::wavinputs,
         {{1, "/w/1.flac"}, {2, "/w/2.AIFF"}, {3, "/w/3.w64"}}},
        {"a WAV and a FLAC",
         {"/w/x.wav", "/w/y.flac"},
         true,
         first,
         Kind::wavinputs,
         {{2, "/w/x.wav"}, {3, "/w/y.flac"}}},
        {"four WAVs", {"/w/1.wav", "/w/2.wav", "/w/3.wav", "/w/4.wav"}, true, none, Kind::refuse, {}},
        {"a FLAC on the Player tab", {"/w/x.flac"}, false, none, Kind::refuse, {}},
        {"an MP3", {"/w/x.mp3"}, true, none, Kind::refuse, {}},
        {"a WAV on the Player tab", {"/w/x.wav"}, false, none, Kind::refuse, {}},
        {"a WAV and a .vorn", {"/w/x.wav", "/m/a.vorn"}, true, none, Kind::refuse, {}},
        {"a text file", {"/t/notes.txt"}, true, none, Kind::refuse, {}},
        {"a file named wav", {"/t/wav"}, true, none, Kind::refuse, {}},
        {"not a local file", {""}, false, none, Kind::refuse, {}},
        {"nothing", {}, false, none, Kind::refuse, {}},
    };
    // The window runs in the user's locale; in a Turkish one the lowercase of
    // 'I' is not 'i' (tried where the machine has that locale).
    for (const char* locale : {"C", "tr_TR.UTF-8", "tr_TR.ISO-8859-9"}) {
        // setlocale returns null and changes nothing when the machine lacks the locale. "C" always
        // exists, so the cases run at least once.
        if (!std::setlocale(LC_ALL, locale)) continue;
        SCOPED_TRACE(locale);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const DropPlan plan = plandrop(c.paths, c.oncreator, c.filled);
            EXPECT_EQ(plan.kind, c.kind);
            EXPECT_EQ(plan.inputs, c.inputs);
            if (c.kind == Kind::openvorn) {
                EXPECT_EQ(plan.vornfiles, c.paths);
            }
            // A refusal text must be there exactly when the drop is refused, so an accepted plan
            // carrying a message fails as well.
            EXPECT_EQ(plan.refusal.empty(), c.kind != Kind::refuse);
        }
    }
    // The locale belongs to the whole process, so tests run after this one would otherwise inherit
    // the last one set.
    std::setlocale(LC_ALL, "C");
}
