// The Player tab's additions on the offscreen platform: time, routing line and
// meters read from the players' progress; check boxes; wrapped labels.
#include <gtest/gtest.h>
#include <pulse/channelmap.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextLayout>
#include <filesystem>
#include <fstream>

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/mainwindow_gui.h"
#include "app/playerview_gui.h"
#include "audio/channelmaps.h"
#include "audio/meters.h"
#include "audio/positions.h"
#include "core/colours.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "format/vorn.h"
#include "playback/control.h"
#include "playback/loadedfile.h"
#include "playback/progress.h"
#include "playback/state.h"
#include "support/recorder.h"
#include "support/wavfile.h"
#include "widgets/colours_gui.h"
#include "widgets/wraplabel_gui.h"

using namespace tovrin;

namespace {

QString text(const QWidget& window, const std::string& name)
{
    const auto* label = window.findChild<QLabel*>(QString::fromStdString(name));
    return label ? labeltext(label) : QStringLiteral("<missing %1>").arg(QString::fromStdString(name));
}

std::string writevorn(const std::string& name, std::uint32_t channels, std::uint64_t seconds)
{
    const auto path = (std::filesystem::temp_directory_path() / name).string();
    const auto header =
        encodeheader({0, static_cast<std::uint16_t>(channels), 16, 48000, 2 * channels * 48000 * seconds, {}});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    return path;
}

// Lets the view's timer run a few times.
void tick()
{
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(40);
    }
}

}  // namespace

// Idle with a file: "0:00 / length", the routing of the next Play, meters at
// silence. Playing: the position, the routing in use and the level of each
// channel. After the end: back to "0:00 / length" and silence.
TEST(PlayerView, TimeRoutingAndMetersFollowThePlayback)
{
    umbrixvar = 1;
    const std::string path = writevorn("tovrin-view.4.vorn", 4, 125);
    MainWindow window;
    setui(&qtui());
    buffervar.store(false);
    openvorn(path);
    tick();
    EXPECT_EQ(text(window, "playtime"), "0:00 / 2:05");
    EXPECT_EQ(text(window, "routinglabel"), "Channels to outputs: 1 \u2192 1, 2 \u2192 2, 3 \u2192 3, 4 \u2192 4");
    auto* meters = window.findChild<LevelMeters*>("levelmeters");
    ASSERT_NE(meters, nullptr);
    ASSERT_EQ(meters->levels().size(), 4u);
    EXPECT_FALSE(window.findChild<QSlider*>("seekbar")->isEnabled());

    // A player hands over sound: channel 1 at half scale, channel 3 silent.
    progressstart(48000 * 125, 48000, {0, 1, 4, 5});
    playprogress().position.store(48000 * 83);
    std::vector<float> block(128 * 4, 0.0f);
    for (std::size_t f = 0; f < 128; ++f) {
        block[f * 4] = f % 2 ? 0.5f : -0.5f;
        block[f * 4 + 1] = 0.1f;
        block[f * 4 + 3] = 1.0f;
    }
    for (int i = 0; i < 6; ++i) {  // a steady signal, as a player hands it over
        outputmeters().record(block.data(), 128, 4);
        QTest::qWait(20);
    }
    EXPECT_EQ(text(window, "playtime"), "1:23 / 2:05");
    EXPECT_EQ(text(window, "routinglabel"), "Channels to outputs: 1 \u2192 1, 2 \u2192 2, 3 \u2192 5, 4 \u2192 6");
    EXPECT_TRUE(window.findChild<QSlider*>("seekbar")->isEnabled());
    ASSERT_EQ(meters->levels().size(), 4u);
    EXPECT_NEAR(meters->levels()[0], -6.02, 1.0);
    EXPECT_NEAR(meters->levels()[1], -20.0, 1.0);
    EXPECT_EQ(meters->levels()[2], -60.0);
    EXPECT_NEAR(meters->levels()[3], 0.0, 1.0);

    progressend();
    tick();
    EXPECT_EQ(text(window, "playtime"), "0:00 / 2:05");
    for (double level : meters->levels()) EXPECT_EQ(level, -60.0);
    setui(nullptr);
    std::filesystem::remove(path);
}

