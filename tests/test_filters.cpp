// The keystroke filters over a table of proposed texts.
#include <gtest/gtest.h>

#include "core/ui.h"
#include "creator/filters.h"
#include "creator/trackinfo.h"
#include "support/recorder.h"

using namespace tovrin;

namespace {

// Each filter is given the complete text the field would hold after a keystroke, so one bad
// character anywhere refuses the whole row. The three answers are independent: "199x" passes the
// first and third filters but fails the second, which wants digits throughout.
TEST(Filters, judgeTheWholeProposedText)
{
    struct Row {
        const char* text;
        bool entry, override, override2;
    } rows[] = {
        {"", true, true, true},
        {"My Song-2 (live) 'take' $#!?,@&=%^_", true, false, false},
        {"song.vorn", false, false, true},  // no dots in a file name
        {"AC/DC", false, false, true},      // a slash only in the track number
        {"1999", true, true, true},
        {"199x", true, false, true},
        {"4/12", false, false, true},
        {"1 + 2 = 3;:", false, false, true},
        {"tab\there", false, false, false},
        {"back\\slash", false, false, false},
        {"caf\xc3\xa9", false, false, false},  // not ASCII
        {"*", false, false, true},
        {"'", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(limitentry(row.text), row.entry);
        EXPECT_EQ(limitoverride(row.text), row.override);
        EXPECT_EQ(limitoverride2(row.text), row.override2);
    }
}

TEST(TrackInfo, submitStoresTextsWithoutTrailingBlanks)
{
    test::RecordingUi rec;
    // The blanks stripped at the end include a tab as well as spaces, while the two spaces in
    // front of "Artist" must survive.
    submittrackinfo("Track  ", "  Artist", "Album\t", "3 ", "");
    EXPECT_EQ(trackinfo().tracknamec, "Track");
    EXPECT_EQ(trackinfo().artistnamec, "  Artist");
    EXPECT_EQ(trackinfo().albumnamec, "Album");
    EXPECT_EQ(trackinfo().tracknumc, "3");
    EXPECT_EQ(trackinfo().yearnumc, "");
    EXPECT_EQ(rec.label(Label::labelinfoadded), "Track info saved");
    // A second, empty submit must replace what is stored: skipping empty fields would leave
    // "Track" in place.
    submittrackinfo("", "", "", "", "");
    EXPECT_EQ(trackinfo().tracknamec, "");
}

}  // namespace
