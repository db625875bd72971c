#include <QLabel>
#include <QProgressBar>

#include "app/mainwindow_gui.h"

namespace tovrin {
namespace {
QLabel* labels[static_cast<int>(Label::count_)] = {};
QProgressBar* progressbar = nullptr;
}  // namespace

void registerlabel(Label which, QLabel* label) { labels[static_cast<int>(which)] = label; }
void registerprogress(QProgressBar* bar) { progressbar = bar; }

}  // namespace tovrin
