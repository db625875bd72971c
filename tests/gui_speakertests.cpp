// The speaker test group on the offscreen platform: its layout, and the
// buttons clicked as a user would (information box, OK, the faces back).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/mainwindow_gui.h"
#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "settings/speakertests.h"
#include "settings/speakertests_gui.h"
#include "support/monitor.h"
#include "widgets/colours_gui.h"

using namespace tovrin;

namespace {

// Drives the speaker test buttons and the output menu on a real widget, from the layout to sound
// recorded on the test server. Each test builds a Group, which registers the Qt user interface and
// places the buttons at row 32 of a shown tab. Clicks start a test, pressok() answers its
// information box, and until() keeps the event loop turning so that the faces can change. The
// active back end, the device choice and the application's style sheet outlive a Group, so the
// tests that change them set them again at their end.
struct Group {
    std::unique_ptr<QWidget> tab = std::make_unique<QWidget>();
    // Owned by the tab, which takes it as its layout; tab must stay declared first, since members
    // are initialised in that order.
    QGridLayout* grid = new QGridLayout(tab.get());

    Group()
    {
        setui(&qtui());
        buildspeakertests(grid, 32);
        tab->show();
    }
    // The body runs before the members are destroyed, so the user interface is detached while the
    // widgets still exist.
    ~Group() { setui(nullptr); }
    QPushButton* button(const char* name) const { return tab->findChild<QPushButton*>(name); }
};

// Runs the event loop until done() or the timeout.
bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline, so one that comes true during the last sleep
    // still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // A plain sleep would not do: boxes and faces change only when this thread handles its
        // events.
        QApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

QMessageBox* openbox()
{
    // Hidden boxes are passed over, as a closed one may still be among the top-level widgets; null
    // means none is showing yet.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

// Waits for the information box, checks it, and presses OK.
void pressok(const char* title, const char* names)
{
    // A failed ASSERT leaves only this helper, before the null box is used; the calling test goes
    // on.
    ASSERT_TRUE(until([] { return openbox() != nullptr; })) << "no information box";
    QMessageBox* box = openbox();
    EXPECT_EQ(box->windowTitle().toStdString(), title);
    EXPECT_TRUE(box->text().contains(names)) << box->text().toStdString();
    box->button(QMessageBox::Ok)->click();
}

}  // namespace

TEST(SpeakerTestGroup, RowAndWidgets)
{
    Group group;
    QLayoutItem* item = group.grid->itemAtPosition(32, 0);
    ASSERT_TRUE(item && item->widget());
    QWidget* box = item->widget();
    EXPECT_EQ(box->objectName(), "speakertests");
    EXPECT_EQ(box->findChild<QLabel*>()->text(), "Soundcard and speaker testing:");
    const std::pair<const char*, const char*> buttons[] = {
        {"buttontest", "Test 4.0 Channels"},
        {"buttontest2", "Test 4.0 Levels"},
        {"buttontest6", "Test 6.0 Channels"},
        {"buttontestoutput", "Play on this output"},
    };
    for (const auto& [name, text] : buttons) {
        ASSERT_NE(group.button(name), nullptr) << name;
        EXPECT_EQ(group.button(name)->text().toStdString(), text);
    }
    // The test buttons side by side, 2 px apart, below the label.
    QPushButton* channels = group.button("buttontest");
    QPushButton* levels = group.button("buttontest2");
    EXPECT_EQ(channels->y(), levels->y());
    // x plus width is the first pixel past the left button, so the difference is the gap itself.
    EXPECT_EQ(levels->x() - (channels->x() + channels->width()), 2);
    EXPECT_GT(channels->y(), box->findChild<QLabel*>()->y());

    auto* menu = box->findChild<QComboBox*>("menuoutput");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->count(), outputtestmax);
    // Until the menu is opened its entries are bare numbers, each one more than its index.
    EXPECT_EQ(menu->itemText(0), "1");
    EXPECT_EQ(menu->itemText(7), "8");
}

