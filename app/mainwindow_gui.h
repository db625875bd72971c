// The main window and the Qt side of the Ui interface.
#pragma once

#include "app/ui.h"

class QLabel;
class QProgressBar;

namespace tovrin {

// Makes a label reachable by ui().setlabel. Call on the GUI thread while building a tab.
void registerlabel(Label which, QLabel* label);
// The progress bar of the Creator tab, reached by ui().setprogress.
void registerprogress(QProgressBar* bar);

}  // namespace tovrin
