#include "widgets/registry_gui.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace tovrin {
namespace {

// Written while the window is built, read by the calls the Qt Ui posts to the
// GUI thread. Not owned here.
QLabel* labels[static_cast<int>(Label::count_)] = {};
QProgressBar* progressbar = nullptr;
QPushButton* playbutton = nullptr;
QPointer<QWidget> mainwindow;

}  // namespace

void registerlabel(Label which, QLabel* label)
{
    label->setTextFormat(Qt::PlainText);  // texts from files are never markup
    labels[static_cast<int>(which)] = label;
    QObject::connect(label, &QObject::destroyed, [which, label] {
        if (labels[static_cast<int>(which)] == label) labels[static_cast<int>(which)] = nullptr;
    });
}

void registerprogress(QProgressBar* bar)
{
    progressbar = bar;
    QObject::connect(bar, &QObject::destroyed, [bar] {
        if (progressbar == bar) progressbar = nullptr;
    });
}

void registerplaybutton(QPushButton* button)
{
    playbutton = button;
    QObject::connect(button, &QObject::destroyed, [button] {
        if (playbutton == button) playbutton = nullptr;
    });
}

QLabel* registeredlabel(Label which) { return labels[static_cast<int>(which)]; }
QProgressBar* registeredprogress() { return progressbar; }
QPushButton* registeredplaybutton() { return playbutton; }

QWidget* mainwindowwidget() { return mainwindow; }
void setmainwindowwidget(QWidget* window) { mainwindow = window; }

}  // namespace tovrin