// Songs of over a day: hours past 24 in the time, and a seek bar in tenths of
// a second, up to a length (a sparse file with a forged header) whose frames
// times ten do not fit in 64 bits.
TEST(PlayerView, LongSongsShowTheirTimeAndSeekBar)
{
    MainWindow window;
    setui(&qtui());
    auto* bar = window.findChild<QSlider*>("seekbar");
    ASSERT_NE(bar, nullptr);
    struct Case {
        std::uint64_t length, position;
        const char* time;
        int maximum, value;
    };
    for (const Case& c :
         {Case{48000ull * 90000, 48000ull * 86399 + 47999, "23:59:59 / 25:00:00", 900000, 863999},
          Case{1844674407370955162ull, 48000ull * 3600, "1:00:00 / 10675199116:43:48", 1 << 30, 36000}}) {
        SCOPED_TRACE(c.time);
        progressstart(c.length, 48000, {0, 1});
        playprogress().position.store(c.position);
        tick();
        EXPECT_EQ(text(window, "playtime"), c.time);
        EXPECT_EQ(bar->maximum(), c.maximum);
        EXPECT_EQ(bar->value(), c.value);
        progressend();
    }
    setui(nullptr);
}

// With nothing moving (no file, stopped, paused) the view's timer slows to
// once a second, so that an idle window does not wake the processor 30 times
// a second; a change posted by logic or a key press brings the quick pace back
// at once, and a playback keeps it.
TEST(PlayerView, TheTimerSlowsDownWhileNothingMoves)
{
    const auto waitfor = [](int interval) {
        return QTest::qWaitFor([&] { return playerviewinterval() == interval; }, 4000);
    };
    MainWindow window;
    window.show();
    setui(&qtui());
    progressend();
    ASSERT_TRUE(waitfor(1000)) << playerviewinterval();

    ui().setlabel(Label::playlabel, "   Playing");
    QTest::qWait(1);
    EXPECT_EQ(playerviewinterval(), 33);
    progressstart(48000 * 60, 48000, {0, 1});
    QTest::qWait(1500);
    EXPECT_EQ(playerviewinterval(), 33) << "slowed down while playing";

    // A seek key while paused, taken by its shortcut (no key press reaches a widget).
    playbackstate().pauser.store(true);
    EXPECT_TRUE(waitfor(1000)) << "paused";
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget* play = window.findChild<QWidget*>("buttonplay");
    play->setFocus();
    QTest::keyClick(play, Qt::Key_Right);
    EXPECT_GE(playprogress().seekrequest.load(), 0) << "the seek key did not seek";
    EXPECT_EQ(playerviewinterval(), 33);
    EXPECT_TRUE(waitfor(1000)) << "paused";
    QTest::mouseClick(play, Qt::LeftButton, {}, QPoint(-5, -5));  // a click beside it: input, no action
    EXPECT_EQ(playerviewinterval(), 33);

    playbackstate().pauser.store(false);
    progressend();
    EXPECT_TRUE(waitfor(1000)) << "stopped";
    setui(nullptr);
}

