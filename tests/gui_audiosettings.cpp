// The Settings tab's audio block on the offscreen platform: its rows, the
// apply step, and the device chooser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/devices.h"
#include "core/colours.h"
#include "largerfont.h"
#include "settings/audiosettings_gui.h"
#include "support/recorder.h"
#include "support/reset.h"
#include "widgets/colours_gui.h"
#include "widgets/registry_gui.h"

using namespace tovrin;

namespace {

// The audio block built into a bare tab, without the main window. The tab owns the layouts and
// widgets once they are attached, so destroying it frees them and the raw pointers need no delete.
struct Settings {
    std::unique_ptr<QWidget> tab = std::make_unique<QWidget>();
    QGridLayout* left = new QGridLayout;
    QGridLayout* bottom = new QGridLayout;

    Settings()
    {
        // The grids hang on the tab's layout before the block is built, so that widgets added to
        // them become children of the tab, where menu() and box() search.
        auto* outer = new QVBoxLayout(tab.get());
        outer->addLayout(left);
        outer->addLayout(bottom);
        buildaudiosettings(left, bottom);
    }
    // The text of the cell in column 0, whatever kind of widget it holds. A menu's text gets the
    // prefix "menu:", so a label with the same words can't pass for it, and a missing cell gives
    // "<empty>" instead of a crash.
    QString at(QGridLayout* grid, int row) const
    {
        QLayoutItem* item = grid->itemAtPosition(row, 0);
        if (!item || !item->widget()) return "<empty>";
        if (auto* label = qobject_cast<QLabel*>(item->widget())) return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(item->widget())) return button->text();
        if (auto* menu = qobject_cast<QComboBox*>(item->widget())) return "menu:" + menu->currentText();
        return "<other>";
    }
    QComboBox* menu(const char* name) const { return tab->findChild<QComboBox*>(name); }
    QCheckBox* box() const { return tab->findChild<QCheckBox*>("chanmapperbox"); }
};

// The open chooser, or null. Visibility is tested as well as the name, because a closed window can
// still be among the top-level widgets until it is deleted.
QWidget* chooser()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "devicechooser" && widget->isVisible()) return widget;
    return nullptr;
}

}  // namespace

