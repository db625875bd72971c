// The routing rules and the window's placement: plain functions, no sound, no screen.
#include <gtest/gtest.h>
#include <pulse/channelmap.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/channelmaps.h"
#include "audio/positions.h"
#include "audio/routing.h"
#include "audio/serversink.h"
#include "support/recorder.h"
#include "widgets/placement.h"

namespace tovrin {
namespace {

// With maps saved that differ from the straight ones, every player, channel
// count and switch position answers as the rules say: streaming on the primary
// back end never maps, pre-buffer there maps only with the switch on, the
// alternative back end always maps.
TEST(Routing, TableOfPlayersMapsAndSwitch)
{
    test::RecordingUi ui;
    struct Case {
        PlayMode kind;
        bool custom;
        int numchan;
        std::vector<int> outputs;  // 0-based
    };
    const std::vector<int> straight2{0, 1}, straight4{0, 1, 2, 3}, straight6{0, 1, 2, 3, 4, 5};
    const std::vector<int> mapped2{2, 3}, mapped4{0, 1, 4, 5}, mapped6{2, 3, 4, 5, 6, 7};
    std::vector<Case> cases;
    for (const bool custom : {false, true}) {
        cases.push_back({PlayMode::streamprimary, custom, 2, straight2});
        cases.push_back({PlayMode::streamprimary, custom, 4, straight4});
        cases.push_back({PlayMode::streamprimary, custom, 6, straight6});
        cases.push_back({PlayMode::prebufferprimary, custom, 2, custom ? mapped2 : straight2});
        cases.push_back({PlayMode::prebufferprimary, custom, 4, custom ? mapped4 : straight4});
        cases.push_back({PlayMode::prebufferprimary, custom, 6, custom ? mapped6 : straight6});
        for (const PlayMode kind : {PlayMode::prebufferalternative, PlayMode::streamalternative}) {
            cases.push_back({kind, custom, 2, mapped2});
            cases.push_back({kind, custom, 4, mapped4});
            cases.push_back({kind, custom, 6, mapped6});
        }
    }
    for (const Case& c : cases) {
        applychannelmaps(c.custom, "[3,4]", "[1,2,5,6]", "[3,4,5,6,7,8]");
        SCOPED_TRACE("player " + std::to_string(static_cast<int>(c.kind)) + ", custom " + std::to_string(c.custom) +
                     ", " + std::to_string(c.numchan) + " channels");
        EXPECT_EQ(routing(c.kind, c.numchan), c.outputs);
        for (int k = 0; k < c.numchan; ++k) EXPECT_EQ(outputof(c.kind, c.numchan, k), c.outputs[k]);
        EXPECT_EQ(outputof(c.kind, c.numchan, c.numchan), -1);
    }
    resetchannelmaps();
}

TEST(Routing, PlayerChoiceAndEdges)
{
    EXPECT_EQ(playmode(BackendKind::primary, false), PlayMode::streamprimary);
    EXPECT_EQ(playmode(BackendKind::primary, true), PlayMode::prebufferprimary);
    EXPECT_EQ(playmode(BackendKind::alternative, false), PlayMode::streamalternative);
    EXPECT_EQ(playmode(BackendKind::alternative, true), PlayMode::prebufferalternative);
    // A channel count without a map: straight where no map applies, nothing where one must.
    EXPECT_EQ(routing(PlayMode::streamprimary, 3, {}, true), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(routing(PlayMode::streamalternative, 3, {}, false).empty());
    EXPECT_TRUE(routing(PlayMode::prebufferprimary, 0, {}, false).empty());

    EXPECT_EQ(routingtext({0, 1, 4, 5}), "1 \u2192 1, 2 \u2192 2, 3 \u2192 5, 4 \u2192 6");
    EXPECT_EQ(routingtext({}), "");
}

// The test server's 8-channel sink, output 1 first.
const std::vector<int> sink71{PA_CHANNEL_POSITION_FRONT_LEFT,   PA_CHANNEL_POSITION_FRONT_RIGHT,
                              PA_CHANNEL_POSITION_REAR_LEFT,    PA_CHANNEL_POSITION_REAR_RIGHT,
                              PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_LFE,
                              PA_CHANNEL_POSITION_SIDE_LEFT,    PA_CHANNEL_POSITION_SIDE_RIGHT};

// Outputs read with their positions where known, alone where not (no
// positions, an output past the sink's channels, a value naming none).
TEST(Positions, OutputsInWords)
{
    EXPECT_EQ(routingtext({0, 1, 4, 5}, sink71),
              "1 \u2192 1 (front left), 2 \u2192 2 (front right), 3 \u2192 5 (front center), 4 \u2192 6 (LFE)");
    EXPECT_EQ(routingline({2, 9}, sink71), "Channels to outputs: 1 \u2192 3 (rear left), 2 \u2192 10");
    EXPECT_EQ(routingtext({0, 1}, {}), "1 \u2192 1, 2 \u2192 2");
    EXPECT_EQ(outputtext(7, sink71), "7 (side left)");
    EXPECT_EQ(outputtext(1, {PA_CHANNEL_POSITION_INVALID}), "1");
    EXPECT_EQ(outputtext(1, {PA_CHANNEL_POSITION_AUX0 + 3}), "1 (aux 3)");
    EXPECT_EQ(pairtext(7, 8, sink71), "7-8 (side left, side right)");
    EXPECT_EQ(pairtext(8, 9, sink71), "8-9");
    EXPECT_EQ(metername(5, sink71), "Out 5 (front center)");
    EXPECT_EQ(metername(5, {}), "Out 5");
}

// The 6.0 note: only when channels 5-6 are on the centre and the LFE and the
// sink has sides no other channel takes; it names the entry that reaches the
// sides (keeping channels 1-4 where they are when one does) and how to apply
// it with this player.
TEST(Positions, SixNoteNamesTheEntryThatReachesTheSides)
{
    const std::vector<int> straight{0, 1, 2, 3, 4, 5};
    const std::string note = sixnote(straight, sink71, PlayMode::streamalternative, false);
    EXPECT_EQ(note,
              "Channels 5-6 of this 6.0 file play on outputs 5-6 (front center, LFE); the side speakers are "
              "on outputs 7-8 (side left, side right). The 6.0 map \"[1,2,3,4,7,8]\" reaches them: on the "
              "Settings tab choose it for 6.0 channels and press \"Save settings\".");
    // The primary back end's streaming player never maps: it needs pre-buffer and the switch.
    const std::string streaming = sixnote(straight, sink71, PlayMode::streamprimary, true);
    EXPECT_NE(streaming.find("tick \"Pre-Buffer entire song before playback\""), std::string::npos) << streaming;
    EXPECT_NE(streaming.find("\"Custom channel mapping\""), std::string::npos) << streaming;
    const std::string prebuffer = sixnote(straight, sink71, PlayMode::prebufferprimary, false);
    EXPECT_EQ(prebuffer.find("Pre-Buffer"), std::string::npos) << prebuffer;
    EXPECT_NE(prebuffer.find("tick \"Custom channel mapping\""), std::string::npos) << prebuffer;
    EXPECT_EQ(sixnote(straight, sink71, PlayMode::prebufferprimary, true), note);
    // vorn play names its own options.
    const std::string tool = sixnote(straight, sink71, PlayMode::streamprimary, false, NoteFor::tool);
    EXPECT_NE(tool.find("reaches them: play with --map 1,2,3,4,7,8 --prebuffer."), std::string::npos) << tool;

    // Sides at outputs 5-6, centre and LFE at 7-8: channels 5-6 routed there are told of "[1,2,3,4,5,6]".
    const std::vector<int> sidesfirst{PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT,
                                      PA_CHANNEL_POSITION_REAR_LEFT,  PA_CHANNEL_POSITION_REAR_RIGHT,
                                      PA_CHANNEL_POSITION_SIDE_LEFT,  PA_CHANNEL_POSITION_SIDE_RIGHT,
                                      PA_CHANNEL_POSITION_LFE,        PA_CHANNEL_POSITION_FRONT_CENTER};
    EXPECT_NE(sixnote({0, 1, 2, 3, 6, 7}, sidesfirst, PlayMode::streamalternative, false).find("\"[1,2,3,4,5,6]\""),
              std::string::npos);
    // Sides where no 6.0 entry puts channels 5-6 (a 5.1 sink with side outputs at 3-4 and rears at 7-8).
    const std::vector<int> sides34{PA_CHANNEL_POSITION_FRONT_LEFT,   PA_CHANNEL_POSITION_FRONT_RIGHT,
                                   PA_CHANNEL_POSITION_SIDE_LEFT,    PA_CHANNEL_POSITION_SIDE_RIGHT,
                                   PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_LFE,
                                   PA_CHANNEL_POSITION_REAR_LEFT,    PA_CHANNEL_POSITION_REAR_RIGHT};
    EXPECT_EQ(sixnote({0, 1, 6, 7, 4, 5}, sides34, PlayMode::streamalternative, false),
              "Channels 5-6 of this 6.0 file play on outputs 5-6 (front center, LFE); the side speakers are on "
              "outputs 3-4 (side left, side right), which no 6.0 map reaches.");

    struct Quiet {
        const char* name;
        std::vector<int> outputs;
        std::vector<int> positions;
    };
    const Quiet quiet[] = {
        {"sides reached", {0, 1, 2, 3, 6, 7}, sink71},
        {"no positions", straight, {}},
        {"a 5.1 sink, no sides", straight, std::vector<int>(sink71.begin(), sink71.begin() + 6)},
        {"sides taken by channels 3-4", straight, sides34},
        {"a 4.0 file", {0, 1, 2, 3}, sink71},
    };
    for (const Quiet& q : quiet)
        EXPECT_EQ(sixnote(q.outputs, q.positions, PlayMode::streamalternative, false), "") << q.name;
}

// A note is written once for as long as it holds; another note is written again.
TEST(Positions, NoteWrittenOnce)
{
    test::RecordingUi ui;
    resetpositions();
    for (const char* note : {"", "one", "one", "", "one", "two", "two"}) noteonce(note);
    EXPECT_EQ(ui.lines(), (std::vector<std::string>{"one", "two"}));
    resetpositions();
}

// The window's frame on the available area of three common screens (with a
// panel along the bottom), for frames that fit with the offsets, fit only
// without them, and are larger than the screen: always wholly on the area;
// offsets kept when they fit.
TEST(WindowPlacement, WhollyOnCommonScreens)
{
    const StartOffsets linux{200, 150, true};
    const StartOffsets top{460, 150, false};
    struct Screen {
        int width, height;
    };
    for (const Screen screen : {Screen{1280, 800}, Screen{1920, 1080}, Screen{3840, 2160}}) {
        const ScreenRect area{0, 0, screen.width, screen.height - 40};
        for (const StartOffsets offsets : {linux, top}) {
            for (const auto& [w, h] : {std::pair{700, 500}, std::pair{760, 1010}, std::pair{900, 1300},
                                       std::pair{1500, 2400}, std::pair{4000, 3000}}) {
                SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + ", frame " +
                             std::to_string(w) + "x" + std::to_string(h));
                const ScreenRect frame = placewindow(area, w, h, offsets);
                EXPECT_GE(frame.x, area.x);
                EXPECT_GE(frame.y, area.y);
                EXPECT_LE(frame.right(), area.right());
                EXPECT_LE(frame.bottom(), area.bottom());
                EXPECT_EQ(frame.width, std::min(w, area.width));
                EXPECT_EQ(frame.height, std::min(h, area.height));
                const bool fitswide = w + offsets.fromright <= area.width;
                const bool fitstall = h + offsets.vertical <= area.height;
                if (fitswide) {
                    EXPECT_EQ(frame.x, area.right() - w - offsets.fromright);
                }
                if (fitstall) {
                    EXPECT_EQ(frame.y, offsets.frombottom ? area.bottom() - h - offsets.vertical : offsets.vertical);
                }
            }
        }
    }
    // An area that does not start at the origin (a panel on the left, a second screen).
    const ScreenRect frame = placewindow({1920, 30, 1280, 770}, 760, 1010, linux);
    EXPECT_EQ(frame.x, 1920 + 1280 - 760 - 200);
    EXPECT_EQ(frame.y, 30);
    EXPECT_EQ(frame.height, 770);
}

TEST(ServerColumns, PutEachSinkChannelOnThePluginColumnOfItsPosition)
{
    // The plugin's n-channel streams carry ALSA's positions in ALSA's order:
    // FL FR RL RR FC LFE SL SR, with auxiliary positions past those it knows.
    const int FL = PA_CHANNEL_POSITION_FRONT_LEFT, FR = PA_CHANNEL_POSITION_FRONT_RIGHT;
    const int RL = PA_CHANNEL_POSITION_REAR_LEFT, RR = PA_CHANNEL_POSITION_REAR_RIGHT;
    const int FC = PA_CHANNEL_POSITION_FRONT_CENTER, LFE = PA_CHANNEL_POSITION_LFE;
    const int SL = PA_CHANNEL_POSITION_SIDE_LEFT, SR = PA_CHANNEL_POSITION_SIDE_RIGHT;
    struct Case {
        std::vector<int> positions;
        std::optional<std::vector<int>> columns;
    };
    const Case cases[] = {
        {{FL, FR}, std::vector<int>{0, 1}},
        {{FL, FR, RL, RR, FC, LFE, SL, SR}, std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}},
        {{FL, FR, FC, LFE, RL, RR}, std::vector<int>{0, 1, 4, 5, 2, 3}},  // a 5.1 sink in another order
        {{FR, FL}, std::vector<int>{1, 0}},
        {{FL, FR, SL, SR}, std::nullopt},  // a 4-channel plugin stream is FL FR RL RR: the server would remix
        {{FL, FR, FC}, std::nullopt},      // 3 channels: FL FR and an auxiliary one
        {{PA_CHANNEL_POSITION_MONO}, std::vector<int>{0}},
    };
    for (const Case& c : cases) {
        SinkInfo sink;
        sink.name = "test";
        sink.channels = static_cast<int>(c.positions.size());
        sink.positions = c.positions;
        EXPECT_EQ(servercolumns(sink), c.columns) << testing::PrintToString(c.positions);
    }
    SinkInfo unknown;  // a sink described by hand, positions unknown
    unknown.channels = 2;
    EXPECT_FALSE(servercolumns(unknown));
}

}  // namespace
}  // namespace tovrin