// With the sink's positions known, the routing line and the meters name each
// output's speaker, and a 6.0 file whose channels 5-6 reach the centre and the
// LFE of a sink with sides shows the note naming the entry for the sides;
// once the saved map reaches them the note goes. Without positions: numbers alone.
TEST(PlayerView, PositionsAndTheSixNote)
{
    const std::string path = writevorn("tovrin-view.6.vorn", 6, 3);
    MainWindow window;
    setui(&qtui());
    buffervar.store(false);
    setactivebackend(BackendKind::alternative);
    setknownpositions({PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_REAR_LEFT,
                       PA_CHANNEL_POSITION_REAR_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_LFE,
                       PA_CHANNEL_POSITION_SIDE_LEFT, PA_CHANNEL_POSITION_SIDE_RIGHT});
    openvorn(path);
    tick();
    EXPECT_EQ(text(window, "routinglabel"),
              "Channels to outputs: 1 \u2192 1 (front left), 2 \u2192 2 (front right), 3 \u2192 3 (rear left), "
              "4 \u2192 4 (rear right), 5 \u2192 5 (front center), 6 \u2192 6 (LFE)");
    auto* meters = window.findChild<LevelMeters*>("levelmeters");
    ASSERT_NE(meters, nullptr);
    ASSERT_EQ(meters->names().size(), 6u);
    EXPECT_EQ(meters->names()[4], "Out 5 (front center)");
    const QSize withpositions = meters->sizeHint();
    auto* note = window.findChild<QLabel*>("sixnote");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(text(window, "sixnote").contains("\"[1,2,3,4,7,8]\""));

    applychannelmaps(false, "[1,2]", "[1,2,3,4]", "[1,2,3,4,7,8]");
    tick();
    EXPECT_TRUE(note->isHidden());
    EXPECT_TRUE(text(window, "routinglabel").endsWith("6 \u2192 8 (side right)"));

    // A card whose positions are not known.
    setknownpositions({});
    tick();
    EXPECT_EQ(text(window, "routinglabel"),
              "Channels to outputs: 1 \u2192 1, 2 \u2192 2, 3 \u2192 3, 4 \u2192 4, 5 \u2192 7, 6 \u2192 8");
    EXPECT_EQ(meters->names()[5], "Out 8");
    EXPECT_LT(meters->sizeHint().height(), withpositions.height());
    EXPECT_EQ(meters->sizeHint().width(), withpositions.width());

    resetchannelmaps();
    resetpositions();
    setactivebackend(BackendKind::primary);
    setui(nullptr);
    std::filesystem::remove(path);
}

// A header may claim any channel count up to 16,777,215. Idle, the routing line
// and the meters show as many channels as a playback does, not one per claimed
// channel on every tick (a window that froze and took gigabytes).
TEST(PlayerView, AHugeChannelCountShowsTheChannelsAPlaybackShows)
{
    const std::string path = writevorn("tovrin-view-wide.vorn", 1000, 1);
    MainWindow window;
    setui(&qtui());
    buffervar.store(false);
    openvorn(path);
    tick();
    EXPECT_EQ(loadedfile().numchan00, 1000u);
    EXPECT_EQ(text(window, "routinglabel"),
              "Channels to outputs: 1 \u2192 1, 2 \u2192 2, 3 \u2192 3, 4 \u2192 4, 5 \u2192 5, 6 \u2192 6, "
              "7 \u2192 7, 8 \u2192 8");
    auto* meters = window.findChild<LevelMeters*>("levelmeters");
    ASSERT_NE(meters, nullptr);
    EXPECT_EQ(meters->levels().size(), static_cast<std::size_t>(PlayProgress::maxchannels));
    setui(nullptr);
    std::filesystem::remove(path);
}

// A ticked box keeps the indicator's size (the text does not move) and shows a
// mark in the scheme's colours; an unticked one shows none.
TEST(PlayerView, CheckBoxesDrawAMarkAtOneSize)
{
    for (const int dark : {1, 0}) {
        umbrixvar = dark == 1 ? 0 : 1;
        umbrix();
        ASSERT_EQ(umbrixvar.load(), dark);
        QCheckBox box("Custom channel mapping");
        box.ensurePolished();
        box.resize(box.sizeHint());
        const QSize unticked = box.sizeHint();
        QStyleOptionButton option;
        option.initFrom(&box);
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        EXPECT_EQ(indicator.size(), QSize(checkindicatorsize, checkindicatorsize));
        const QImage off = box.grab().toImage();
        box.setChecked(true);
        EXPECT_EQ(box.sizeHint(), unticked);
        const QImage on = box.grab().toImage();
        const QColor mark = dark ? QColor("pink") : QColor(Qt::black);
        const auto markpixels = [&](const QImage& image) {
            int count = 0;
            const QRect inside = indicator.adjusted(2, 2, -2, -2);
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (std::abs(c.red() - mark.red()) < 60 && std::abs(c.green() - mark.green()) < 60 &&
                        std::abs(c.blue() - mark.blue()) < 60)
                        ++count;
                }
            return count;
        };
        EXPECT_EQ(markpixels(off), 0) << "scheme " << dark;
        EXPECT_GT(markpixels(on), 8) << "scheme " << dark;
        // Not a solid square: the indicator's inner corners keep the box's own colour.
        const QColor area = dark ? QColor(Qt::black) : QColor(Qt::white);
        EXPECT_EQ(on.pixelColor(indicator.left() + 2, indicator.bottom() - 2), area) << "scheme " << dark;
    }
}

