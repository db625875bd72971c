// Labels that wrap their text at a fixed width.
#pragma once

#include <QLabel>

class QFontMetrics;

namespace tovrin {

// A label of fixed wrap width. A layout asks its items their height for the
// width of their cell, which may be wider than the label can ever be; a plain
// label answers for that width, with fewer lines than it shows, and the last
// line is cut off. This one answers for the width it really has.
//
// Both label kinds here may take less height for their blank lines (lines
// empty or of blanks only, which lay a tab out): blankshare of a line each.
// The text stays as it is; what it shows is kept at the top of the label, or
// at its bottom when the text starts with a line break.
class WrapLabel : public QLabel {
public:
    WrapLabel(const QString& text, int wrap, double blankshare = 1.0);
    int heightForWidth(int width) const override;

private:
    double blankshare_;
};

// A label that does not wrap, with its blank lines at blankshare of a line.
class CompactLabel : public QLabel {
public:
    CompactLabel(const QString& text, double blankshare);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Draws the text without its leading and trailing line breaks, at the top
    // (or the bottom) of a label that may be shorter than the whole text.
    void paintEvent(QPaintEvent* event) override;

private:
    double blankshare_;
};

// height, the label's text at full height, less what its blank lines give up
// at blankshare of a line each.
int compactheight(const QLabel* label, int height, double blankshare);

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
