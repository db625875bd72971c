#include "widgets/filterentry_gui.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>

namespace tovrin {

QValidator::State FilterValidator::validate(QString& input, int&) const
{
    const QByteArray bytes = input.toUtf8();
    return filter_(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))) ? Acceptable : Invalid;
}

namespace {

// Dragged files pass a filtered entry by. A file manager offers them as text
// too (their addresses), which the entry would take and its filter then
// refuse: a WAV or .vorn file let go over an entry did nothing at all. Left
// unaccepted, the drag goes on to the window, which takes the files it can.
class FileDropsPass final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* drag = static_cast<QDropEvent*>(event);
            if (!drag->mimeData() || !drag->mimeData()->hasUrls()) return false;
            drag->ignore();
            return true;
        }
        default: return false;
        }
    }
};

}  // namespace

void filterentry(QLineEdit* entry, FilterValidator::Filter filter)
{
    entry->setValidator(new FilterValidator(filter, entry));
    entry->installEventFilter(new FileDropsPass(entry));
}

}  // namespace tovrin
