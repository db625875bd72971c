// The main window on the offscreen platform: start-up with a file, the Player
// tab, key bindings, colour schemes, picture fallback and the Qt Ui.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/mainwindow_gui.h"
#include "core/colours.h"
#include "format/vorn.h"
#include "playback/loadedfile.h"
#include "support/recorder.h"
#include "support/vornfile.h"
#include "widgets/colours_gui.h"
#include "widgets/resources_gui.h"
#include "widgets/wraplabel_gui.h"

using namespace tovrin;

// Readable failures.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

QString text(const MainWindow& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(name);
    return label ? labeltext(label) : QStringLiteral("<missing %1>").arg(name);
}

// A header only: 4 channels, 24 bits at 48 kHz, data size for 125 seconds.
std::string writevorn(const std::string& name, const std::vector<VornTag>& tags)
{
    return test::writevornbytes(name, test::vornheader(4, 24, 48000, 3 * 4 * 48000 * 125ull, tags), {});
}

}  // namespace

TEST(MainWindow, StartsWithAFileFromTheCommandLine)
{
    umbrixvar = 0;
    const std::string path =
        writevorn("tovrin-window.4.vorn",
                  {{"trck", "Low Tide"}, {"arti", "Harbour"}, {"albm", "Piers"}, {"year", "2025"}, {"tnum", "3"}});
    CommandLine line;
    line.filename = path;
    auto window = startup(line);
    QApplication::processEvents();

    EXPECT_EQ(window->windowTitle(), "tovrin - Low Tide by Harbour");
    ASSERT_EQ(window->notebook->count(), 3);
    EXPECT_EQ(window->notebook->tabText(0), " .vorn Player ");
    EXPECT_EQ(window->notebook->tabText(1), " .vorn Creator ");
    EXPECT_EQ(window->notebook->tabText(2), "  Settings  ");

    EXPECT_EQ(text(*window, "labelopen1"), QString::fromStdString("Selected file:\n" + path));
    EXPECT_EQ(text(*window, "labelaudio8"), "Number of channels: 4.0");
    EXPECT_EQ(text(*window, "labelaudio6"), "Sample rate: 48000");
    EXPECT_EQ(text(*window, "labelaudio7"), "Bit depth: 24");
    EXPECT_EQ(text(*window, "labelaudio82"), "Header size: 100 bytes");
    EXPECT_EQ(text(*window, "labelaudiolength"), "Length: 2m 5s");
    EXPECT_EQ(text(*window, "labelmetaitems"), "Metadata items: 5\n");
    EXPECT_EQ(text(*window, "labelaudio9"), "Track name: Low Tide");
    EXPECT_EQ(text(*window, "labelaudio13"), "Year : 2025\n");
    EXPECT_EQ(text(*window, "playlabel"), "   Stopped");
    EXPECT_EQ(window->buttonplay->text(), "Play .vorn file");
    EXPECT_EQ(window->buttonstop->text(), "Stop playback");
    EXPECT_EQ(window->bufferbox->text(), "Pre-Buffer entire song before playback    ");
    ASSERT_EQ(window->volumemenu->count(), 6);
    EXPECT_EQ(window->volumemenu->currentText(), "100%");
    EXPECT_EQ(window->volumemenu->itemText(5), "0%");

    QStringList keys;
    for (const auto* shortcut : window->findChildren<QShortcut*>()) keys << shortcut->key().toString();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"Ctrl+O", "Ctrl+P", "Ctrl+S", "Home", "Left", "Media Next", "Media Pause",
                                 "Media Play", "Media Previous", "Media Stop", "Right", "Toggle Media Play/Pause"}));

    // Start-up leaves the dark scheme on; the button toggles it.
    EXPECT_EQ(umbrixvar.load(), 1);
    EXPECT_EQ(qApp->styleSheet(), schemestylesheet(1));
    auto* toggle = window->findChild<QPushButton*>("buttonumbrix");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "Umbrix mode on/off");
    toggle->click();
    EXPECT_EQ(umbrixvar.load(), 0);
    EXPECT_EQ(qApp->styleSheet(), schemestylesheet(0));
    // A widget made after the change takes the light scheme without code of its own.
    QLabel later("later");
    later.ensurePolished();
    EXPECT_EQ(later.palette().color(QPalette::Window), QColor(Qt::white));
    toggle->click();
    later.setStyleSheet("");
    later.ensurePolished();
    EXPECT_EQ(umbrixvar.load(), 1);

    std::filesystem::remove(path);
}

