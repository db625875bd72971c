// The owners of the Creator and Settings tabs fill their own rows.
#pragma once

class QGridLayout;
class QVBoxLayout;
class QWidget;

namespace tovrin {

// A tab split into a left and a right column by a vertical separator; outer
// holds the two, and what a tab puts below them.
struct TabColumns {
    QGridLayout* left;
    QGridLayout* right;
    QVBoxLayout* outer;
};
TabColumns splittab(QWidget* tab, int padding, int hspacing = 6, int vspacing = 6);

// The Settings tab: its two columns and the region below them (settings/settingstab_gui.cpp).
void buildsettingstab(QWidget* tab);

// The Creator tab's two columns (creator/creatortab_gui.cpp).
void buildcreatortab(QGridLayout* left, QGridLayout* right);

// The Settings tab's device button and "Output channels" block in the left
// column, and the device label in the bottom region (settings/audiosettings_gui.cpp).
void buildaudiosettings(QGridLayout* left, QGridLayout* bottom);

// The parent for secondary windows and dialogs (the main window).
QWidget* mainwindowwidget();

}  // namespace tovrin
