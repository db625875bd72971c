// The Creator tab: WAV inputs on the left, track info, name and Create on the right.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <filesystem>
#include <thread>

#include "creator/creatortab_gui.h"
#include "creator/filters.h"
#include "creator/trackinfo_gui.h"
#include "creator/wavprobe.h"
#include "creator/writer.h"
#include "playback/loadedfile.h"
#include "widgets/filterentry_gui.h"
#include "widgets/grid_gui.h"
#include "widgets/registry_gui.h"

namespace tovrin {
namespace {

QLabel* boldlabel(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* registered(Label which, QLabel* label)
{
    label->setObjectName(QString("label%1").arg(static_cast<int>(which)));
    registerlabel(which, label);
    return label;
}

QLabel* wraplabel(const QString& text, int width)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setMaximumWidth(width);
    return label;
}

// A file just written over the one selected on the Player tab: its header is
// read again, or Play would decode the new audio with the old header's length,
// bit depth and sample rate (noise, for a header one byte longer).
void reloadifloaded(const std::string& created)
{
    const std::string loaded = loadedfile().filename0;
    std::error_code code;
    if (!loaded.empty() && std::filesystem::equivalent(loaded, created, code)) getvorninfo(loaded, Doer::header);
}

}  // namespace

void wavchoose(int chooser)
{
    QString startdir;
    {
        std::scoped_lock hold(creatorlock());
        startdir = QString::fromStdString(creatorinputs().wavdir);
    }
    QStringList patterns;
    for (const std::string& extension : stemextensions()) {
        const QString ending = QString::fromStdString(extension);
        patterns << "*" + ending << "*" + ending.toUpper();
    }
    const QString chosen =
        QFileDialog::getOpenFileName(mainwindowwidget(), "Open file", startdir,
                                     "Wav files (*.wav);;Sound files (" + patterns.join(' ') + ");;All files (*)");
    if (chosen.isEmpty()) {
        wavnotchosen();
        return;
    }
    {
        std::scoped_lock hold(creatorlock());
        creatorinputs().wavdir = QFileInfo(chosen).absolutePath().toStdString();
    }
    // The ticket is taken now: a later choice for this slot wins over this one
    // whichever probe ends first.
    const unsigned ticket = probeticket(chooser);
    std::thread([chooser, path = chosen.toStdString(), ticket] { wavprobe(chooser, path, ticket); }).detach();
}

void buildcreatortab(QWidget* tab, std::function<void(const std::string& path)> openonplayer)
{
    const TabColumns c = splittab(tab, 10);
    QGridLayout* left = c.left;
    QGridLayout* right = c.right;

    // Left column: the three inputs.
    left->addWidget(boldlabel("   Input up to 3 wav files   "), 0, 0);
    left->addWidget(new QLabel("    ------>\n"), 1, 0, Qt::AlignRight);
    const std::pair<int, Label> inputslots[3] = {
        {1, Label::labelwav11}, {2, Label::labelwav22}, {3, Label::labelwav32}};
    const int buttonrows[3] = {2, 4, 7};
    const int labelrows[3] = {3, 5, 9};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(QString("Open .wav file %1").arg(inputslots[i].first));
        button->setObjectName(QString("openwav%1").arg(inputslots[i].first));
        if (i == 0) button->setStyleSheet("padding-left: 10px; padding-right: 10px;");
        const int chooser = inputslots[i].first;
        QObject::connect(button, &QPushButton::clicked, button, [chooser] { wavchoose(chooser); });
        left->addWidget(button, buttonrows[i], 0);
        left->addWidget(registered(inputslots[i].second, wraplabel("\n\n\n\n", 160)), labelrows[i], 0, Qt::AlignLeft);
    }

