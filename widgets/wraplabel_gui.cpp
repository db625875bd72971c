#include "widgets/wraplabel_gui.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace tovrin {

WrapLabel::WrapLabel(const QString& text, int wrap) : QLabel(text)
{
    setWordWrap(true);
    setFixedWidth(wrap);
}

int WrapLabel::heightForWidth(int width) const { return QLabel::heightForWidth(std::min(width, maximumWidth())); }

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
        if (end < 0)
            end = text.size();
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
        if ((run >= 8 && (c == '/' || c == '\\' || c == '.' || c == '_' || c == '-')) || (width <= 0 && run % 24 == 0)) {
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
