// Applies the colour schemes through one application-wide style sheet, so
// every widget, including those created later, takes the current scheme.
#pragma once

#include <QString>

namespace tovrin {

// Toggles between light and dark (Umbrix) and applies the new scheme.
void umbrix();

// The side of a check box's indicator, ticked or not, in pixels.
constexpr int checkindicatorsize = 14;

// The style sheet of a scheme: 1 dark, 0 light.
QString schemestylesheet(int dark);

}  // namespace tovrin
