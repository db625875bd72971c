// Labels that wrap their text at a fixed width.
#pragma once

#include <QLabel>

class QFontMetrics;

namespace tovrin {

// A label of fixed wrap width. A layout asks its items their height for the
// width of their cell, which may be wider than the label can ever be; a plain
// label answers for that width, with fewer lines than it shows, and the last
// line is cut off. This one answers for the width it really has.
class WrapLabel : public QLabel {
public:
    WrapLabel(const QString& text, int wrap);
    int heightForWidth(int width) const override;
};

// The text with invisible break points, so that a label wrapping at width with
// these metrics wraps long words (file names, paths, titles without spaces)
// instead of cutting them off: after path separators within a long word, and
// wherever a word would overrun the width (without a width, every 24
// characters). Words that fit are left whole.
QString breakable(const QString& text, const QFontMetrics& metrics, int width);

// A label's text as set, without the invisible break points added for wrapping
// and with ordinary blanks for the ones that may not break.
QString labeltext(const QLabel* label);

}  // namespace tovrin