// The window opens wide enough for every tab in the scheme it starts in: none
// scrolls sideways.
TEST(MainWindow, NoTabScrollsSideways)
{
    umbrixvar = 0;
    auto window = startup(CommandLine{});
    window->show();
    for (int tab = 0; tab < window->notebook->count(); ++tab) {
        window->notebook->setCurrentIndex(tab);
        QApplication::processEvents();
        auto* page = qobject_cast<QScrollArea*>(window->notebook->widget(tab));
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->horizontalScrollBar()->isVisible()) << window->notebook->tabText(tab).toStdString();
    }
}

// A window left partly off a screen that shrank under it (a lower resolution,
// a panel that grew) comes back onto it, cut down if it no longer fits; one
// that lies inside stays where the user put it.
TEST(MainWindow, ComesBackOntoAScreenThatShrank)
{
    auto window = startup(CommandLine{});
    window->show();
    window->placewhenframed();
    QApplication::processEvents();
    const QRect area = window->screen()->availableGeometry();
    ASSERT_TRUE(area.contains(window->frameGeometry())) << "placed at start";

    const QPoint inside = area.topLeft() + QPoint(5, 5);
    window->resize(area.width() / 2, area.height() / 2);
    window->move(inside);
    window->keeponscreen();
    EXPECT_EQ(window->frameGeometry().topLeft(), inside);
    EXPECT_EQ(window->size(), QSize(area.width() / 2, area.height() / 2));

    // As a screen that was wider and taller leaves it.
    window->move(area.right() - 100, area.bottom() - 50);
    window->keeponscreen();
    EXPECT_TRUE(area.contains(window->frameGeometry())) << "moved back";
    EXPECT_EQ(window->size(), QSize(area.width() / 2, area.height() / 2));

    window->resize(area.width() + 300, area.height() + 200);
    window->move(area.topLeft() + QPoint(40, 40));
    window->keeponscreen();
    EXPECT_EQ(window->frameGeometry(), area) << "cut down to the screen";
}

// Tab from the tab bar goes to the page's first button when the page fits; a
// page that scrolls stops Tab first, so that its keys can scroll it.
TEST(MainWindow, TabStopsOnAPageOnlyWhenItScrolls)
{
    auto window = startup(CommandLine{});
    window->show();
    QTabBar* tabs = window->notebook->tabBar();
    auto* page = qobject_cast<QScrollArea*>(window->notebook->widget(0));
    ASSERT_NE(page, nullptr);
    for (const bool small : {false, true}) {
        window->resize(window->sizeHint().width() + 100, small ? 300 : window->sizeHint().height() + 300);
        QApplication::processEvents();
        ASSERT_EQ(page->verticalScrollBar()->maximum() > 0, small);
        tabs->setFocus();
        QTest::keyClick(tabs, Qt::Key_Tab);
        QWidget* focused = window->focusWidget();
        ASSERT_NE(focused, nullptr);
        if (small)
            EXPECT_EQ(focused, page) << focused->metaObject()->className() << " " << page->focusPolicy();
        else
            EXPECT_EQ(focused->objectName(), "buttonopen") << focused->metaObject()->className();
    }
}

