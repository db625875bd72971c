/*
 * Builds a dialog of five filtered entries, prefilled from the shared track info so that the last
 * submitted texts show again. Edits stay in the entries until the button, or Enter in an entry,
 * hands all five texts to submittrackinfo and closes the dialog. A static guarded pointer lets a
 * second call find the dialog that is already open.
 */
#include "creator/trackinfo_gui.h"

#include <QDialog>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "creator/filters.h"
#include "creator/trackinfo.h"
#include "format/vorn.h"
#include "widgets/filterentry_gui.h"
#include "widgets/fitscreen_gui.h"
#include "widgets/registry_gui.h"

namespace tovrin {

namespace {

QLabel* boldlabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLineEdit* textentry(QWidget* parent, const char* name, const std::string& text, FilterValidator::Filter filter,
                     bool wide)
{
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(name);
    // Qt counts characters here, not bytes; the two agree because the filters' sets are plain
    // ASCII.
    entry->setMaxLength(static_cast<int>(vorntextmax));  // a record holds at most 255 bytes
    filterentry(entry, filter);
    entry->setText(QString::fromStdString(text));
    if (wide) entry->setMinimumWidth(entry->fontMetrics().averageCharWidth() * 36);
    return entry;
}

}  // namespace

QDialog* addtrackinfo()
{
    // GUI thread only: the one open track info dialog, if any (cleared when it is deleted).
    static QPointer<QDialog> open;
    // A closed dialog lives on, hidden, until the event loop deletes it, so a pointer that is not
    // null does not yet mean an open dialog.
    if (open && open->isVisible()) {
        open->raise();
        open->activateWindow();
        return open;
    }
    // Deleting it now also drops Qt's pending deletion, so it is not destroyed twice; with no
    // dialog left the pointer is null and this does nothing.
    delete open;  // closed, its deletion still pending

    auto* dialog = new QDialog(mainwindowwidget());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("Add track info");
    open = dialog;

    const TrackInfo& info = trackinfo();
    auto* grid = new QGridLayout(scrollingpage(dialog));
    grid->setContentsMargins(30, 30, 30, 30);
    grid->addWidget(boldlabel("Track info (optional)", dialog), 0, 0);
    grid->addWidget(new QLabel("Track name:", dialog), 1, 0);
    QLineEdit* track = textentry(dialog, "trackentry", info.tracknamec, limitentry, true);
    grid->addWidget(track, 2, 0);
    grid->addWidget(new QLabel("\nArtist name:", dialog), 3, 0);
    QLineEdit* artist = textentry(dialog, "artistentry", info.artistnamec, limitentry, true);
    grid->addWidget(artist, 4, 0);
    grid->addWidget(new QLabel("\nAlbum name:", dialog), 5, 0);
    QLineEdit* album = textentry(dialog, "albumentry", info.albumnamec, limitentry, true);
    grid->addWidget(album, 8, 0);
    grid->addWidget(new QLabel("\nTrack number:", dialog), 10, 0);
    QLineEdit* tracknum = textentry(dialog, "tracknumentry", info.tracknumc, limitoverride2, false);
    grid->addWidget(tracknum, 12, 0, Qt::AlignLeft);
    grid->addWidget(new QLabel("\nYear released:", dialog), 14, 0);
    QLineEdit* year = textentry(dialog, "yearentry", info.yearnumc, limitoverride, false);
    grid->addWidget(year, 16, 0, Qt::AlignLeft);
    grid->addWidget(new QLabel(" ", dialog), 17, 0);
    auto* submit = new QPushButton("Submit track info", dialog);
    // Enter in a QDialog also clicks an auto-default button; together with the returnPressed
    // connections below, one key press would submit twice.
    submit->setAutoDefault(false);
    grid->addWidget(submit, 18, 0);

    // Submit stores the texts and closes; closing by the window button discards them.
    auto submitandclose = [=] {
        submittrackinfo(track->text().toStdString(), artist->text().toStdString(), album->text().toStdString(),
                        tracknum->text().toStdString(), year->text().toStdString());
        // Because of WA_DeleteOnClose this also schedules the deletion of the dialog, its entries
        // and the connections made below.
        dialog->close();
    };
    QObject::connect(submit, &QPushButton::clicked, dialog, submitandclose);
    for (QLineEdit* entry : {track, artist, album, tracknum, year})
        QObject::connect(entry, &QLineEdit::returnPressed, dialog, submitandclose);

    // At 600, 200 from the screen's top left, or as near as the screen allows.
    const QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    // The offset counts from this screen's own corner: on a second screen starting at 1920, 0 the
    // dialog is asked for at 2520, 200. Without a screen it is 600, 200.
    showonscreen(dialog, (screen ? screen->geometry().topLeft() : QPoint()) + QPoint(600, 200));
    track->setFocus();
    return dialog;
}

}  // namespace tovrin
