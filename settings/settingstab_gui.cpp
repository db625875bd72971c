// The Settings tab: a left column, a right column and a region below both.
//
//   left    0-16   device button and "Output channels" block (audiosettings_gui.cpp)
//   right  14-20   header override, output folder, back-end check box
//          26      colour-scheme toggle
//          28, 30  About and How To buttons
//          32      speaker tests
//          34-36   Save and labelsaved
//   bottom 31, 33  labelsoundcard, labeldirbutton
#include "settings/settingstab_gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "audio/positions.h"
#include "creator/filters.h"
#include "settings/audiosettings_gui.h"
#include "settings/restart.h"
#include "settings/speakertests_gui.h"
#include "widgets/colours_gui.h"
#include "widgets/filterentry_gui.h"
#include "widgets/grid_gui.h"
#include "widgets/registry_gui.h"

namespace tovrin {
namespace {

// The pointers to the tab's widgets turn null by themselves when Qt deletes the widget, so
// shownsettings and the restart timer test them before use instead of touching a dead widget.
QPointer<QLineEdit> entryoverride;
QPointer<QCheckBox> soundcardbox;
QPointer<QPushButton> savebutton;
// It stays set after a Save, so a later Save hands the same folder over again; buildsettingstab
// empties it.
std::string customdir;  // picked, not yet saved
// True from a Save that asked for a restart until the replacement has failed; when it succeeds,
// the flag goes with the process.
bool restartwaiting = false;

QLabel* addlabel(QGridLayout* grid, int row, const QString& text, Qt::Alignment align = Qt::AlignLeft)
{
    auto* label = new QLabel(text);
    // Plain text keeps Qt from guessing the format and reading tag-like text as markup.
    label->setTextFormat(Qt::PlainText);
    grid->addWidget(label, row, 0, align);
    return label;
}

QLabel* addnamed(QGridLayout* grid, int row, Label which, const char* name, const QString& text, int wrap)
{
    QLabel* label = addlabel(grid, row, text);
    label->setObjectName(name);
    label->setWordWrap(true);
    // With the width fixed, a long text set later cannot widen the column.
    label->setFixedWidth(wrap);
    registerlabel(which, label);
    return label;
}

// Rows 14 to 20 of the right column.
void buildfolderandbackend(QGridLayout* right)
{
    addlabel(right, 14, "Manual .wav header length override:");

    // A wrapper widget lets the caption and the entry share the single grid cell of row 15.
    auto* bytes = new QWidget;
    auto* row = new QHBoxLayout(bytes);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel("Bytes:");
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    row->addStretch(1);
    entryoverride = new QLineEdit;
    entryoverride->setObjectName("entryoverride");
    filterentry(entryoverride, limitoverride);
    // Room for twelve digits plus 12 pixels: with a digit 8 pixels wide, 12 * 8 + 12 = 108.
    entryoverride->setFixedWidth(entryoverride->fontMetrics().horizontalAdvance(QString(12, '0')) + 12);
    row->addWidget(entryoverride);
    right->addWidget(bytes, 15, 0);
    addlabel(right, 16, " ");

    auto* folder = new QPushButton("Select custom .vorn output directory");
    folder->setObjectName("buttondir");
    QObject::connect(folder, &QPushButton::clicked, folder, [] { changedir(); });
    right->addWidget(folder, 17, 0, Qt::AlignLeft);
    addlabel(right, 18, " ");

    soundcardbox =
        new QCheckBox(QString("Enable ") + backendname(BackendKind::alternative) + " back end\n(disables " +
                      backendname(BackendKind::primary) + ")\n[Meant for Linux/Pulseaudio,\nprogram will restart]");
    soundcardbox->setObjectName("soundcardbox");
    soundcardbox->setCursor(Qt::PointingHandCursor);
    // Starting from the back end in use means that a Save with the box untouched gets a "keep"
    // answer from backendswitch and no restart.
    soundcardbox->setChecked(activebackend() == BackendKind::alternative);
    right->addWidget(soundcardbox, 19, 0, Qt::AlignLeft);
    addlabel(right, 20, " ");
}

void buildscheme(QGridLayout* right, const SettingsHelpButtons& help)
{
    auto* scheme = new QPushButton("Umbrix mode on/off");
    scheme->setObjectName("buttonumbrix");
    scheme->setMinimumWidth(scheme->fontMetrics().horizontalAdvance(QString(18, 'x')));
    QObject::connect(scheme, &QPushButton::clicked, scheme, [] { umbrix(); });
    right->addWidget(scheme, 26, 0, Qt::AlignLeft);
    addlabel(right, 27, " ");
    if (help.about) right->addWidget(help.about, 28, 0, Qt::AlignLeft);
    if (help.howto) right->addWidget(help.howto, 30, 0, Qt::AlignLeft);
}

// Rows 29, 31 and 34 to 36 of the right column; 28, 30 and 32 belong to the
// help buttons and the speaker tests.
void buildsave(QGridLayout* right)
{
    addlabel(right, 29, " ");
    addlabel(right, 31, "");
    addlabel(right, 34, "\n");
    savebutton = new QPushButton("         Save settings         ");
    savebutton->setObjectName("buttonsave");
    savebutton->setProperty("outline", true);
    QObject::connect(savebutton, &QPushButton::clicked, savebutton, [] { savesettings(); });
    right->addWidget(savebutton, 35, 0, Qt::AlignHCenter);
    addnamed(right, 36, Label::labelsaved, "labelsaved", " ", 300);
}

}  // namespace

void buildsettingstab(QWidget* tab, const SettingsHelpButtons& help)
{
    const TabColumns c = splittab(tab, 10);
    auto* bottom = new QGridLayout;
    bottom->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Added to the outer layout after the columns, so it lies below both; the stretch after it
    // takes the spare height.
    c.outer->addLayout(bottom);
    c.outer->addStretch(1);

    buildaudiosettings(c.left, bottom);
    buildfolderandbackend(c.right);
    buildscheme(c.right, help);
    buildspeakertests(c.right, 32);
    buildsave(c.right);
    // The blank text already holds two lines, as the one from folderpicked does, so the label has
    // its height before a folder is picked.
    addnamed(bottom, 33, Label::labeldirbutton, "labeldirbutton", " \n", 450);
    // These variables outlive the widgets, so a tab built again must not inherit a pending folder
    // or a blocked Save.
    customdir.clear();
    restartwaiting = false;
}

SaveValues shownsettings()
{
    SaveValues values;
    const ShownChannelMaps maps = shownchannelmaps();
    values.custom = maps.custom;
    values.entry20 = maps.entry20;
    values.entry40 = maps.entry40;
    values.entry60 = maps.entry60;
    // Without the widgets the fallbacks are neutral: an empty header text gives 0 in
    // overridevalue, and the back end in use asks for no restart.
    values.customheader = entryoverride ? entryoverride->text().toStdString() : std::string();
    values.customdir = customdir;
    values.soundcardvar = soundcardbox ? soundcardbox->isChecked() : activebackend() == BackendKind::alternative;
    return values;
}

void savesettings()
{
    // Disabling the button does not stop a direct call; a second pass here would queue a second
    // replacement.
    if (restartwaiting) return;
    const std::optional<RestartRequest> request = channelchange(shownsettings());
    // Also runs when a restart was requested, since the old back end stays active until the
    // process is replaced.
    if (activebackend() == BackendKind::primary) refreshpositions();  // of the device now in use
    if (!request) return;
    restartwaiting = true;
    if (savebutton) savebutton->setEnabled(false);
    // The event loop keeps running during the wait, so the window can show labelsaved. The
    // arguments are copied because request is gone when the timer fires.
    QTimer::singleShot(restartdelayms, qApp, [args = request->args] {
        restartnow(args);
        // Only reached when the replacement failed: the process goes on.
        restartwaiting = false;
        // The tab may have been destroyed during the wait.
        if (savebutton) savebutton->setEnabled(true);
    });
}

void changedir() { folderpicked(QFileDialog::getExistingDirectory(mainwindowwidget(), "Select directory", ".")); }

void folderpicked(const QString& folder)
{
    // A cancelled chooser returns an empty string; the earlier pick and its label then stay.
    if (folder.isEmpty()) return;
    customdir = folder.toStdString();
    ui().setlabel(Label::labeldirbutton, "Custom .vorn output directory: \n" + customdir);
}

}  // namespace tovrin