// A scroll bar's handle stands out from its groove in both schemes, whichever
// style the desktop gives.
TEST(MainWindow, ScrollBarHandlesShowInBothSchemes)
{
    for (const QString& base : QStyleFactory::keys()) {
        const std::unique_ptr<QStyle> style(QStyleFactory::create(base));
        for (const int dark : {1, 0}) {
            qApp->setStyleSheet(schemestylesheet(dark));
            QScrollBar bar(Qt::Vertical);
            bar.setStyle(style.get());
            bar.setRange(0, 100);
            bar.setPageStep(20);
            bar.resize(bar.sizeHint().width(), 200);
            bar.ensurePolished();
            const QImage drawn = bar.grab().toImage();
            const int x = drawn.width() / 2;
            const QColor handle = drawn.pixelColor(x, 12);
            const QColor groove = drawn.pixelColor(x, 150);
            EXPECT_GT(std::abs(handle.lightness() - groove.lightness()), 40)
                << base.toStdString() << ", scheme " << dark << ": " << handle.name().toStdString() << " on "
                << groove.name().toStdString();
        }
    }
    qApp->setStyleSheet(QString());
}

// The keyboard focus shows on every kind of button and on the option menus
// (volume, channel maps, test output), in both schemes: the border changes colour.
TEST(MainWindow, FocusShowsOnEveryButtonAndMenu)
{
    enum class Kind { button, outline, menu };
    for (const int dark : {1, 0}) {
        qApp->setStyleSheet(schemestylesheet(dark));
        for (const Kind kind : {Kind::button, Kind::outline, Kind::menu}) {
            QWidget window;
            auto* other = new QPushButton("Other", &window);
            QWidget* shown = nullptr;
            if (kind == Kind::menu) {
                auto* menu = new QComboBox(&window);
                menu->addItems({"100%", "80%"});
                shown = menu;
            } else {
                auto* button = new QPushButton("Save settings", &window);
                button->setProperty("outline", kind == Kind::outline);
                shown = button;
            }
            shown->move(0, 40);
            window.show();
            window.activateWindow();
            other->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
            const QColor plain = shown->grab().toImage().pixelColor(0, shown->height() / 2);
            shown->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown->hasFocus(); }));
            const QColor focused = shown->grab().toImage().pixelColor(0, shown->height() / 2);
            EXPECT_NE(focused, plain) << "scheme " << dark << ", kind " << static_cast<int>(kind);
        }
    }
    qApp->setStyleSheet(QString());
}

// The wheel over an option menu leaves the choice alone and passes on to the
// page under it, which scrolls.
TEST(MainWindow, WheelOverAMenuIsLeftToThePage)
{
    auto window = startup(CommandLine{});
    window->show();
    QApplication::processEvents();
    for (const char* name : {"volumemenu", "menu40"}) {
        auto* menu = window->findChild<QComboBox*>(name);
        ASSERT_NE(menu, nullptr) << name;
        const QString chosen = menu->currentText();
        const QPointF at(menu->width() / 2.0, menu->height() / 2.0);
        QWheelEvent wheel(at, menu->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(menu, &wheel);
        EXPECT_FALSE(wheel.isAccepted()) << name;
        EXPECT_EQ(menu->currentText(), chosen) << name;
    }
}

TEST(MainWindow, TextFromFilesIsNeverMarkup)
{
    const std::string path = writevorn("tovrin-markup.2.vorn", {{"trck", "<img src=x.png>"}, {"arti", "<b>x"}});
    MainWindow window;
    setui(&qtui());
    openvorn(path);
    QApplication::processEvents();
    for (const char* name : {"labelaudio9", "labelaudio10", "labelopen1"})
        EXPECT_EQ(window.findChild<QLabel*>(name)->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(text(window, "labelaudio9"), "Track name: <img src=x.png>");
    EXPECT_EQ(text(window, "labelaudio10"), "Artist name: <b>x");
    setui(nullptr);
    std::filesystem::remove(path);
}

// Qt takes "[*]" in a window title for the place of its modified mark and
// drops it (and "[*][*]" for one "[*]"): a track's own brackets stay in the title.
TEST(MainWindow, TitleShowsTrackTextAsItIs)
{
    const std::string path =
        writevorn("tovrin-title.2.vorn", {{"trck", "Live [*] at [*][*] Hall"}, {"arti", "The [*] Band"}});
    MainWindow window;
    window.show();
    setui(&qtui());
    openvorn(path);
    QApplication::processEvents();
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->title(), QString("tovrin - Live [*] at [*][*] Hall by The [*] Band"));
    setui(nullptr);
    std::filesystem::remove(path);
}

TEST(MainWindow, MissingPicturesFallBack)
{
    test::RecordingUi screen;
    setresourcedir("/nonexistent-tovrin-pictures");
    {
        MainWindow window;
        const auto* picture = window.findChild<QLabel*>("picture");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->text(), "      tovrin  \n\n\n");
        EXPECT_TRUE(picture->pixmap().isNull());
        EXPECT_TRUE(window.windowIcon().isNull());
    }
    setresourcedir(":/images");
    EXPECT_TRUE(screen.hasline("no image main"));
    MainWindow window;
    EXPECT_FALSE(window.findChild<QLabel*>("picture")->pixmap().isNull());
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_FALSE(loadpicture("speakers_small.png").isNull());
}

