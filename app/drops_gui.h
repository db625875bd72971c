// Files dropped on the main window: a .vorn file opens on the Player tab, one
// to three .wav files fill the Creator tab's inputs, anything else is refused.
#pragma once

class QTabWidget;
class QWidget;

namespace tovrin {

// Makes window take drops; notebook says which tab is showing.
void acceptdrops(QWidget* window, QTabWidget* notebook);

}  // namespace tovrin
