// The Settings tab's speaker test group: the 4.0 channel and level tests, the
// 6.0 channel test and the one-output test. GUI thread only.
#pragma once

#include "core/ui.h"

class QGridLayout;

namespace tovrin {

// Adds the group "Soundcard and speaker testing:" to grid at (row, 0).
void buildspeakertests(QGridLayout* grid, int row);

// Shows a test button's face: its text, and whether a click starts or stops
// its test. Called by the window's Ui.
void showtestbutton(TestButton button, TestFace face);

}  // namespace tovrin