TEST(MainWindow, WorkerUpdatesArriveInOrder)
{
    MainWindow window;
    setui(&qtui());
    std::thread worker([] {
        for (int i = 0; i <= 200; ++i) ui().setlabel(Label::playlabel, "step " + std::to_string(i));
        ui().setplaybutton(PlayButton::paused);
        ui().setlabel(Label::chanlabel3, "0", Tone::warning);
    });
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(text(window, "playlabel"), "step 200");
    EXPECT_EQ(window.buttonplay->text(), "Resume playback");
    EXPECT_TRUE(window.findChild<QLabel*>("chanlabel3")->styleSheet().contains("red"));
    setui(nullptr);
}

TEST(MainWindow, CloseButtonEndsTheProcessAtOnce)
{
    EXPECT_EXIT(
        {
            MainWindow window;
            window.show();
            window.close();
        },
        ::testing::ExitedWithCode(0), "");
}

// Started, the keyboard is in the Player tab, on the Play button: Space
// presses it, as in other players, and Right goes to the tab's seek keys and
// leaves the tab showing, rather than to the tab bar, which would turn to the
// Creator tab.
TEST(MainWindow, TheKeyboardStartsOnThePlayButton)
{
    auto window = startup(CommandLine{});
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget* focused = window->focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused, window->buttonplay) << focused->metaObject()->className();
    QSignalSpy pressed(window->buttonplay, &QPushButton::clicked);
    QTest::keyClick(focused, Qt::Key_Space);
    EXPECT_EQ(pressed.count(), 1);
    QTest::keyClick(focused, Qt::Key_Right);
    QApplication::processEvents();
    EXPECT_EQ(window->notebook->currentIndex(), 0);
}

// A Play that fails (here a file of one channel, which no player takes) says
// why in its "Error" box, and leaves the controls idle: the Play button and
// the state label say so, and the next Play is taken (it fails again, with a
// box of its own) instead of being refused until Stop.
TEST(MainWindow, AFailedPlayShowsItsReasonAndLeavesTheControlsIdle)
{
    const std::string path = test::writevorn("tovrin-mono.vorn", 1, 16, 48000, std::vector<std::int32_t>(4800, 100));
    CommandLine line;
    line.filename = path;
    auto window = startup(line);
    window->show();
    window->bufferbox->setChecked(true);
    const auto errorbox = []() -> QMessageBox* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget);
                box && box->isVisible() && box->windowTitle() == "Error")
                return box;
        return nullptr;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->buttonplay->click();
        QMessageBox* box = nullptr;
        for (int i = 0; i < 100 && !(box = errorbox()); ++i) QTest::qWait(20);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Something went wrong.");
        EXPECT_EQ(box->informativeText(), "unsupported channel count: 1");
        QApplication::processEvents();
        EXPECT_EQ(window->buttonplay->text(), "Play .vorn file");
        EXPECT_EQ(text(*window, "playlabel"), "   Stopped");
        box->done(0);
        QApplication::processEvents();
    }
    window->bufferbox->setChecked(false);
}
