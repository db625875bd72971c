// The Settings tab's own rows: the header override, the output folder, the
// back-end check box, Save and its label. GUI thread only.
#pragma once

#include <QString>

#include "settings/save.h"

class QWidget;

namespace tovrin {

// What the tab shows of the window's information windows: the buttons that
// open About (row 28) and How To (row 30), taken over by the tab. A button
// not given leaves its row empty.
struct SettingsHelpButtons {
    QWidget* about = nullptr;
    QWidget* howto = nullptr;
};

// Builds the tab on tab: its two columns and the region below them.
void buildsettingstab(QWidget* tab, const SettingsHelpButtons& help = {});

// What the tab shows now, saved or not (the defaults until the tab is built).
SaveValues shownsettings();

// "Save settings": channelchange with what the tab shows; when it asks for a
// restart, the replacement follows after restartdelayms without blocking the
// event loop, and Save stays disabled meanwhile.
void savesettings();

// "Select custom .vorn output directory": the folder chooser, then folderpicked.
void changedir();
// A folder picked in the chooser ("" = cancelled): becomes customdir and is
// shown in labeldirbutton; saved into the output folder by Save.
void folderpicked(const QString& folder);

}  // namespace tovrin
