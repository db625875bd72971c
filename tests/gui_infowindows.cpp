// The information windows on the offscreen platform, the Settings tab's buttons
// that open them, and files dropped on the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <chrono>
#include <functional>
#include <thread>

#include "app/cmdline.h"
#include "app/infowindows_gui.h"
#include "app/mainwindow_gui.h"
#include "core/colours.h"
#include "creator/wavprobe.h"
#include "largerfont.h"
#include "playback/loadedfile.h"
#include "support/recorder.h"
#include "support/vornfile.h"
#include "support/wavfile.h"
#include "widgets/colours_gui.h"
#include "widgets/resources_gui.h"

using namespace tovrin;

namespace {

// Runs the deletions that closed windows asked for.
void settle()
{
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The colour at the window's top left corner, as drawn.
QColor background(QWidget* window) { return window->grab().toImage().pixelColor(1, 1); }

void setscheme(int dark)
{
    umbrixvar = dark;
    qApp->setStyleSheet(schemestylesheet(dark));
}

QPushButton* button(QWidget* window, const char* name)
{
    auto* found = window->findChild<QPushButton*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The grid row and column of a widget in whatever grid holds it under top.
std::pair<int, int> gridcell(QWidget* top, QWidget* widget)
{
    for (QGridLayout* grid : top->findChildren<QGridLayout*>()) {
        const int index = grid->indexOf(widget);
        if (index >= 0) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(index, &row, &column, &rows, &columns);
            return {row, column};
        }
    }
    return {-1, -1};
}

template <typename Done>
bool waitfor(Done done)
{
    for (int i = 0; i < 500 && !done(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Drags the items onto target and, if it lets them in, drops them there.
// Whether it let them in.
bool drop(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    return true;
}

// Drags data over the middle of over, a widget of the shown window, and lets
// it go there: through the window's own handle, which finds the widget under
// the pointer as a drag from another program is found. Whether it was taken.
bool dropover(QWidget& window, QWidget* over, const QMimeData& data)
{
    QWindow* handle = window.windowHandle();
    if (!handle) return false;
    const QPointF at = over->mapTo(&window, over->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    if (!move.isAccepted()) return false;
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
    return event.isAccepted();
}

}  // namespace

TEST(InfoWindows, MetadataViewerFromThePlayerTabLabel)
{
    test::RecordingUi screen;
    setscheme(1);
    loadedfile() = LoadedFile{};
    MainWindow window;
    auto* label = window.findChild<QLabel*>("labelmetaitems");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(screen.hasline("no file open. no metadata to display"));
    ASSERT_EQ(screen.boxes().size(), 1u);
    EXPECT_EQ(screen.boxes()[0],
              std::make_pair(std::string("Error"), std::string("No .vorn file opened. No metadata to display.")));
    EXPECT_EQ(window.findChild<QWidget*>("metadataviewer"), nullptr);

    const std::string path = test::writevornbytes(
        "viewer.2.vorn", test::vornheader(2, 16, 48000, 0, {{"trck", "<i>Low</i> Tide"}, {"arti", "A & B"}}), {});
    ASSERT_TRUE(getvorninfo(path, Doer::header));
    QTest::mouseClick(label, Qt::LeftButton);
    auto* viewer = window.findChild<QWidget*>("metadataviewer");
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->windowTitle().isEmpty());
    auto* text = viewer->findChild<QPlainTextEdit*>("metadatatext");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), "b'trck'\n\t<i>Low</i> Tide\nb'arti'\n\tA & B");
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(background(viewer), QColor(Qt::black));
    viewer->close();
    settle();

    // From the keyboard: the label takes the focus, shown underlined, and
    // Space or Return opens the viewer.
    window.show();
    window.activateWindow();
    label->setFocus();
    ASSERT_TRUE(waitfor([&] { return label->hasFocus(); }));
    EXPECT_TRUE(label->font().underline());
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        QTest::keyClick(label, key);
        QPointer<QWidget> again = window.findChild<QWidget*>("metadataviewer");
        ASSERT_TRUE(again) << key;
        again->close();
        settle();
    }
    label->clearFocus();
    EXPECT_FALSE(label->font().underline());
    loadedfile() = LoadedFile{};
}

// The viewer's insertion cursor: pink on black, black on white.
TEST(InfoWindows, MetadataCursorTakesTheSchemesColour)
{
    test::RecordingUi screen;
    const std::string path =
        test::writevornbytes("cursor.2.vorn", test::vornheader(2, 16, 48000, 0, {{"trck", "Tide"}}), {});
    ASSERT_TRUE(getvorninfo(path, Doer::header));
    for (const int dark : {1, 0}) {
        setscheme(dark);
        QPointer<QWidget> viewer = showmetainfo(loadedfile().filename0, loadedfile().metalist, loadedfile().metaitems);
        ASSERT_TRUE(viewer);
        auto* text = viewer->findChild<QPlainTextEdit*>("metadatatext");
        ASSERT_NE(text, nullptr);
        viewer->activateWindow();
        text->setFocus();
        ASSERT_TRUE(waitfor([&] { return text->hasFocus(); }));
        const QImage drawn = text->viewport()->grab().toImage();
        const QRect at = text->cursorRect();
        const QColor caret = dark ? QColor("pink") : QColor(Qt::black);
        EXPECT_EQ(drawn.pixelColor(at.left(), at.center().y()), caret) << "scheme " << dark;
        EXPECT_EQ(drawn.pixelColor(at.left() + 1, at.center().y()), caret) << "scheme " << dark;
        viewer->close();
        settle();
    }
    setscheme(1);
    loadedfile() = LoadedFile{};
}

TEST(InfoWindows, EachOpensAndClosesOnItsOwnInTheSchemeOfItsOpening)
{
    test::RecordingUi screen;
    setscheme(1);
    MainWindow window;
    QPushButton* support = button(&window, "buttonsupport");
    QPushButton* howto = button(&window, "buttonhowto");
    ASSERT_TRUE(support && howto);
    QWidget* settings = window.notebook->widget(2);
    EXPECT_EQ(gridcell(settings, support), std::make_pair(28, 0));
    EXPECT_EQ(gridcell(settings, howto), std::make_pair(30, 0));
    EXPECT_EQ(support->text(), "Support me! / About");
    EXPECT_EQ(howto->text(), "How To Use");
    EXPECT_TRUE(support->property("outline").toBool());

    support->click();
    support->click();
    howto->click();
    QList<QPointer<QWidget>> windows;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && (top->objectName() == "about" || top->objectName() == "howto")) windows << top;
    ASSERT_EQ(windows.size(), 3);
    QPointer<QWidget> about = window.findChild<QWidget*>("about");
    EXPECT_EQ(about->windowTitle(), "Support me! / About");
    button(about, "viewheader")->click();
    QPointer<QWidget> header = window.findChild<QWidget*>("headerstructure");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->windowTitle(), "tovrin");
    EXPECT_EQ(background(header), QColor(Qt::black));

    // A scheme change leaves open windows alone; the next one takes it.
    umbrix();
    EXPECT_EQ(background(header), QColor(Qt::black));
    QPointer<QWidget> light = supporttime();
    EXPECT_EQ(background(light), QColor(Qt::white));

    // Each "Close window" closes its own window only.
    const QList<QPointer<QWidget>> all = windows + QList<QPointer<QWidget>>{header, light};
    for (qsizetype i = 0; i < all.size(); ++i) {
        ASSERT_TRUE(all[i]);
        QPushButton* close = button(all[i], "closewindow");
        ASSERT_TRUE(close);
        EXPECT_TRUE(close->property("outline").toBool());
        close->click();
        settle();
        for (qsizetype j = 0; j < all.size(); ++j)
            EXPECT_EQ(!all[j].isNull(), j > i) << "window " << j << " after closing " << i;
    }
    EXPECT_EQ(window.findChildren<QWidget*>("about").size(), 0);
    setscheme(1);
}

