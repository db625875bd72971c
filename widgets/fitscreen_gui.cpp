#include "widgets/fitscreen_gui.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "widgets/placement.h"
#include "widgets/registry_gui.h"

namespace tovrin {
namespace {

class PageScroll final : public QScrollArea {
public:
    explicit PageScroll(QWidget* page)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setWidget(page);
        // Only a page that can scroll takes the focus, for its keys to scroll
        // it; one that cannot would be a Tab stop that shows nothing.
        setFocusPolicy(Qt::NoFocus);
        const auto follow = [this] {
            const bool scrolls = verticalScrollBar()->maximum() > 0 || horizontalScrollBar()->maximum() > 0;
            setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
        };
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, follow);
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, follow);
    }
    QSize sizeHint() const override
    {
        QSize size = widget()->sizeHint().expandedTo(widget()->minimumSizeHint());
        if (widget()->hasHeightForWidth())
            size.setHeight(std::max(size.height(), widget()->heightForWidth(size.width())));
        return size;
    }
    QSize minimumSizeHint() const override { return sizeHint().boundedTo(QSize(240, 160)); }
};

}  // namespace

QScrollArea* pagescroll(QWidget* page) { return new PageScroll(page); }

QWidget* scrollingpage(QWidget* window)
{
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget;
    page->setObjectName("page");
    QScrollArea* scroll = pagescroll(page);
    scroll->viewport()->setAutoFillBackground(false);  // the window's colours show through
    layout->addWidget(scroll);
    return page;
}

void showonscreen(QWidget* window, const QPoint& wanted)
{
    // Not adjustSize(): it keeps a window within two thirds of the screen.
    window->ensurePolished();
    window->resize(window->sizeHint());
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window->move(wanted);
        window->show();
        return;
    }
    const QRect area = screen->availableGeometry();
    const ScreenRect screenarea{area.x(), area.y(), area.width(), area.height()};
    // The decorations are not known before the window is shown: take the main window's.
    QSize extra(0, 0);
    if (const QWidget* main = mainwindowwidget(); main && main->isVisible())
        extra = main->frameGeometry().size() - main->geometry().size();
    const QSize frame = window->size() + extra;
    ScreenRect placed = placeat(screenarea, frame.width(), frame.height(), wanted.x(), wanted.y());
    // Cut short, the content scrolls up and down: widen by the scroll bar, so
    // that nothing scrolls sideways.
    if (placed.height < frame.height())
        placed = placeat(screenarea, frame.width() + window->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2,
                         frame.height(), wanted.x(), wanted.y());
    if (placed.width != frame.width() || placed.height != frame.height())
        window->resize(placed.width - extra.width(), placed.height - extra.height());
    window->move(placed.x, placed.y);  // a window's position is its frame's
    window->show();
}

}  // namespace tovrin