    // Right column: track info, name, Create and the result.
    right->addWidget(boldlabel("Create .vorn file\n"), 7, 0);
    auto* infobutton = new QPushButton("Add track info (optional)");
    infobutton->setObjectName("addtrackinfo");
    QObject::connect(infobutton, &QPushButton::clicked, infobutton, [] { addtrackinfo(); });
    right->addWidget(infobutton, 8, 0);
    right->addWidget(registered(Label::labelinfoadded, new QLabel(" ")), 9, 0);
    right->addWidget(new QLabel("\nChoose a file name for your .vorn file,     \nminus the extension (required)"), 10,
                     0);
    auto* entryvorn = new QLineEdit;
    entryvorn->setObjectName("entryvorn");
    filterentry(entryvorn, limitentry);
    right->addWidget(entryvorn, 11, 0);
    right->addWidget(new QLabel(""), 12, 0);
    auto* create = new QPushButton("Create .vorn file");
    create->setObjectName("createvorn");
    right->addWidget(create, 13, 0);
    QLabel* message = registered(Label::labelcreatormessage, wraplabel("", 220));
    right->addWidget(message, 14, 0);
    QLabel* created1 = registered(Label::labelcreated1, wraplabel(".vorn file exported as:\n", 220));
    QFont bold = created1->font();
    bold.setBold(true);
    created1->setFont(bold);
    right->addWidget(created1, 16, 0);

    auto* progressrow = new QHBoxLayout;
    QLabel* created2 = registered(Label::labelcreated2, new QLabel(""));
    created2->setWordWrap(true);
    created2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* progress = new QProgressBar;
    progress->setObjectName("createprogress");
    progress->setRange(0, 100);
    progress->setMaximumWidth(120);
    progress->hide();
    registerprogress(progress);
    progressrow->addWidget(created2, 1);
    progressrow->addWidget(progress);
    right->addLayout(progressrow, 18, 0);

    // After a creation: opens the new file on the Player tab, as the file
    // chooser would (its name shown, its folder where the chooser starts next).
    auto* openplayer = new QPushButton("Open on the Player tab");
    openplayer->setObjectName("opencreated");
    openplayer->hide();
    right->addWidget(openplayer, 19, 0, Qt::AlignLeft);
    QObject::connect(openplayer, &QPushButton::clicked, openplayer,
                     [openplayer, openonplayer = std::move(openonplayer)] {
                         if (openonplayer) openonplayer(openplayer->property("path").toString().toStdString());
                     });

    // The values are taken at the click; the writing runs on a worker. The
    // previous result goes as the new creation starts. One creation at a time:
    // a second click would write the same file again beside the first, the
    // two sharing the progress bar and the result labels.
    QObject::connect(create, &QPushButton::clicked, create, [create, entryvorn, openplayer] {
        CreateJob job = createjob(entryvorn->text().toStdString());
        ui().setlabel(Label::labelcreatormessage, "");
        ui().setlabel(Label::labelcreated1, ".vorn file exported as:\n");
        ui().setlabel(Label::labelcreated2, "");
        openplayer->hide();
        // Disabled, the button hands the keyboard focus on; it comes back when
        // the creation ends, unless the user has moved it meanwhile.
        const bool hadfocus = create->hasFocus();
        create->setEnabled(false);
        const QPointer<QWidget> focusafter = hadfocus ? QApplication::focusWidget() : nullptr;
        std::thread([job = std::move(job), button = QPointer<QPushButton>(create),
                     offer = QPointer<QPushButton>(openplayer), hadfocus, focusafter] {
            const Created created = createvorn(job);
            // Queued after the creation's own label updates.
            QMetaObject::invokeMethod(
                qApp,
                [created, button, offer, hadfocus, focusafter] {
                    if (button) {
                        button->setEnabled(true);
                        if (hadfocus && QApplication::focusWidget() == focusafter) button->setFocus();
                    }
                    if (!created.ok) return;
                    reloadifloaded(created.path);
                    if (offer) {
                        offer->setProperty("path", QString::fromStdString(created.path));
                        offer->show();
                    }
                },
                Qt::QueuedConnection);
        }).detach();
    });
}

}  // namespace tovrin
