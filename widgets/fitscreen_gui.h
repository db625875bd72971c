// Secondary windows that stay reachable on a small screen or at a large scale
// factor: their content scrolls, and the window is kept inside the screen.
#pragma once

class QPoint;
class QScrollArea;
class QWidget;

namespace tovrin {

// A frameless scroll area around page that asks for the page's full size (at
// its own width, for wrapped labels) and scrolls when given less: a tab page
// or a window's content on a small screen.
QScrollArea* pagescroll(QWidget* page);

// Makes window hold a scrolling page and returns the page, which takes the
// window's content (its layout). The window takes the page's full size as long
// as the screen has room for it.
QWidget* scrollingpage(QWidget* window);

// Sizes the window to its content and shows it with its frame's top left at
// wanted (screen coordinates): there when it fits on the screen, otherwise
// moved, and if need be cut down (its page then scrolls), so that all of it can
// be reached.
void showonscreen(QWidget* window, const QPoint& wanted);

}  // namespace tovrin
