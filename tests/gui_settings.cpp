// The Settings tab on the offscreen platform: its rows, the back-end box at
// start, the header override entry, the folder chooser, and that shown choices
// take effect only on Save. (The restart itself runs in a process of its own:
// test_restart.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "settings/settingstab_gui.h"
#include "support/recorder.h"
#include "widgets/colours_gui.h"

using namespace tovrin;

namespace {

struct Tab {
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    // The window hands the tab the buttons of its information windows.
    Tab() { buildsettingstab(widget.get(), {new QPushButton("about"), new QPushButton("howto")}); }

    QGridLayout* grid(int which) const
    {
        // splittab: outer holds the row of the two columns, then the bottom region.
        auto* outer = static_cast<QLayout*>(widget->layout());
        auto* row = outer->itemAt(0)->layout();
        if (which == 2) return static_cast<QGridLayout*>(outer->itemAt(1)->layout());
        return static_cast<QGridLayout*>(row->itemAt(which == 0 ? 0 : 2)->layout());
    }
    QString at(int which, int r) const
    {
        QLayoutItem* item = grid(which)->itemAtPosition(r, 0);
        if (!item || !item->widget()) return "<empty>";
        if (auto* label = qobject_cast<QLabel*>(item->widget())) return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(item->widget())) return button->text();
        return "<" + item->widget()->objectName() + ">";
    }
    template <typename T>
    T* find(const char* name) const
    {
        return widget->findChild<T*>(name);
    }
};

constexpr int right = 1, bottom = 2;

}  // namespace

TEST(SettingsTab, RowsOfTheRightColumnAndTheBottom)
{
    setactivebackend(BackendKind::primary);
    Tab tab;
    const std::pair<int, QString> rows[] = {
        {14, "Manual .wav header length override:"},
        {15, "<>"},
        {16, " "},
        {17, "Select custom .vorn output directory"},
        {18, " "},
        {19, "Enable PulseAudio back end\n(disables PortAudio)\n[Meant for Linux/Pulseaudio,\nprogram will restart]"},
        {20, " "},
        {26, "Umbrix mode on/off"},
        {27, " "},
        {28, "about"},
        {29, " "},
        {30, "howto"},
        {31, ""},
        {32, "<speakertests>"},
        {34, "\n"},
        {35, "         Save settings         "},
        {36, " "},
    };
    for (const auto& [row, text] : rows) EXPECT_EQ(tab.at(right, row).toStdString(), text.toStdString()) << row;
    EXPECT_EQ(tab.at(bottom, 31).left(18), "Sound card in use:");
    EXPECT_EQ(tab.at(bottom, 33), " \n");

    auto* save = tab.find<QPushButton>("buttonsave");
    EXPECT_TRUE(save->property("outline").toBool());
    EXPECT_EQ(tab.grid(right)->itemAtPosition(35, 0)->alignment(), Qt::AlignHCenter);
    EXPECT_EQ(tab.grid(right)->itemAtPosition(14, 0)->alignment(), Qt::AlignLeft);
    auto* box = tab.find<QCheckBox>("soundcardbox");
    EXPECT_EQ(box->cursor().shape(), Qt::PointingHandCursor);
    // Row 15: "Bytes:" on the left, the entry on the right.
    QWidget* bytes = tab.grid(right)->itemAtPosition(15, 0)->widget();
    auto* entry = tab.find<QLineEdit>("entryoverride");
    ASSERT_EQ(entry->parentWidget(), bytes);
    EXPECT_EQ(bytes->findChild<QLabel*>()->text(), "Bytes:");
}

// Save settings, disabled while the restart waits, looks it in either scheme.
TEST(SettingsTab, DisabledSaveLooksDisabled)
{
    Tab tab;
    auto* save = tab.find<QPushButton>("buttonsave");
    for (const int dark : {1, 0}) {
        qApp->setStyleSheet(schemestylesheet(dark));
        save->setEnabled(true);
        const QImage enabled = save->grab().toImage();
        save->setEnabled(false);
        const QImage disabled = save->grab().toImage();
        const QPoint edge(6, enabled.height() / 2);  // inside the border, left of the text
        EXPECT_NE(enabled.pixelColor(edge), disabled.pixelColor(edge)) << "dark " << dark;
    }
    qApp->setStyleSheet("");
}

// The box shows the back end of this process.
TEST(SettingsTab, BackEndBoxTickedOnlyOnTheAlternativeBackEnd)
{
    for (const BackendKind kind : {BackendKind::alternative, BackendKind::primary}) {
        setactivebackend(kind);
        Tab tab;
        EXPECT_EQ(tab.find<QCheckBox>("soundcardbox")->isChecked(), kind == BackendKind::alternative);
        EXPECT_EQ(shownsettings().soundcardvar, kind == BackendKind::alternative);
    }
}

TEST(SettingsTab, OverrideEntryTakesDigitsOnly)
{
    Tab tab;
    auto* entry = tab.find<QLineEdit>("entryoverride");
    entry->setFocus();
    for (const char* keys : {"12", "a", " ", ".", "0"}) {
        for (const char* k = keys; *k; ++k) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(*k)));
            QApplication::sendEvent(entry, &press);
        }
    }
    EXPECT_EQ(entry->text(), "120");
    entry->insert("4/5");  // a paste with a non-digit is refused whole
    EXPECT_EQ(entry->text(), "120");
    EXPECT_EQ(shownsettings().customheader, "120");
}

// The chooser's title and start, a cancel that changes nothing, and a pick that
// takes effect only on Save.
TEST(SettingsTab, FolderChooserAndSave)
{
    setactivebackend(BackendKind::primary);
    resetchannelmaps();
    customdir1().clear();
    test::RecordingUi ui;
    Tab tab;

    QString title, start;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        start = dialog->directory().absolutePath();
        dialog->reject();
    });
    changedir();
    EXPECT_EQ(title, "Select directory");
    EXPECT_EQ(start, QDir::currentPath());
    EXPECT_FALSE(ui.labelset(Label::labeldirbutton));
    EXPECT_EQ(shownsettings().customdir, "");

    folderpicked("/music/out");
    EXPECT_EQ(ui.label(Label::labeldirbutton), "Custom .vorn output directory: \n/music/out");
    tab.find<QCheckBox>("chanmapperbox")->setChecked(true);
    tab.find<QLineEdit>("entryoverride")->setText("200");
    // Shown, not saved: a created file would still go to the working directory.
    EXPECT_EQ(customdir1(), "");
    EXPECT_FALSE(chanmapper2());

    tab.find<QPushButton>("buttonsave")->click();
    EXPECT_EQ(customdir1(), "/music/out");
    EXPECT_TRUE(chanmapper2());
    {
        std::scoped_lock hold(creatorlock());
        EXPECT_EQ(creatorinputs().manualheader, 200);
        creatorinputs().manualheader = 0;
    }
    EXPECT_EQ(ui.label(Label::labelsaved), "  Settings updated");
    EXPECT_TRUE(tab.find<QPushButton>("buttonsave")->isEnabled());

    // A cancel after a saved folder keeps the folder and the label.
    folderpicked("");
    EXPECT_EQ(customdir1(), "/music/out");
    EXPECT_EQ(ui.label(Label::labeldirbutton), "Custom .vorn output directory: \n/music/out");
    customdir1().clear();
    resetchannelmaps();
}
