#include "app/queueview_gui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "app/mainwindow_gui.h"
#include "playback/control.h"
#include "playback/loadedfile.h"
#include "playback/queue.h"
#include "playback/state.h"

namespace tovrin {
namespace {

QListWidget* queuelist = nullptr;
QPushButton* previousbutton = nullptr;
QPushButton* nextbutton = nullptr;

// Whether a song is in progress (playing, paused or pre-buffering).
bool songinprogress() { return playbackstate().currentplay.load() == 1 || playbuttonface() != PlayButton::idle; }

// The list as the queue is now; the current entry bold and selected.
void showqueue()
{
    if (!queuelist) return;
    const std::vector<QueueEntry> entries = playqueue().entries();
    const int current = playqueue().current();
    queuelist->clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool here = static_cast<int>(i) == current;
        auto* item = new QListWidgetItem(QString::fromStdString((here ? "\u25B6 " : "   ") + entries[i].name));
        item->setToolTip(QString::fromStdString(entries[i].filename));
        if (here) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
        queuelist->addItem(item);
    }
    if (current >= 0) queuelist->setCurrentRow(current);
    previousbutton->setEnabled(playqueue().hasprevious());
    nextbutton->setEnabled(playqueue().hasnext());
}

// The queue moved: the list follows, and the labels and title show the
// current entry unless it is the file already selected.
void followqueue()
{
    showqueue();
    const std::vector<QueueEntry> entries = playqueue().entries();
    const int current = playqueue().current();
    if (current < 0) return;
    const std::string& file = entries[static_cast<std::size_t>(current)].filename;
    if (file != loadedfile().filename0) openforplay("", file);
}

// After a move by the user: the new entry plays at once when a song was in progress.
void moved(const std::optional<std::string>& file, bool play)
{
    if (!file) return;
    followqueue();
    if (play) replay();
}

}  // namespace

void openfiles(const std::vector<std::string>& files, bool named)
{
    // A cancelled chooser leaves no file selected ("No file selected"), and so no queue.
    playqueue().replace(files);
    if (files.empty()) {
        openforplay("", "");
        showqueue();
        return;
    }
    openforplay(named ? files.front() : std::string(), named ? std::string() : files.front());
    showqueue();
}

void playnextentry()
{
    const bool play = songinprogress();
    moved(playqueue().next(), play);
}

void playpreviousentry()
{
    const bool play = songinprogress();
    moved(playqueue().previous(), play);
}

void playentry(int index) { moved(playqueue().select(index), true); }

void buildqueueview(QWidget* owner, QGridLayout* grid, int row)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    queuelist = new QListWidget;
    queuelist->setObjectName("queue");
    queuelist->setAccessibleName("Queue");
    queuelist->setSelectionMode(QAbstractItemView::SingleSelection);
    // Four entries in sight; more scroll.
    queuelist->setMaximumHeight(4 * queuelist->fontMetrics().lineSpacing() + 2 * queuelist->frameWidth() + 4);
    queuelist->setMinimumWidth(220);
    QObject::connect(queuelist, &QListWidget::itemActivated, owner,
                     [](QListWidgetItem* item) { playentry(queuelist->row(item)); });
    column->addWidget(queuelist);
    auto* buttons = new QHBoxLayout;
    previousbutton = new QPushButton("Previous");
    previousbutton->setObjectName("buttonprevious");
    nextbutton = new QPushButton("Next");
    nextbutton->setObjectName("buttonnext");
    QObject::connect(previousbutton, &QPushButton::clicked, owner, [] { playpreviousentry(); });
    QObject::connect(nextbutton, &QPushButton::clicked, owner, [] { playnextentry(); });
    buttons->addWidget(previousbutton);
    buttons->addWidget(nextbutton);
    column->addLayout(buttons);
    grid->addWidget(box, row, 0);
    showqueue();
    // The players move the queue on their worker: the view follows on this thread.
    playqueue().onchanged([owner] {
        QMetaObject::invokeMethod(
            owner, [] { followqueue(); }, Qt::QueuedConnection);
    });
    setnextfile([] { return playqueue().playnext(); });
}

}  // namespace tovrin
