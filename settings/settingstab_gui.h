// The Settings tab's own rows: the header override, the output folder, the
// back-end check box, Save and its label. GUI thread only.
#pragma once

#include <QString>

#include "settings/save.h"

namespace tovrin {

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
