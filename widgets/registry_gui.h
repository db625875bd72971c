// The widgets that logic reaches through the Ui interface, registered by the
// tabs as they build them, and the window that secondary windows and dialogs
// take as their parent. GUI thread only. The widgets belong to their tabs (the
// window, in the end); these are only views of them, cleared when one goes.
#pragma once

#include "core/ui.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tovrin {

// Makes a label reachable by ui().setlabel. Call while building a tab.
void registerlabel(Label which, QLabel* label);
// The progress bar of the Creator tab, reached by ui().setprogress.
void registerprogress(QProgressBar* bar);
// The Play button, reached by ui().setplaybutton.
void registerplaybutton(QPushButton* button);

// What is registered now, or nullptr.
QLabel* registeredlabel(Label which);
QProgressBar* registeredprogress();
QPushButton* registeredplaybutton();

// The parent for secondary windows and dialogs: the main window, set by it
// as it is built; nullptr before, and once it is gone.
QWidget* mainwindowwidget();
void setmainwindowwidget(QWidget* window);

}  // namespace tovrin