// From the keyboard alone: Escape closes each information window, whichever of
// its widgets has the focus (the metadata viewer has no button to reach).
TEST(InfoWindows, EscapeClosesEach)
{
    test::RecordingUi screen;
    setscheme(1);
    MainWindow window;
    const std::string path =
        test::writevornbytes("escape.2.vorn", test::vornheader(2, 16, 48000, 0, {{"trck", "Tide"}}), {});
    ASSERT_TRUE(getvorninfo(path, Doer::header));
    const std::pair<const char*, std::function<QWidget*()>> opens[] = {
        {"metadata viewer",
         [] { return showmetainfo(loadedfile().filename0, loadedfile().metalist, loadedfile().metaitems); }},
        {"header structure", [] { return headertime(); }},
        {"about", [] { return supporttime(); }},
        {"how to", [] { return howtouse(); }},
    };
    for (const auto& [name, open] : opens) {
        QPointer<QWidget> shown = open();
        ASSERT_TRUE(shown) << name;
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown)) << name;
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused && shown->isAncestorOf(focused) ? focused : shown.data(), Qt::Key_Escape);
        settle();
        EXPECT_TRUE(shown.isNull()) << name << " stays open";
        if (shown) shown->close();
        settle();
    }
    loadedfile() = LoadedFile{};
}

