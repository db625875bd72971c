/*
 * Lays a tab out as two top-aligned grids with a one-pixel line between them, and returns the
 * grids still empty for the caller to fill.
 */
#include "widgets/grid_gui.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tovrin {
namespace {

QFrame* separator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setProperty("separator", true);
    line->setFixedWidth(1);
    return line;
}

}  // namespace

TabColumns splittab(QWidget* tab, int padding, int hspacing, int vspacing)
{
    // Constructing it with tab installs it as the tab's layout, so tab must not have a layout of
    // its own yet.
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(padding, padding, padding, padding);
    auto* row = new QHBoxLayout;
    row->setSpacing(hspacing);
    auto* left = new QGridLayout;
    auto* right = new QGridLayout;
    left->setVerticalSpacing(vspacing);
    right->setVerticalSpacing(vspacing);
    left->setAlignment(Qt::AlignTop);
    right->setAlignment(Qt::AlignTop);
    // Extra width is shared by the two columns.
    row->addLayout(left, 1);
    row->addWidget(separator());
    row->addLayout(right, 1);
    outer->addLayout(row);
    return {left, right, outer};
}

}  // namespace tovrin
