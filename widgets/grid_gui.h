// The two-column frame the tabs are built in.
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

}  // namespace tovrin
