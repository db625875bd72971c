// What a screen reader is told of our widgets: names without the padding
// blanks and line breaks that lay the window out, spacer labels left out,
// and menus named after the labels above them.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tovrin {

// A text as a screen reader should say it: line breaks and runs of blanks
// as single blanks, none at either end.
QString spokentext(const QString& text);

// Installs the accessibility of labels: a label's name is its text as
// spoken (or the accessible name set on it), and a label that shows only
// blanks or line breaks (a spacer) is marked invisible, so screen readers
// pass over it. Once, before the window is built.
void installaccessiblelabels();

// Names every button, check box and tab under root whose text carries
// padding blanks or line breaks by its spoken text, unless it has a name
// already.
void plainaccessiblenames(QWidget* root);

// Names the widget after the label (its spoken text) and makes the label
// its buddy, so that a screen reader announces the two together.
void labelwidget(QLabel* label, QWidget* widget);

}  // namespace tovrin
