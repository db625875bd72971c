// The Creator tab: WAV inputs on the left, track info, name and Create on the right.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace tovrin {

// Builds the tab's two columns on tab. openonplayer takes a created file to the
// Player tab (the "Open on the Player tab" button): showing that tab and opening
// the file there are the window's.
void buildcreatortab(QWidget* tab, std::function<void(const std::string& path)> openonplayer);

// "Open .wav file <chooser>": the file chooser here, the probe on a worker thread.
void wavchoose(int chooser);

}  // namespace tovrin