TEST(AudioSettings, RowsOfTheBlock)
{
    Settings block;
    // Only rows with a text to check are listed; 11, 13 and 15 are left out, so a change there
    // goes unnoticed by this test.
    const std::pair<int, QString> rows[] = {
        {0, "Change audio device"},
        {1, ""},
        {2, "Output channels\n"},
        {3, "Custom channel mapping\n(for pre-buffer mode or\nPulseAudio mode)"},
        {4, " "},
        {5, "For 2.0 channels:"},
        {6, "menu:[1,2]"},
        {7, " "},
        {8, "For 4.0 channels:"},
        {9, "menu:[1,2,3,4]"},
        {10, "Default: [1, 2, 3, 4]\n"},
        {12, "For 6.0 channels:"},
        {14, "menu:[1,2,3,4,5,6]"},
        {16, "Default: [1,2,3,4,5,6]"},
    };
    // Compared as std::string, which GoogleTest prints readably; the row number tells which entry
    // failed.
    for (const auto& [row, text] : rows) EXPECT_EQ(block.at(block.left, row).toStdString(), text.toStdString()) << row;
    EXPECT_EQ(block.box()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(block.box()->isChecked());
    EXPECT_EQ(block.menu("menu40")->count(), 4);
    EXPECT_EQ(block.menu("menu40")->itemText(3), "[3,4,5,6]");
    EXPECT_EQ(block.menu("menu60")->itemText(2), "[1,2,5,6,7,8]");

    auto* soundcard = block.tab->findChild<QLabel*>("labelsoundcard");
    ASSERT_NE(soundcard, nullptr);
    EXPECT_EQ(block.bottom->itemAtPosition(31, 0)->widget(), soundcard);
    EXPECT_EQ(soundcard->width(), 450);
    EXPECT_TRUE(soundcard->wordWrap());
}

// Changing a menu or the box must neither alter the maps nor print a line; applyaudiosettings is
// the step that carries both over.
TEST(AudioSettings, ShownChoicesTakeEffectOnlyWhenApplied)
{
    test::resetforTests();
    test::RecordingUi ui;
    Settings block;
    block.menu("menu40")->setCurrentText("[3,4,5,6]");
    block.box()->setChecked(true);
    EXPECT_EQ(channelmap0(4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(chanmapper2());
    EXPECT_TRUE(ui.lines().empty());

    applyaudiosettings();
    EXPECT_TRUE(chanmapper2());
    EXPECT_TRUE(ui.hasline("Custom channel mappings active"));
    // The chosen "[3,4,5,6]" counts outputs from 1. channelmap0 gives the same outputs counted
    // from 0, channelmap1 as they are shown, and the 2.0 map stays at its default since its menu
    // was not touched.
    EXPECT_EQ(channelmap0(4), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(channelmap1(4), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(channelmap1(2), (std::vector<int>{1, 2}));

    // Switching off goes the same way: clearing the box counts only after the next apply.
    block.box()->setChecked(false);
    applyaudiosettings();
    EXPECT_FALSE(chanmapper2());
    EXPECT_TRUE(ui.hasline("Custom channel mappings inactive"));
    // The maps and the switch outlive this block, so they are reset for the tests that follow.
    test::resetforTests();
}

TEST(DeviceChooserWindow, ListsEntriesAndSubmitsTheSelection)
{
    test::resetforTests();
    test::RecordingUi ui;
    // Taken before the window opens, as the reference for its list. The order matters as well as
    // the texts, because the row number is what gets submitted as the device choice.
    const std::vector<std::string> entries = chooserentries();

    choosedevice();
    QWidget* window = chooser();
    ASSERT_NE(window, nullptr);
    auto* list = window->findChild<QListWidget*>("devicelist");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), static_cast<int>(entries.size()));
    for (int i = 0; i < list->count(); ++i) EXPECT_EQ(list->item(i)->text().toStdString(), entries[i]);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(window->findChild<QLabel*>("chooserheading")->text(), "\nChoose your audio device:\n");

    // The device sound goes to now is marked.
    const std::optional<int> inuse = deviceinuse();
    // A host may report no device in use; then there is no marked row to check.
    if (inuse) {
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentRow(), *inuse);
        EXPECT_TRUE(list->currentItem()->isSelected());
    }

    // Nothing selected: "Please select", and the window closes.
    list->clearSelection();
    // Earlier lines are dropped, so that "Please select" can only come from the click below.
    ui.clear();
    window->findChild<QPushButton*>("buttonsubmit")->click();
    QApplication::processEvents();
    EXPECT_TRUE(ui.hasline("Please select"));
    EXPECT_EQ(chooser(), nullptr);
    // -1 stands for no choice: submitting an empty selection must leave it so.
    EXPECT_EQ(devicechoice.load(), -1);

    // The checks above hold on a host without audio devices too; those below need at least one
    // entry.
    if (entries.empty()) GTEST_SKIP() << "no audio devices on this host to choose from";
    choosedevice();
    window = chooser();
    ASSERT_NE(window, nullptr);
    list = window->findChild<QListWidget*>("devicelist");
    // Row 0 must arrive as device choice 0, both in the shared value and in the console line.
    list->setCurrentRow(0);
    window->findChild<QPushButton*>("buttonsubmit")->click();
    QApplication::processEvents();
    EXPECT_EQ(devicechoice.load(), 0);
    EXPECT_TRUE(ui.hasline("device choice 0"));
    EXPECT_EQ(chooser(), nullptr);
    test::resetforTests();
}

// From the keyboard alone: Escape closes the chooser with no choice and no
// "Please select"; Return in the list submits the entry it marks.
TEST(DeviceChooserWindow, EscapeClosesAndReturnSubmits)
{
    test::resetforTests();
    test::RecordingUi ui;
    // Opens the chooser with the keyboard focus in its list. ASSERT macros need a function
    // returning void, so the lambda uses EXPECT and returns null on failure, which the caller then
    // asserts on. The cast gives both returns the same type.
    const auto open = [] {
        choosedevice();
        QWidget* window = chooser();
        EXPECT_NE(window, nullptr);
        if (!window) return static_cast<QListWidget*>(nullptr);
        window->activateWindow();
        // Focus takes effect only in an active window, and activation may arrive late, so the test
        // waits for it before sending keys.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        auto* list = window->findChild<QListWidget*>("devicelist");
        list->setFocus();
        return list;
    };
    QListWidget* list = open();
    ASSERT_NE(list, nullptr);
    // The key goes to the list, where the focus is, and has to close the whole window from there.
    QTest::keyClick(list, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_FALSE(ui.hasline("Please select"));
    EXPECT_EQ(devicechoice.load(), -1);

    if (chooserentries().empty()) GTEST_SKIP() << "no audio devices on this host to choose from";
    list = open();
    ASSERT_NE(list, nullptr);
    // Marks the entry that Return is to submit, without a click on Submit.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(devicechoice.load(), 0);
    EXPECT_EQ(chooser(), nullptr);
    test::resetforTests();
}

// With a large font (a high scale factor) the chooser is larger than the
// offscreen screen: it is cut down to the screen and scrolls, so that the list
// and Submit can still be reached.
TEST(DeviceChooserWindow, FitsOnASmallScreenWithSubmitReachable)
{
    // Shown, the main window tells the decorations a window gets.
    QWidget main;
    setmainwindowwidget(&main);
    main.show();
    const test::LargerFont larger(3);
    choosedevice();
    QWidget* window = chooser();
    ASSERT_NE(window, nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // geometry() leaves out the window frame, so this checks the contents' rectangle against the
    // usable screen area.
    EXPECT_TRUE(area.contains(window->geometry()));
    auto* scroll = window->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    for (const char* name : {"devicelist", "buttonsubmit"}) {
        auto* widget = window->findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name;
        // Its top left corner scrolled into view.
        const QPoint corner = widget->mapTo(scroll->widget(), QPoint(0, 0));
        // Only the corner is asked for, with a margin of one pixel, since at this font size a
        // widget may be larger than the visible part. The corner is given in the scrolled
        // contents' coordinates, then checked in the window's.
        scroll->ensureVisible(corner.x(), corner.y(), 1, 1);
        EXPECT_TRUE(window->rect().contains(widget->mapTo(window, QPoint(0, 0)))) << name;
    }
    window->close();
    QApplication::processEvents();
}

// Runs the chooser once in each scheme, dark first, and then switches the application to the other
// one while the window is open.
TEST(DeviceChooserWindow, ColoursFollowTheScheme)
{
    for (int dark : {1, 0}) {
        // The variable and the application's style sheet are set together, and before the chooser
        // opens, so that it is built under the scheme being tested.
        umbrixvar.store(dark);
        qApp->setStyleSheet(schemestylesheet(dark));
        choosedevice();
        QWidget* window = chooser();
        ASSERT_NE(window, nullptr);
        auto* list = window->findChild<QListWidget*>("devicelist");
        auto* heading = window->findChild<QLabel*>("chooserheading");
        // Style sheet colours reach a widget's palette when it is polished; forcing that here
        // keeps the checks below from reading an older palette.
        list->ensurePolished();
        heading->ensurePolished();
        window->ensurePolished();
        EXPECT_EQ(list->palette().color(QPalette::Base), dark ? QColor("black") : QColor("white")) << dark;
        EXPECT_EQ(list->palette().color(QPalette::Text), dark ? QColor("white") : QColor("black")) << dark;
        EXPECT_EQ(window->palette().color(QPalette::Window), dark ? QColor("black") : QColor("white")) << dark;
        // The heading's colour is checked in the dark scheme only.
        if (dark) {
            EXPECT_EQ(heading->palette().color(QPalette::WindowText), QColor("pink"));
        }
        // The scheme changes while the chooser is open: all of it keeps the old one.
        auto* submit = window->findChild<QPushButton*>("buttonsubmit");
        ASSERT_NE(submit, nullptr);
        // Remembered rather than spelled out: the check after the switch needs only that the
        // colour is unchanged.
        const QColor button = submit->palette().color(QPalette::Button);
        qApp->setStyleSheet(schemestylesheet(1 - dark));
        submit->ensurePolished();
        EXPECT_EQ(submit->palette().color(QPalette::Button), button) << dark;
        EXPECT_EQ(list->palette().color(QPalette::Base), dark ? QColor("black") : QColor("white")) << dark;
        // Closed before the next round, or chooser() could return this window instead of the new
        // one.
        window->close();
        QApplication::processEvents();
    }
    // The variable and the style sheet belong to the whole process, so both are put back for later
    // tests.
    umbrixvar.store(0);
    qApp->setStyleSheet(QString());
}
