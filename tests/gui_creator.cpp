// The track info dialog and the Creator tab's filtered entry, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include "audio/backend.h"
#include "creator/creatortab_gui.h"
#include "creator/trackinfo.h"
#include "creator/trackinfo_gui.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "largerfont.h"
#include "playback/loadedfile.h"
#include "support/recorder.h"
#include "support/reset.h"
#include "support/wavfile.h"
#include "widgets/registry_gui.h"

#include <QPushButton>
#include <chrono>
#include <thread>
#include <vector>

using namespace tovrin;

namespace {

QLineEdit* entry(QDialog* dialog, const char* name)
{
    auto* found = dialog->findChild<QLineEdit*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Closes the dialog and lets its deferred deletion happen.
void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(TrackInfoDialog, returnSubmitsClosingDiscardsReopeningShowsTheLastTexts)
{
    test::resetforTests();
    test::RecordingUi rec;
    QDialog* dialog = addtrackinfo();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Add track info");
    QApplication::setActiveWindow(dialog);
    EXPECT_EQ(QApplication::focusWidget(), entry(dialog, "trackentry"));

    QTest::keyClicks(entry(dialog, "trackentry"), "Song two  ");
    QTest::keyClicks(entry(dialog, "yearentry"), "19x99");  // the x is refused
    QTest::keyClicks(entry(dialog, "tracknumentry"), "4/12");
    QTest::keyClicks(entry(dialog, "albumentry"), "A/B");  // the slash is refused
    entry(dialog, "artistentry")->insert("AC/DC");         // a paste with a slash is refused whole
    EXPECT_EQ(entry(dialog, "artistentry")->text(), "");
    QTest::keyClick(entry(dialog, "albumentry"), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    settle();
    EXPECT_EQ(trackinfo().tracknamec, "Song two");
    EXPECT_EQ(trackinfo().yearnumc, "1999");
    EXPECT_EQ(trackinfo().tracknumc, "4/12");
    EXPECT_EQ(trackinfo().albumnamec, "AB");
    EXPECT_EQ(rec.label(Label::labelinfoadded), "Track info saved");

    // Edits closed away are lost; the dialog offers the submitted texts again.
    dialog = addtrackinfo();
    EXPECT_EQ(entry(dialog, "trackentry")->text(), "Song two");
    EXPECT_EQ(entry(dialog, "yearentry")->text(), "1999");
    entry(dialog, "trackentry")->setText("Other");
    dialog->close();
    EXPECT_EQ(trackinfo().tracknamec, "Song two");
    dialog = addtrackinfo();  // at once, before the closed one is gone
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(entry(dialog, "trackentry")->text(), "Song two");

    // Entries hold at most 255 characters.
    QLineEdit* track = entry(dialog, "trackentry");
    track->clear();
    track->insert(QString(300, 'x'));
    EXPECT_EQ(track->text().size(), 255);
    dialog->close();
    settle();
}

// With a large font (a high scale factor) the dialog is taller than the
// offscreen screen: it is cut down to the screen and scrolls, so that Submit
// can still be reached.
TEST(TrackInfoDialog, fitsOnASmallScreenWithSubmitReachable)
{
    test::resetforTests();
    test::RecordingUi rec;
    // Shown, the main window tells the decorations a window gets.
    QWidget main;
    setmainwindowwidget(&main);
    main.show();
    const test::LargerFont larger(3);
    QDialog* dialog = addtrackinfo();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(dialog->frameGeometry()));
    auto* scroll = dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QPushButton* submit = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "Submit track info") submit = button;
    ASSERT_NE(submit, nullptr);
    scroll->ensureWidgetVisible(submit);
    EXPECT_TRUE(dialog->rect().contains(QRect(submit->mapTo(dialog, QPoint(0, 0)), submit->size())));
    dialog->close();
    settle();
}

// The Creator tab on a bare widget. Its offer to open a created file opens it
// as the window would (without showing the Player tab, which is not there).
struct CreatorPage {
    CreatorPage()
    {
        buildcreatortab(&tab, [this](const std::string& path) {
            opened.push_back(path);
            openvorn("", path);
        });
    }
    template <typename T>
    T* find(const char* name)
    {
        auto* found = tab.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QWidget tab;
    std::vector<std::string> opened;
};

// Runs the event loop until done() holds (or 5 s pass).
template <typename Done>
bool waitfor(Done done)
{
    for (int i = 0; i < 500 && !done(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QCoreApplication::processEvents();
    return done();
}

TEST(CreatorTab, nameEntryRefusesDots)
{
    test::RecordingUi rec;
    CreatorPage page;
    QWidget& tab = page.tab;
    auto* name = tab.findChild<QLineEdit*>("entryvorn");
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, "my.song");
    EXPECT_EQ(name->text(), "mysong");

    // Create takes the name and inputs at the click and writes on a worker.
    test::TempDir dir;
    test::writefile(dir.file("a.wav"), test::wav(2, 44100, 16, test::hex("0201 0403")));
    test::resetforTests();
    ASSERT_TRUE(wavprobe(1, dir.file("a.wav")));
    customdir1() = dir.path().string();
    QTest::mouseClick(tab.findChild<QPushButton*>("createvorn"), Qt::LeftButton);
    name->setText("changed");  // too late to matter
    for (int i = 0; i < 500 && !rec.hasline("File exported as mysong.2.vorn with 2 channels"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(rec.hasline("File exported as mysong.2.vorn with 2 channels"));
    EXPECT_EQ(dir.listing(), "a.wav mysong.2.vorn");
    test::resetforTests();
}

// Create is one creation at a time: a second click while one runs does not
// start another writing the same file. A file written over the one selected on
// the Player tab has its header read again, or Play would decode the new audio
// with the old header's length (here one byte off: noise).
TEST(CreatorTab, oneCreationAtATimeAndTheSelectedFileFollowsItsNewHeader)
{
    test::resetforTests();
    test::RecordingUi rec;
    CreatorPage page;
    test::TempDir dir;
    test::writefile(dir.file("a.wav"), test::wav(2, 44100, 16, test::hex("0201 0403")));
    ASSERT_TRUE(wavprobe(1, dir.file("a.wav")));
    customdir1() = dir.path().string();
    page.find<QLineEdit>("entryvorn")->setText("song");
    auto* create = page.find<QPushButton>("createvorn");
    const auto exported = [&] {
        int count = 0;
        for (const std::string& line : rec.lines()) count += line.rfind("File exported as song.2.vorn", 0) == 0;
        return count;
    };

    trackinfo().tracknamec = "ab";
    QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_FALSE(create->isEnabled());
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(waitfor([&] { return create->isEnabled(); }));
    EXPECT_EQ(exported(), 1);
    EXPECT_EQ(dir.listing(), "a.wav song.2.vorn");

    // Opened from the result as the file chooser would open it.
    setactivebackend(BackendKind::alternative);  // no PortAudio start for the Play to come
    auto* open = page.find<QPushButton>("opencreated");
    page.tab.show();
    ASSERT_TRUE(waitfor([&] { return open->isVisible(); }));
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(page.opened, std::vector<std::string>{(dir.path() / "song.2.vorn").string()});
    EXPECT_EQ(rec.label(Label::labelopen1), "Selected file:\nsong.2.vorn");
    EXPECT_EQ(loadedfile().maindir, dir.path().string());
    EXPECT_EQ(loadedfile().headsize00, 77u);

    trackinfo().tracknamec = "abc";
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(waitfor([&] { return exported() == 2 && create->isEnabled(); }));
    EXPECT_EQ(loadedfile().headsize00, 78u);
    EXPECT_EQ(loadedfile().trackname, "abc");

    // A refusal gives the button back as well.
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs().filewav1.clear();
    }
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(waitfor([&] { return create->isEnabled(); }));
    EXPECT_EQ(rec.label(Label::labelcreatormessage), "Please select 1 to 3 .wav files first.");
    test::resetforTests();
}

}  // namespace