// Built before any style sheet, as at start-up: in both schemes every face
// shows its whole text, even with the group squeezed to its minimum; switching
// schemes grows nothing, and a change of face moves nothing.
TEST(SpeakerTestGroup, FacesFitInBothSchemes)
{
    Group group;
    const std::pair<const char*, TestButton> buttons[] = {{"buttontest", TestButton::channels},
                                                          {"buttontest2", TestButton::levels},
                                                          {"buttontest6", TestButton::six},
                                                          {"buttontestoutput", TestButton::output}};
    QSize darkminimum;
    // Dark comes twice: the first pass stores its minimum, the light one leaves it alone, and the
    // third must find the same size after both switches.
    for (const int dark : {1, 0, 1}) {
        qApp->setStyleSheet(schemestylesheet(dark));
        QApplication::processEvents();
        group.tab->resize(group.tab->minimumSizeHint());
        QApplication::processEvents();
        for (const auto& [name, which] : buttons) {
            for (const TestFace face : {TestFace::start, TestFace::running, TestFace::after}) {
                const std::string_view text = testbuttontext(which, face);
                // The view's length is passed along, since a string_view need not end in a null.
                QPushButton plain(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
                // This button is never shown, so it has to be polished by hand for the style sheet
                // to count in its size hint.
                plain.ensurePolished();
                // The group's button keeps its present face here; its width must already have room
                // for each of the three texts.
                EXPECT_GE(group.button(name)->width(), plain.sizeHint().width())
                    << name << " " << plain.text().toStdString() << " dark " << dark;
            }
        }
        if (dark && darkminimum.isValid()) {
            EXPECT_EQ(group.tab->minimumSizeHint(), darkminimum);
        }
        if (dark) darkminimum = group.tab->minimumSizeHint();
    }

    // Back from the squeezed minimum to the preferred size, so that the geometry is compared at an
    // ordinary layout.
    group.tab->resize(group.tab->sizeHint());
    QApplication::processEvents();
    std::vector<QRect> before;
    for (const auto& [name, which] : buttons) before.push_back(group.button(name)->geometry());
    showtestbutton(TestButton::channels, TestFace::running);
    showtestbutton(TestButton::six, TestFace::after);
    QApplication::processEvents();
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(group.button(buttons[i].first)->geometry(), before[i]) << buttons[i].first;
    showtestbutton(TestButton::channels, TestFace::start);
    showtestbutton(TestButton::six, TestFace::start);
    qApp->setStyleSheet("");
}

// A device that cannot open: box, OK, "Stop audio test" while the test tries,
// then the faces the failure leaves.
TEST(SpeakerTestGroup, ClicksThroughTheBoxAndAFailure)
{
    resetchannelmaps();
    setactivebackend(BackendKind::primary);
    devicechoice.store(9999);
    Group group;
    QPushButton* channels = group.button("buttontest");
    // click() has to return with the box still open, or pressok() below would never be reached.
    channels->click();
    pressok("Info", "high tone out of 1-2 ONLY");
    EXPECT_TRUE(until([&] { return channels->text() == "Stop audio test"; }));
    // This face differs from the initial "Test 4.0 Channels", so the wait cannot be met by a
    // button that never changed.
    EXPECT_TRUE(until([&] { return channels->text() == "Test 4.0 audio"; }));
    EXPECT_TRUE(until([] { return !speakertestactive(); }));

    QPushButton* levels = group.button("buttontest2");
    levels->click();
    pressok("Info", "channel 1 only");
    EXPECT_TRUE(until([] { return !speakertestactive(); }));
    // Lets a face change still queued arrive first, so the text read next is the one the failure
    // leaves.
    QApplication::processEvents();
    EXPECT_EQ(levels->text(), "Stop audio test");
    levels->click();  // its stop still works and resets it
    EXPECT_TRUE(until([&] { return levels->text() == "Test 4.0 Levels"; }));
    devicechoice.store(-1);
}

// On the test server's sink the output menu names each output's position as it opens.
TEST(SpeakerTestGroup, OutputMenuNamesThePositions)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    test::usetestserver(BackendKind::alternative);
    Group group;
    auto* menu = group.tab->findChild<QComboBox*>("menuoutput");
    menu->setCurrentIndex(4);
    menu->showPopup();
    QApplication::processEvents();
    // Read while the popup is open, because opening it is what puts the position names in.
    QStringList entries;
    for (int k = 0; k < menu->count(); ++k) entries << menu->itemText(k);
    menu->hidePopup();
    EXPECT_EQ(entries, (QStringList{"1 (front left)", "2 (front right)", "3 (rear left)", "4 (rear right)",
                                    "5 (front center)", "6 (LFE)", "7 (side left)", "8 (side right)"}));
    // Renaming the entries must not lose the selection made before the popup opened.
    EXPECT_EQ(menu->currentIndex(), 4);
    setactivebackend(BackendKind::primary);
}

