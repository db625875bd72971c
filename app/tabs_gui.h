// The owners of the Creator and Settings tabs fill their own rows.
#pragma once

class QGridLayout;
class QWidget;

namespace tovrin {

// The Creator tab's two columns (creator/creatortab_gui.cpp).
void buildcreatortab(QGridLayout* left, QGridLayout* right);

// The Settings tab's device button and "Output channels" block in the left
// column, and the device label in the bottom region (audio/audiosettings_gui.cpp).
void buildaudiosettings(QGridLayout* left, QGridLayout* bottom);

// The parent for secondary windows and dialogs (the main window).
QWidget* mainwindowwidget();

}  // namespace tovrin
