#include "widgets/colours_gui.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>

#include "core/colours.h"

namespace tovrin {

namespace {

// Leaves wheel events to the widget's parents.
class PassWheel final : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel) return false;
        event->ignore();
        return true;
    }
};

// Draws the check boxes' indicator itself, in the colours of the scheme: a
// square of one fixed size, with a check mark when ticked. (A style sheet can
// only fill the square, and its ticked state changed the square's size.)
class CheckStyle final : public QProxyStyle {
public:
    // The wheel over an option menu goes on to the page under it, which
    // scrolls, instead of changing the menu's choice (the volume, a channel
    // map) on the way past.
    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QComboBox*>(widget)) widget->installEventFilter(&passwheel_);
    }
    void unpolish(QWidget* widget) override
    {
        if (qobject_cast<QComboBox*>(widget)) widget->removeEventFilter(&passwheel_);
        QProxyStyle::unpolish(widget);
    }
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) return checkindicatorsize;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    // A click on a slider's groove jumps there (the Player tab's seek bar).
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const bool dark = umbrixvar.load() != 0;
        const QColor area = dark ? Qt::black : Qt::white;
        const QColor ink = dark ? Qt::white : Qt::black;
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ink, 1));
        painter->setBrush(area);
        painter->drawRect(box);
        if (option->state & (State_On | State_NoChange)) {
            QPainterPath mark;
            const double w = box.width();
            const double h = box.height();
            if (option->state & State_On) {
                mark.moveTo(box.left() + 0.22 * w, box.top() + 0.52 * h);
                mark.lineTo(box.left() + 0.42 * w, box.top() + 0.74 * h);
                mark.lineTo(box.left() + 0.80 * w, box.top() + 0.26 * h);
            } else {
                mark.moveTo(box.left() + 0.25 * w, box.center().y());
                mark.lineTo(box.right() - 0.25 * w, box.center().y());
            }
            painter->setPen(QPen(dark ? QColor("pink") : ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(mark);
        }
        painter->restore();
    }

private:
    PassWheel passwheel_;
};

}  // namespace

QString schemestylesheet(int dark)
{
    static const QString darkscheme = QStringLiteral(R"(
QWidget { background-color: black; color: white; }
QLabel { background-color: black; color: white; }
QFrame { border-width: 0px; }
QLineEdit { background-color: blue; color: black; border: 1px solid black; }
QTabWidget::pane { background-color: black; border: 1px solid black; }
QTabBar::tab { background-color: black; color: pink; border: 1px solid black; padding: 4px 10px; }
QTabBar::tab:hover { color: grey; }
QTabBar::tab:selected { background-color: pink; color: black; }
QCheckBox { background-color: black; color: white; }
QCheckBox:hover { background-color: #303030; color: white; }
QPushButton { background-color: black; color: white; border: 1px solid white; border-radius: 2px; padding: 4px 10px; }
QPushButton:hover { background-color: #303030; }
QPushButton:pressed { background-color: #505050; }
QPushButton:focus { border-color: pink; }
QScrollBar { background-color: black; border: 1px solid #303030; }
QScrollBar::handle { background-color: #505050; border: 1px solid #7a7a7a; border-radius: 3px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background-color: #7a7a7a; }
)");
    static const QString lightscheme = QStringLiteral(R"(
QWidget { background-color: white; color: black; }
QLabel { background-color: white; color: black; }
QFrame { border-width: 0px; }
QLineEdit { background-color: white; color: black; border: 1px solid #7a7a7a; }
QTabWidget::pane { background-color: white; border: 1px solid #c5c5c5; }
QTabBar::tab { background-color: white; color: black; border: 1px solid black; padding: 4px 10px; }
QTabBar::tab:selected { background-color: pink; color: black; }
QCheckBox { background-color: white; color: black; }
QCheckBox:hover { background-color: #E1E1E1; color: black; }
QPushButton { background-color: #e1e1e1; color: black; border: 1px solid #adadad; border-radius: 2px; padding: 4px 10px; }
QPushButton:hover { background-color: #e5f1fb; border-color: #0078d7; }
QPushButton:pressed { background-color: #cce4f7; }
QPushButton:focus { border-color: #0078d7; }
QScrollBar { background-color: white; border: 1px solid #c5c5c5; }
QScrollBar::handle { background-color: #c5c5c5; border: 1px solid #7a7a7a; border-radius: 3px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background-color: #a0a0a0; }
)");
    // Colours that do not change with the scheme, and the scroll bars' shape;
    // after the scheme's rules, so that they win over those of the same weight.
    // Red warnings are set on their label.
    static const QString fixed = QStringLiteral(R"(
QPushButton[outline="true"] { background-color: #3b5ea2; color: pink; border-color: #3b5ea2; }
QPushButton[outline="true"]:hover { background-color: #4a6fb5; }
QPushButton[outline="true"]:focus { border-color: pink; }
QComboBox { background-color: #e1e1e1; color: black; border: 1px solid #adadad; padding: 2px 6px; }
QComboBox QAbstractItemView { background-color: white; color: black; selection-background-color: #3b5ea2; selection-color: pink; }
QProgressBar { border: 1px solid #7a7a7a; text-align: center; }
QProgressBar::chunk { background-color: #3b5ea2; }
QFrame[separator="true"] { background-color: #7a7a7a; border: none; }
QSlider::groove:horizontal { height: 4px; background-color: #7a7a7a; border: none; }
QSlider::sub-page:horizontal { background-color: #3b5ea2; }
QSlider::handle:horizontal { background-color: pink; border: 1px solid #3b5ea2; width: 10px; margin: -6px 0; border-radius: 3px; }
QSlider::handle:horizontal:disabled { background-color: #7a7a7a; border-color: #7a7a7a; }
QScrollBar:vertical { width: 14px; }
QScrollBar:horizontal { height: 14px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)");
    // A disabled button (Create while a creation runs) has grey text and a
    // faint border; a disabled outline button (Save settings while the restart
    // waits) the blue faded towards the background. Last, over the hover rule.
    // An option menu with the keyboard focus takes the border colour the
    // buttons show theirs with, over its fixed grey one.
    static const QString darkdisabled = QStringLiteral(R"(
QComboBox:focus { border-color: pink; }
QPushButton:disabled { color: #7a7a7a; border-color: #505050; }
QPushButton[outline="true"]:disabled { background-color: #1e2f51; color: #8c8c8c; border-color: #1e2f51; }
)");
    static const QString lightdisabled = QStringLiteral(R"(
QComboBox:focus { border-color: #0078d7; }
QPushButton:disabled { color: #a0a0a0; border-color: #cfcfcf; }
QPushButton[outline="true"]:disabled { background-color: #b1bfda; color: #eeeeee; border-color: #b1bfda; }
)");
    return (dark ? darkscheme : lightscheme) + fixed + (dark ? darkdisabled : lightdisabled);
}

void umbrix()
{
    // The style under the style sheet, once per application.
    if (!qApp->property("tovrincheckstyle").toBool()) {
        QApplication::setStyle(new CheckStyle);
        qApp->setProperty("tovrincheckstyle", true);
    }
    umbrixvar.store(umbrixvar.load() == 0 ? 1 : 0);
    qApp->setStyleSheet(schemestylesheet(umbrixvar.load()));
}

}  // namespace tovrin