// As a user meets it: the real start-up (dark), the scheme button, then the
// About button. The About window is painted in the scheme of the moment,
// background and text, each time.
TEST(InfoWindows, AboutFromTheButtonsIsPaintedInTheSchemeOfTheMoment)
{
    test::RecordingUi screen;
    umbrixvar = 0;
    auto window = startup(CommandLine{});
    window->show();
    window->notebook->setCurrentIndex(2);
    for (const int dark : {0, 1}) {
        QTest::mouseClick(button(window.get(), "buttonumbrix"), Qt::LeftButton);
        ASSERT_EQ(umbrixvar.load(), dark);
        QTest::mouseClick(button(window.get(), "buttonsupport"), Qt::LeftButton);
        QList<QWidget*> abouts = window->findChildren<QWidget*>("about");
        ASSERT_EQ(abouts.size(), 1);
        QWidget* about = abouts.front();
        ASSERT_TRUE(waitfor([&] { return about->isVisible(); }));
        const QImage drawn = about->grab().toImage();
        const QColor paper = dark ? QColor(Qt::black) : QColor(Qt::white);
        EXPECT_EQ(drawn.pixelColor(1, 1), paper) << "scheme " << dark;
        // The licence paragraph: its text in the scheme's ink (white on black,
        // black on white).
        QLabel* paragraph = nullptr;
        for (QLabel* label : about->findChildren<QLabel*>())
            if (label->text().contains("licence")) paragraph = label;
        ASSERT_NE(paragraph, nullptr);
        const QRect area(paragraph->mapTo(about, QPoint()), paragraph->size());
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const int light = drawn.pixelColor(x, y).lightness();
                ink += dark ? light > 200 : light < 60;
            }
        EXPECT_GT(ink, 1000) << "scheme " << dark;
        about->close();
        settle();
    }
    EXPECT_EQ(umbrixvar.load(), 1);
}