// On the test server: one output plays and the button comes back; the 6.0
// test is stopped from its own button, and its sound ends within 150 ms of
// the click on either back end.
TEST(SpeakerTestGroup, PlaysAndStopsFromTheButtons)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    for (const BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        SCOPED_TRACE(backendname(backend));
        resetchannelmaps();
        test::usetestserver(backend);
        Group group;
        auto* menu = group.tab->findChild<QComboBox*>("menuoutput");
        menu->setCurrentIndex(2);
        QPushButton* output = group.button("buttontestoutput");
        output->click();
        // The running face has to be seen first: the final text equals the initial one, so the
        // next wait alone would succeed at once.
        EXPECT_TRUE(until([&] { return output->text() == "Stop audio test"; }));
        EXPECT_TRUE(until([&] { return output->text() == "Play on this output"; }));
        EXPECT_TRUE(until([] { return !speakertestactive(); }));

        // Started only after the single output has finished, so that its tone is not taken for the
        // 6.0 test's.
        test::MonitorRecorder recorder;
        recorder.start();
        QPushButton* six = group.button("buttontest6");
        six->click();
        pressok("Info", "low tone out of 5-6 (front center, LFE) ONLY (stereo pair #3)");
        EXPECT_TRUE(until([&] { return six->text() == "Stop audio test"; }));
        // The click then lands about one second into the tone, with some three seconds left that
        // would be heard if Stop failed.
        QThread::msleep(2000);  // a second's pause, then the high tone for 4 s
        const auto stopped = std::chrono::steady_clock::now();
        six->click();
        // Taken after the click returns, so frames recorded during the click count as before Stop.
        const std::size_t mark = recorder.recorded();
        EXPECT_TRUE(until([&] { return six->text() == "Test 6.0 Channels"; }));
        EXPECT_TRUE(until([] { return !speakertestactive(); }, std::chrono::seconds(3)));
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
        // Records well past the 150 ms allowed, or a sound that ran on would be cut off unseen.
        QThread::msleep(500);
        const Block heard = recorder.stop();
        // In a silent recording first stays at the end and last at 0; the check on first is what
        // catches that, as last alone would pass.
        std::size_t first = heard.frames, last = 0;
        for (std::size_t f = 0; f < heard.frames; ++f)
            for (int c = 0; c < heard.channels; ++c)
                if (std::fabs(heard.row(f)[c]) > 0.05f) {
                    first = std::min(first, f);
                    last = f + 1;
                }
        EXPECT_LT(first, mark) << "nothing sounded before Stop";
        // With a rate of 48000, for example, 0.15 s is 7200 frames: a mark of 96000 requires last
        // to be below 103200.
        EXPECT_LT(static_cast<double>(last), static_cast<double>(mark) + 0.15 * test::monitorrate)
            << "the sound went on after Stop";
    }
    setactivebackend(BackendKind::primary);
    devicechoice.store(-1);
}