// A wrapped label shrinks back after a long text, and an empty text sets no
// negative size (Qt would warn on the console).
TEST(PlayerView, WrappedLabelsFitTheirText)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            // The offscreen platform's own remark on showing a window is not ours.
            if (type != QtDebugMsg && !message.contains("propagateSizeHints")) warnings << message;
        });
    MainWindow window;
    window.show();
    setui(&qtui());
    auto* label = window.findChild<QLabel*>("labelopen1");
    ui().setlabel(Label::labelopen1,
                  "Selected file:\n/a/rather/long/folder/name/that/goes/on/and/on/for/some/while/"
                  "longer/than/one/line/and/more/still/song.4.vorn");
    ui().setlabel(Label::labelcreatormessage, "");
    QTest::qWait(50);
    const int tall = label->height();
    EXPECT_GE(tall, 4 * label->fontMetrics().lineSpacing());
    ui().setlabel(Label::labelopen1, "Selected file:\nsong.4.vorn");
    QTest::qWait(50);
    EXPECT_LT(label->height(), tall);
    EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    setui(nullptr);
}

// After a creation the Creator tab offers the new file; the offer opens it on
// the Player tab. The next creation clears the previous result at its start.
TEST(PlayerView, CreatedFileOpensOnThePlayerTab)
{
    const auto folder = std::filesystem::temp_directory_path() / "tovrin-offer";
    std::filesystem::create_directories(folder);
    const auto wavpath = folder / "in.wav";
    test::writefile(wavpath, test::wav(2, 48000, 16, std::string(4 * 4800, '\1')));
    MainWindow window;
    setui(&qtui());
    customdir1() = folder.string();
    ASSERT_TRUE(wavprobe(1, wavpath.string()));
    window.findChild<QLineEdit*>("entryvorn")->setText("offer");
    auto* offer = window.findChild<QPushButton*>("opencreated");
    ASSERT_NE(offer, nullptr);
    EXPECT_TRUE(offer->isHidden());
    window.findChild<QPushButton*>("createvorn")->click();
    for (int i = 0; i < 100 && offer->isHidden(); ++i) QTest::qWait(20);
    ASSERT_FALSE(offer->isHidden());
    EXPECT_TRUE(
        text(window, "label" + std::to_string(static_cast<int>(Label::labelcreated1))).contains("offer.2.vorn"));

    window.notebook->setCurrentIndex(1);
    offer->click();
    QApplication::processEvents();
    EXPECT_EQ(window.notebook->currentIndex(), 0);
    EXPECT_EQ(loadedfile().filename0, (folder / "offer.2.vorn").string());

    // A second creation starts: the old result and the offer go at once.
    std::filesystem::remove(folder / "offer.2.vorn");
    window.findChild<QPushButton*>("createvorn")->click();
    EXPECT_TRUE(offer->isHidden());
    EXPECT_EQ(text(window, "label" + std::to_string(static_cast<int>(Label::labelcreated1))),
              ".vorn file exported as:\n");
    for (int i = 0; i < 100 && offer->isHidden(); ++i) QTest::qWait(20);
    setui(nullptr);
    customdir1().clear();
    std::filesystem::remove_all(folder);
}

