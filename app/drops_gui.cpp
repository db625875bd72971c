#include "app/drops_gui.h"
#include "app/mainwindow_gui.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>
#include <thread>

#include "app/drops.h"
#include "app/queueview_gui.h"
#include "core/ui.h"
#include "creator/wavprobe.h"
#include "playback/loadedfile.h"

namespace tovrin {
namespace {

constexpr int playertab = 0;
constexpr int creatortab = 1;

class DropFilter : public QObject {
public:
    DropFilter(QObject* parent, QTabWidget* notebook) : QObject(parent), notebook_(notebook) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter: {
            // What would be refused is refused as it comes in, so that the
            // pointer says so before the drop; the reason goes to the console.
            auto* drag = static_cast<QDragEnterEvent*>(event);
            const DropPlan plan = planfor(drag);
            if (plan.kind == DropPlan::Kind::refuse) {
                console(plan.refusal);
                drag->ignore();
            } else {
                drag->acceptProposedAction();
            }
            return true;
        }
        case QEvent::DragMove: static_cast<QDropEvent*>(event)->acceptProposedAction(); return true;
        case QEvent::Drop: drop(static_cast<QDropEvent*>(event)); return true;
        default: return false;
        }
    }

private:
    // What dropping these items now would do.
    DropPlan planfor(const QDropEvent* event) const
    {
        std::vector<std::string> paths;
        if (event->mimeData())
            for (const QUrl& url : event->mimeData()->urls())
                paths.push_back(url.isLocalFile() ? url.toLocalFile().toStdString() : std::string());
        std::array<bool, 3> filled{};
        {
            std::scoped_lock hold(creatorlock());
            const CreatorInputs& inputs = creatorinputs();
            filled = {!inputs.filewav1.empty(), !inputs.filewav2.empty(), !inputs.filewav3.empty()};
        }
        return plandrop(paths, notebook_ && notebook_->currentIndex() == creatortab, filled);
    }

    void drop(QDropEvent* event)
    {
        const DropPlan plan = planfor(event);
        switch (plan.kind) {
        case DropPlan::Kind::refuse:
            console(plan.refusal);
            event->ignore();
            return;
        case DropPlan::Kind::openvorn:
            event->acceptProposedAction();
            if (notebook_) notebook_->setCurrentIndex(playertab);
            openfiles(plan.vornfiles);
            return;
        case DropPlan::Kind::wavinputs:
            event->acceptProposedAction();
            {
                std::scoped_lock hold(creatorlock());
                creatorinputs().wavdir =
                    QFileInfo(QString::fromStdString(plan.inputs.front().second)).absolutePath().toStdString();
            }
            // One worker probes them in slot order, as the buttons would one
            // after another. Each takes its slot's ticket now, at the drop: a
            // file chosen for a slot afterwards wins over the dropped one.
            {
                std::vector<unsigned> tickets;
                for (const auto& input : plan.inputs) tickets.push_back(probeticket(input.first));
                std::thread([inputs = plan.inputs, tickets] { wavprobegroup(inputs, tickets); }).detach();
            }
            return;
        }
    }

    QTabWidget* notebook_;
};

}  // namespace

void acceptdrops(QWidget* window, QTabWidget* notebook)
{
    window->setAcceptDrops(true);
    window->installEventFilter(new DropFilter(window, notebook));
}

}  // namespace tovrin