TEST(InfoWindows, AboutLinksOpenTheirAddresses)
{
    test::RecordingUi screen;
    QPointer<QWidget> about = supporttime();
    const std::pair<const char*, const char*> links[] = {
        {"link3", "4.0 (.vorn) music:  https://tovrin.example/quad"},
        {"link1", "Stereo music:  https://tovrin.example/music"},
        {"link2", "Open source software:  https://tovrin.example/source"},
    };
    for (const auto& [name, shown] : links) {
        auto* link = about->findChild<QLabel*>(name);
        ASSERT_NE(link, nullptr) << name;
        EXPECT_EQ(link->text(), shown);
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor("#277fbc"));
        QTest::mouseClick(link, Qt::LeftButton);
    }
    EXPECT_EQ(screen.links(), (std::vector<std::string>{"https://tovrin.example/quad", "https://tovrin.example/music",
                                                        "https://tovrin.example/source"}));

    // From the keyboard: Tab reaches each link in turn, shown underlined, and
    // Space or Return follows it.
    about->activateWindow();
    QWidget* first = about->findChild<QLabel*>("link3");
    first->setFocus();
    ASSERT_TRUE(waitfor([&] { return first->hasFocus(); }));
    for (const auto& [name, shown] : links) {
        QWidget* focused = about->focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->objectName(), name);
        EXPECT_TRUE(focused->font().underline()) << name;
        QTest::keyClick(focused, name == std::string("link1") ? Qt::Key_Return : Qt::Key_Space);
        QTest::keyClick(focused, Qt::Key_Tab);
        EXPECT_FALSE(focused->font().underline()) << name;
    }
    EXPECT_EQ(screen.links().size(), 6u);
    EXPECT_EQ(screen.links().back(), "https://tovrin.example/source");
    EXPECT_EQ(about->focusWidget()->objectName(), "viewheader");
    about->close();
    settle();

    // An address the desktop cannot open is a console line.
    qtui().openlink("");
    EXPECT_TRUE(screen.hasline("Could not open  in a web browser"));
}

TEST(InfoWindows, HowToShowsTheKeyBindingsAndThePicture)
{
    test::RecordingUi screen;
    QPointer<QWidget> howto = howtouse();
    EXPECT_EQ(howto->windowTitle(), "How To Use");
    EXPECT_TRUE(screen.hasline("speakers image"));
    ASSERT_NE(howto->findChild<QLabel*>("speakers"), nullptr);
    button(howto, "showkeys")->click();
    auto* box = howto->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Key bindings");
    EXPECT_EQ(box->text(),
              "Key bindings:\n\nControl-o:  Open .vorn file\nControl-p:  Play .vorn file\n"
              "Control-s:  Stop playback\nSpacebar:  Press/click selected item or button\n"
              "TAB:  Change selected item");
    box->close();
    howto->close();
    settle();

    setresourcedir("/nonexistent-tovrin-pictures");
    howto = howtouse();
    setresourcedir(":/images");
    EXPECT_TRUE(screen.hasline("no image speakers"));
    EXPECT_EQ(howto->findChild<QLabel*>("speakers"), nullptr);
    bool fallback = false;
    for (QLabel* label : howto->findChildren<QLabel*>()) fallback |= label->text() == "Speakers Pics";
    EXPECT_TRUE(fallback);
    howto->close();
    settle();
}

// The offscreen screen is 800 x 800: narrower than the About window at its
// offset, and, with a large font (a high scale factor), shorter than every
// window. Each is moved and if need be cut down to the screen, and its content
// scrolls, so that all of it and its buttons can be reached.
TEST(InfoWindows, EachFitsOnASmallScreenWithEveryButtonReachable)
{
    test::RecordingUi screen;
    const std::string path =
        test::writevornbytes("fits.2.vorn", test::vornheader(2, 16, 48000, 0, {{"trck", std::string(200, 'W')}}), {});
    ASSERT_TRUE(getvorninfo(path, Doer::header));
    // Shown, the main window tells the decorations a window gets.
    MainWindow main;
    main.show();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const int scale : {1, 3}) {
        const test::LargerFont larger(scale);
        const std::pair<const char*, QPointer<QWidget>> windows[] = {
            {"metadata viewer", showmetainfo(loadedfile().filename0, loadedfile().metalist, loadedfile().metaitems)},
            {"header structure", headertime()},
            {"about", supporttime()},
            {"how to", howtouse()},
        };
        for (const auto& [name, window] : windows) {
            SCOPED_TRACE(std::string(name) + " at font scale " + std::to_string(scale));
            ASSERT_TRUE(window);
            const QRect frame = window->frameGeometry();
            EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                              << frame.height() << " on " << area.width() << "x" << area.height();
            auto* scroll = window->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            // Content narrower than the screen does not scroll sideways.
            if (scroll->widget()->minimumSizeHint().width() + 40 < area.width()) {
                EXPECT_GE(scroll->viewport()->width(), scroll->widget()->minimumSizeHint().width());
            }
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                scroll->ensureWidgetVisible(button);
                const QRect shown(button->mapTo(window, QPoint(0, 0)), button->size());
                EXPECT_TRUE(window->rect().contains(shown)) << button->text().toStdString();
            }
            window->close();
        }
        settle();
    }
    loadedfile() = LoadedFile{};
}

