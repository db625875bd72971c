// The information windows: metadata viewer, header structure, About and How To.
// Each opens on the GUI thread as a window of its own, closes on its own, and
// changes nothing but the screen.
#pragma once

#include <string>
#include <vector>

#include "format/vorn.h"

class QLabel;
class QPushButton;
class QWidget;

namespace tovrin {

// The metadata viewer for a file and the records read from it (at most count
// shown). Without a file or records: a console line and an "Error" box, and
// nullptr. Otherwise the new window.
QWidget* showmetainfo(const std::string& filename, const std::vector<VornTag>& metadata, int count);

QWidget* headertime();   // the header-structure window
QWidget* supporttime();  // "Support me! / About"
QWidget* howtouse();     // "How To Use"

// A click on the label opens the metadata viewer for the file selected now.
void wiremetaitems(QLabel* labelmetaitems);

// The Settings tab's buttons that open the About and How To windows.
QPushButton* supportbutton();
QPushButton* howtobutton();

}  // namespace tovrin
