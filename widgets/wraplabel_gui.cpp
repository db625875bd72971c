#include "widgets/wraplabel_gui.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace tovrin {

namespace {

// What shows stays in sight when the label is shorter than its text.
void keeptextinsight(QLabel* label, double blankshare)
{
    if (blankshare >= 1.0) return;
    label->setAlignment(Qt::AlignLeft | (label->text().startsWith('\n') ? Qt::AlignBottom : Qt::AlignTop));
}

}  // namespace

int compactheight(const QLabel* label, int height, double blankshare)
{
    if (blankshare >= 1.0) return height;
    int blank = 0;
    for (const QString& line : label->text().split('\n'))
        if (line.trimmed().isEmpty()) ++blank;
    const int line = QFontMetrics(label->font()).lineSpacing();
    const int saved = static_cast<int>(blank * line * (1.0 - blankshare));
    return std::max(height - saved, label->text().trimmed().isEmpty() ? 1 : line);
}

WrapLabel::WrapLabel(const QString& text, int wrap, double blankshare) : QLabel(text), blankshare_(blankshare)
{
    setWordWrap(true);
    setFixedWidth(wrap);
    keeptextinsight(this, blankshare);
}

int WrapLabel::heightForWidth(int width) const
{
    return compactheight(this, QLabel::heightForWidth(std::min(width, maximumWidth())), blankshare_);
}

CompactLabel::CompactLabel(const QString& text, double blankshare) : QLabel(text), blankshare_(blankshare)
{
    keeptextinsight(this, blankshare);
}

void CompactLabel::paintEvent(QPaintEvent* event)
{
    if (blankshare_ >= 1.0) {
        QLabel::paintEvent(event);
        return;
    }
    QString shown = text();
    while (shown.startsWith('\n')) shown.remove(0, 1);
    while (shown.endsWith('\n')) shown.chop(1);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

QSize CompactLabel::sizeHint() const
{
    const QSize full = QLabel::sizeHint();
    return {full.width(), compactheight(this, full.height(), blankshare_)};
}

QSize CompactLabel::minimumSizeHint() const
{
    const QSize full = QLabel::minimumSizeHint();
    return {full.width(), compactheight(this, full.height(), blankshare_)};
}

QString breakable(const QString& text, const QFontMetrics& metrics, int width)
{
    constexpr QChar breakpoint(0x200B);
    QString out;
    out.reserve(text.size() * 2);
    // The part of the current word since its last break point, and the
    // characters in the word so far.
    QString piece;
    qsizetype run = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = graphemes.toNextBoundary();
        if (end < 0) end = text.size();
        const QString grapheme = text.mid(start, end - start);
        start = end;
        if (grapheme.at(0).isSpace() || grapheme.at(0) == breakpoint) {
            out += grapheme;
            piece.clear();
            run = 0;
            continue;
        }
        // A word that would overrun the line breaks before this character (the
        // whole width, not what is left of a line: the word may start a new one).
        if (!piece.isEmpty() && width > 0 && metrics.horizontalAdvance(piece + grapheme) > width) {
            out += breakpoint;
            piece.clear();
        }
        out += grapheme;
        piece += grapheme;
        ++run;
        const QChar c = grapheme.at(0);
        // Without a width, a long word breaks every 24 characters.
        if ((run >= 8 && (c == '/' || c == '\\' || c == '.' || c == '_' || c == '-')) ||
            (width <= 0 && run % 24 == 0)) {
            out += breakpoint;
            piece.clear();
        }
    }
    return out;
}

QString labeltext(const QLabel* label)
{
    QString text = label->text();
    text.remove(QChar(0x200B));
    text.replace(QChar(0x00A0), QChar(' '));
    return text;
}

}  // namespace tovrin