TEST(Drops, VornOpensWavsFillTheCreatorAnythingElseIsRefused)
{
    test::RecordingUi screen;
    loadedfile() = LoadedFile{};
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
    }
    MainWindow window;
    EXPECT_TRUE(window.acceptDrops());
    test::TempDir dir;
    const std::string vorn = test::writevorn("dropped.2.vorn", 2, 16, 48000, {1, 2, 3, 4});
    std::vector<std::string> wavs;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        test::writefile(dir.file(name), test::wav(2, 48000, 16, test::hex("0100 0200")));
        wavs.push_back(dir.file(name));
    }
    test::writefile(dir.file("notes.txt"), "just text");

    // A .vorn opens on the Player tab, whichever tab shows.
    window.notebook->setCurrentIndex(1);
    EXPECT_TRUE(drop(&window, {QUrl::fromLocalFile(QString::fromStdString(vorn))}));
    EXPECT_EQ(window.notebook->currentIndex(), 0);
    EXPECT_EQ(loadedfile().filename0, vorn);
    EXPECT_EQ(loadedfile().numchan00, 2u);

    // Anything else is refused as it comes in (the pointer says so before the
    // drop), with the reason on the console, and changes nothing: another
    // file, an address, a folder, WAVs off the Creator tab.
    screen.clear();
    window.notebook->setCurrentIndex(1);
    EXPECT_FALSE(drop(&window, {QUrl::fromLocalFile(QString::fromStdString(dir.file("notes.txt")))}));
    EXPECT_FALSE(drop(&window, {QUrl("https://tovrin.example/x.vorn")}));
    EXPECT_FALSE(drop(&window, {QUrl::fromLocalFile(QString::fromStdString(dir.path().string()))}));
    window.notebook->setCurrentIndex(0);
    EXPECT_FALSE(drop(&window, {QUrl::fromLocalFile(QString::fromStdString(wavs[0]))}));
    window.notebook->setCurrentIndex(1);
    EXPECT_EQ(screen.lines().size(), 4u);
    for (const std::string& line : screen.lines()) EXPECT_EQ(line.rfind("Drop not taken: ", 0), 0u) << line;
    EXPECT_EQ(loadedfile().filename0, vorn);
    EXPECT_EQ(window.notebook->currentIndex(), 1);

    // Three WAVs on the Creator tab fill the slots through the probe.
    QList<QUrl> urls;
    for (const std::string& wav : wavs) urls << QUrl::fromLocalFile(QString::fromStdString(wav));
    EXPECT_TRUE(drop(&window, urls));
    ASSERT_TRUE(waitfor([] { return !creatorsnapshot().filewav3.empty(); }));
    const CreatorInputs inputs = creatorsnapshot();
    EXPECT_EQ(inputs.filewav1, wavs[0]);
    EXPECT_EQ(inputs.filewav2, wavs[1]);
    EXPECT_EQ(inputs.filewav3, wavs[2]);
    EXPECT_EQ(inputs.wavinfo3.channels, 2);
    EXPECT_EQ(loadedfile().filename0, vorn);

    // Files of one drop that are refused are all said under Create, also when
    // a file dropped after them is taken.
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
    }
    test::writefile(dir.file("float.wav"), test::riff(test::chunk("fmt ", test::fmtbody(2, 48000, 32, 18, 3)) +
                                                      test::chunk("data", std::string(8, '\0'))));
    test::writefile(dir.file("three.wav"), test::wav(3, 48000, 16, test::hex("0100 0200 0300")));
    const auto url = [&](const char* name) { return QUrl::fromLocalFile(QString::fromStdString(dir.file(name))); };
    EXPECT_TRUE(drop(&window, {url("float.wav"), url("three.wav"), url("c.wav")}));
    const auto message = [&] { return screen.label(Label::labelcreatormessage); };
    EXPECT_TRUE(waitfor([&] {
        return message().find("float.wav") != std::string::npos && message().find("three.wav") != std::string::npos;
    })) << message();
    EXPECT_EQ(message(),
              "Not imported: float.wav is not integer PCM.\nConvert it to 8, 16 or 24 bit PCM first.\n"
              "Not imported: three.wav has 3 channels.\nUse files of 1, 2, 4 or 6 channels.");
    EXPECT_EQ(screen.labeltone(Label::labelcreatormessage), Tone::warning);
    EXPECT_EQ(creatorsnapshot().filewav1, "");
    EXPECT_EQ(creatorsnapshot().filewav2, "");
    EXPECT_EQ(creatorsnapshot().filewav3, wavs[2]);

    // Each dropped file takes its slot as it is dropped: one chosen for that
    // slot just after the drop stays there, however long the drop's probes take.
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
    }
    screen.clear();
    EXPECT_TRUE(drop(&window, {url("a.wav"), url("b.wav"), url("three.wav")}));
    ASSERT_TRUE(wavprobe(2, wavs[2]));
    ASSERT_TRUE(waitfor([&] { return screen.hasline("Cannot import wav with more than 4 channels."); }));
    EXPECT_EQ(creatorsnapshot().filewav1, wavs[0]);
    EXPECT_EQ(creatorsnapshot().filewav2, wavs[2]);
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
    }
    loadedfile() = LoadedFile{};
}