// Eight channels on a shown window: the routing line takes three lines in its
// column (wider than the line wraps at) and shows all of them, and the meters'
// names stay apart however narrow the column.
TEST(PlayerView, EightChannelsShowWholeInTheRightColumn)
{
    umbrixvar = 1;
    const std::string path = writevorn("tovrin-view-eight.vorn", 8, 1);
    MainWindow window;
    window.show();
    setui(&qtui());
    buffervar.store(false);
    openvorn(path);
    tick();
    auto* route = window.findChild<QLabel*>("routinglabel");
    ASSERT_NE(route, nullptr);
    const QRect needed =
        route->fontMetrics().boundingRect(QRect(0, 0, route->width(), 10000), Qt::TextWordWrap, route->text());
    EXPECT_GE(needed.height(), 3 * route->fontMetrics().lineSpacing());
    EXPECT_GE(route->height(), needed.height());
    // Lines break between pairs, never inside "channel → output".
    QTextLayout layout(route->text(), route->font());
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrapping);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(route->contentsRect().width());
        const QString shown = route->text().mid(line.textStart(), line.textLength()).trimmed();
        EXPECT_FALSE(shown.startsWith(QChar(0x2192)) || shown.endsWith(QChar(0x2192))) << shown.toStdString();
    }
    layout.endLayout();

    auto* meters = window.findChild<LevelMeters*>("levelmeters");
    ASSERT_NE(meters, nullptr);
    for (const int width : {meters->sizeHint().width(), 250, 160}) {
        meters->resize(width, meters->sizeHint().height());
        const QImage image = meters->grab().toImage();
        const int slot = width / 8;
        // No text on the line between two meters' slots: only the background there.
        const QColor background = image.pixelColor(0, image.height() - 1);
        for (int k = 1; k < 8; ++k)
            for (int y = image.height() - meters->fontMetrics().height() - 2; y < image.height(); ++y)
                EXPECT_EQ(image.pixelColor(k * slot, y), background) << "width " << width << ", slot " << k;
    }
    setui(nullptr);
    std::filesystem::remove(path);
}

// A word longer than a wrapped label (a title without spaces) breaks where the
// label's width ends, so that no line runs past it and no glyph is cut; words
// that fit, and characters made of several code units, stay whole.
TEST(PlayerView, LongWordsBreakAtTheLabelsWidth)
{
    MainWindow window;
    window.show();
    setui(&qtui());
    auto* label = window.findChild<QLabel*>("labelaudio9");
    ASSERT_NE(label, nullptr);
    const QString wide = QString(70, 'W');
    const QString faces = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(40);
    const QString accents = QString::fromUtf8("e\xCC\x81").repeated(60);
    const QString sentence = "Serenade for Strings in C major, the composer's own recording";
    for (const QString& title : {wide, QString(90, 'm'), faces, accents, sentence}) {
        ui().setlabel(Label::labelaudio9, ("Track name: " + title).toStdString());
        QTest::qWait(10);
        EXPECT_EQ(labeltext(label), "Track name: " + title);
        EXPECT_TRUE(label->text().isValidUtf16());
        // A screen reader gets the title as it is, without the break points.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), "Track name: " + title);
        if (title == sentence) {
            EXPECT_FALSE(label->text().contains(QChar(0x200B)));
            continue;
        }
        // Each piece between break points fits the label.
        const QStringList pieces = label->text().split(QRegularExpression("[\\s\\x{200B}]"), Qt::SkipEmptyParts);
        EXPECT_GT(pieces.size(), 2);
        for (const QString& piece : pieces) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(piece), label->contentsRect().width())
                << piece.toStdString();
        }
        // No break point between a letter and its accent.
        const QString shown = label->text();
        for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
            if (shown.at(i) == QChar(0x200B)) {
                EXPECT_FALSE(shown.at(i + 1).isMark()) << i;
            }
        }
        EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
    }
    setui(nullptr);
}

// Left, Right and Home seek wherever the focus is on the Player tab: on a
// button, or on the page itself (a click on its background when it scrolls).
TEST(PlayerView, SeekKeysWorkAnywhereOnTheTab)
{
    MainWindow window;
    window.resize(window.sizeHint().width(), 300);  // the page scrolls
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* page = window.notebook->widget(0);
    ASSERT_EQ(page->focusPolicy(), Qt::StrongFocus);
    progressstart(48000 * 125, 48000, {0, 1});
    for (QWidget* focus : {static_cast<QWidget*>(window.findChild<QPushButton*>("buttonplay")), page}) {
        focus->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus->hasFocus(); }));
        playprogress().seekrequest.store(-1);
        QTest::keyClick(focus, Qt::Key_Right);
        EXPECT_EQ(playprogress().seekrequest.load(), 10 * 48000) << focus->metaObject()->className();
    }
    progressend();
    playprogress().seekrequest.store(-1);
}
