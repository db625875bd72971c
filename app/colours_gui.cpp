/*
 * Builds the Qt style sheet for the dark or the light scheme and switches the running application
 * between them. umbrix flips the shared flag umbrixvar, then sets the matching sheet on the
 * application, replacing the one before. Other code can ask for a sheet by itself and set it on a
 * single window.
 */
#include "app/colours_gui.h"

#include <QApplication>

#include "core/colours.h"

namespace tovrin {

QString schemestylesheet(int dark)
{
    // Order counts within a scheme: of two matching rules with the same weight the later one wins.
    // A button both hovered and pressed takes #505050 because :pressed stands after :hover, and a
    // selected tab stays black under the pointer because :selected stands after :hover.
    static const QString darkscheme = QStringLiteral(R"(
QWidget { background-color: black; color: white; }
QLabel { background-color: black; color: white; }
QFrame { border-width: 0px; }
QLineEdit { background-color: blue; color: black; border: 1px solid black; }
QTabWidget::pane { background-color: black; border: 1px solid black; }
QTabBar::tab { background-color: black; color: pink; border: 1px solid black; padding: 4px 10px; }
QTabBar::tab:hover { color: grey; }
QTabBar::tab:selected { background-color: pink; color: black; }
QCheckBox { background-color: black; color: white; }
QCheckBox:hover { background-color: #303030; color: white; }
QCheckBox::indicator { background-color: black; border: 1px solid white; width: 12px; height: 12px; }
QCheckBox::indicator:checked { background-color: pink; border: 3px solid black; outline: 1px solid white; }
QPushButton { background-color: black; color: white; border: 1px solid white; border-radius: 2px; padding: 4px 10px; }
QPushButton:hover { background-color: #303030; }
QPushButton:pressed { background-color: #505050; }
QPushButton:focus { border-color: pink; }
)");
    // A state without a rule falls back to the plain one: there is no tab:hover here, so an
    // unselected tab keeps its black text under the pointer, where the dark scheme turns it grey.
    static const QString lightscheme = QStringLiteral(R"(
QWidget { background-color: white; color: black; }
QLabel { background-color: white; color: black; }
QFrame { border-width: 0px; }
QLineEdit { background-color: white; color: black; border: 1px solid #7a7a7a; }
QTabWidget::pane { background-color: white; border: 1px solid #c5c5c5; }
QTabBar::tab { background-color: white; color: black; border: 1px solid black; padding: 4px 10px; }
QTabBar::tab:selected { background-color: pink; color: black; }
QCheckBox { background-color: white; color: black; }
QCheckBox:hover { background-color: #E1E1E1; color: black; }
QCheckBox::indicator { background-color: white; border: 1px solid black; width: 12px; height: 12px; }
QCheckBox::indicator:checked { background-color: #3b5ea2; border: 3px solid white; }
QPushButton { background-color: #e1e1e1; color: black; border: 1px solid #adadad; border-radius: 2px; padding: 4px 10px; }
QPushButton:hover { background-color: #e5f1fb; border-color: #0078d7; }
QPushButton:pressed { background-color: #cce4f7; }
QPushButton:focus { border-color: #0078d7; }
)");
    // Colours that do not change with the scheme; last, so that they win over
    // the scheme's rules of the same weight. Red warnings are set on their label.
    static const QString fixed = QStringLiteral(R"(
QPushButton[outline="true"] { background-color: #3b5ea2; color: pink; border-color: #3b5ea2; }
QPushButton[outline="true"]:hover { background-color: #4a6fb5; }
QComboBox { background-color: #e1e1e1; color: black; border: 1px solid #adadad; padding: 2px 6px; }
QComboBox QAbstractItemView { background-color: white; color: black; selection-background-color: #3b5ea2; selection-color: pink; }
QProgressBar { border: 1px solid #7a7a7a; text-align: center; }
QProgressBar::chunk { background-color: #3b5ea2; }
QFrame[separator="true"] { background-color: #7a7a7a; border: none; }
)");
    // Example of the order at work: a focused outline button matches QPushButton:focus and
    // QPushButton[outline="true"], which weigh the same, so the appended rule decides and the
    // border stays #3b5ea2.
    return (dark ? darkscheme : lightscheme) + fixed;
}

void umbrix()
{
    // Any non-zero value counts as dark and goes back to 0. The flag is stored before the sheet is
    // built, since the next line reads it again.
    umbrixvar.store(umbrixvar.load() == 0 ? 1 : 0);
    qApp->setStyleSheet(schemestylesheet(umbrixvar.load()));
}

}  // namespace tovrin