// A file manager offers dragged files as their addresses in text as well; let
// go over the Creator tab's name entry, they still reach the window (a .vorn
// opens, a WAV fills a slot) instead of going to the entry, whose filter
// refused the address and so took nothing. Plain text still goes in.
TEST(Drops, FilesLetGoOverAnEntryReachTheWindow)
{
    test::RecordingUi screen;
    loadedfile() = LoadedFile{};
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
    }
    MainWindow window;
    window.show();
    window.notebook->setCurrentIndex(1);
    QApplication::processEvents();
    auto* name = window.findChild<QLineEdit*>("entryvorn");
    ASSERT_NE(name, nullptr);
    test::TempDir dir;
    test::writefile(dir.file("a.wav"), test::wav(2, 48000, 16, test::hex("0100 0200")));
    const std::string vorn = test::writevorn("overentry.2.vorn", 2, 16, 48000, {1, 2, 3, 4});
    const auto asfilemanager = [](QMimeData& data, const std::string& path) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
        data.setUrls({url});
        data.setText(url.toString());
    };

    QMimeData wav;
    asfilemanager(wav, dir.file("a.wav"));
    EXPECT_TRUE(dropover(window, name, wav));
    ASSERT_TRUE(waitfor([] { return !creatorsnapshot().filewav1.empty(); }));
    EXPECT_EQ(creatorsnapshot().filewav1, dir.file("a.wav"));
    EXPECT_EQ(name->text(), "");

    QMimeData song;
    asfilemanager(song, vorn);
    EXPECT_TRUE(dropover(window, name, song));
    EXPECT_EQ(loadedfile().filename0, vorn);
    EXPECT_EQ(window.notebook->currentIndex(), 0);
    EXPECT_EQ(name->text(), "");

    window.notebook->setCurrentIndex(1);
    QApplication::processEvents();
    QMimeData text;
    text.setText("My Song");
    EXPECT_TRUE(dropover(window, name, text));
    EXPECT_EQ(name->text(), "My Song");

    {
        std::scoped_lock hold(creatorlock());
        creatorinputs() = CreatorInputs{};
    }
    loadedfile() = LoadedFile{};
}
