// The Player tab's queue: tovrin A B C lists the three, Next and Previous move
// through them with the labels and title following, and Play goes from the
// first to the last without a gap, the window showing each song as it plays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cmath>
#include <functional>

#include "app/mainwindow_gui.h"
#include "audio/backend.h"
#include "playback/progress.h"
#include "playback/queue.h"
#include "playback/state.h"
#include "support/monitor.h"
#include "support/reset.h"
#include "support/vornfile.h"
#include "widgets/wraplabel_gui.h"

using namespace tovrin;

namespace {

bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(10);
    }
    return true;
}

// A steady level on both channels as 24-bit samples, with a track name unless none is given.
std::string levelfile(const std::string& name, std::size_t frames, float level, const std::string& track)
{
    const auto sample = static_cast<std::int32_t>(level * 8388608.0f);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < frames * 2; ++i)
        for (int shift : {16, 8, 0}) bytes.push_back(static_cast<std::uint8_t>(sample >> shift));
    std::vector<VornTag> tags;
    if (!track.empty()) tags.push_back({"trck", track});
    return test::writevornbytes(name, test::vornheader(2, 24, test::monitorrate, bytes.size(), tags), bytes);
}

}  // namespace

TEST(Queue, FromTheCommandLineWithNextPreviousAndAGaplessPlay)
{
    test::resetforTests();
    const std::size_t lengths[] = {24000, 19999, 21111};
    const std::vector<std::string> files = {levelfile("q1.vorn", lengths[0], 0.2f, "Dawn"),
                                            levelfile("q2.vorn", lengths[1], 0.4f, "Noon"),
                                            levelfile("q3.vorn", lengths[2], 0.6f, "")};
    CommandLine line;
    line.filename = files[0];
    line.filenames = files;
    auto window = startup(line);
    window->show();
    QApplication::processEvents();
    auto* list = window->findChild<QListWidget*>("queue");
    auto* next = window->findChild<QPushButton*>("buttonnext");
    auto* previous = window->findChild<QPushButton*>("buttonprevious");
    ASSERT_TRUE(list && next && previous);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "\u25B6 Dawn");
    EXPECT_EQ(list->item(1)->text(), "   Noon");
    EXPECT_EQ(list->item(2)->text(), "   q3.vorn");
    EXPECT_EQ(window->windowTitle(), "tovrin - Dawn");
    EXPECT_FALSE(previous->isEnabled());

    next->click();
    QApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), "tovrin - Noon");
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(playbackstate().currentplay.load(), 0) << "Next while idle only selects";
    next->click();
    QApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), "tovrin");
    EXPECT_FALSE(next->isEnabled());
    previous->click();
    previous->click();
    QApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), "tovrin - Dawn");

    if (test::testsinkname().empty()) GTEST_SKIP() << "no test server for the playback";
    TOVRIN_REQUIRE_TEST_SERVER();
    test::usetestserver(BackendKind::primary);
    test::MonitorRecorder recorder;
    recorder.start();
    window->buttonplay->click();
    // The window follows the songs as they play: the second one's title shows.
    EXPECT_TRUE(until([&] { return window->windowTitle() == "tovrin - Noon"; })) << window->windowTitle().toStdString();
    EXPECT_TRUE(until([&] { return list->currentRow() == 2 && window->windowTitle() == "tovrin"; }));
    EXPECT_TRUE(until([&] { return window->buttonplay->text() == "Play .vorn file"; }));
    QTest::qWait(300);
    const Block heard = recorder.stop();
    // The levels are 0.2, 0.4 and 0.6; the device the window found may smooth
    // their edges a little, so the song is what lies above 0.1.
    const auto sounds = [&](std::size_t f) { return std::fabs(heard.row(f)[0]) > 0.1f; };
    std::size_t first = heard.frames, last = 0, gap = 0, run = 0;
    for (std::size_t f = 0; f < heard.frames; ++f)
        if (sounds(f)) first = std::min(first, f), last = f + 1;
    for (std::size_t f = first; f < last; ++f) {
        run = sounds(f) ? 0 : run + 1;
        gap = std::max(gap, run);
    }
    EXPECT_EQ(gap, 0u);
    EXPECT_GE(last - first, lengths[0] + lengths[1] + lengths[2]);
    EXPECT_LE(last - first, lengths[0] + lengths[1] + lengths[2] + 128);
    test::resetforTests();
}
