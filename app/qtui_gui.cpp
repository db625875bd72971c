// The Qt side of the Ui interface: every call runs on the GUI thread, in the
// order each thread made its calls (queued to the application object).
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <future>
#include <memory>

#include "app/mainwindow_gui.h"
#include "app/playerview_gui.h"
#include "settings/speakertests_gui.h"
#include "widgets/accessible_gui.h"
#include "widgets/colours_gui.h"
#include "widgets/registry_gui.h"
#include "widgets/resources_gui.h"
#include "widgets/wraplabel_gui.h"

namespace tovrin {
namespace {

// Runs fn on the GUI thread: at once when already there, else queued.
template <typename Fn>
void ongui(Fn&& fn)
{
    if (QThread::currentThread() == qApp->thread())
        fn();
    else
        QMetaObject::invokeMethod(qApp, std::forward<Fn>(fn), Qt::QueuedConnection);
}

// The width a wrapped label lays its text out in: its largest, less its
// margins (none when the label may grow).
int wrapwidth(const QLabel* label)
{
    if (label->maximumWidth() >= QWIDGETSIZE_MAX) return 0;
    const QMargins margins = label->contentsMargins();
    return label->maximumWidth() - margins.left() - margins.right() - 2 * (label->margin() + label->frameWidth()) - 1;
}

// A modal information box with OK, deleted when closed. Not shown yet.
QMessageBox* messagebox(const QString& title, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, mainwindowwidget());
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    seticon(box);
    return box;
}

class QtUi final : public Ui {
public:
    void setlabel(Label which, std::string text, Tone tone) override
    {
        ongui([which, text = QString::fromStdString(text), tone] {
            wakeplayerview();
            QLabel* label = registeredlabel(which);
            if (!label) return;
            label->setStyleSheet(tone == Tone::warning ? QStringLiteral("color: red;") : QString());
            if (label->wordWrap()) {
                label->ensurePolished();
                const QString shown = breakable(text, label->fontMetrics(), wrapwidth(label));
                label->setText(shown);
                // A screen reader reads the text without the break points.
                label->setAccessibleName(shown == text ? QString() : spokentext(text));
                // Layouts size a wrapped label by its plain size hint; give it the
                // height its text takes at its wrap width, so nothing is cut off
                // and the window grows to fit.
                if (label->maximumWidth() < QWIDGETSIZE_MAX) {
                    // A label's height for a width is at least its minimum
                    // height: drop the old one first, or it never shrinks back.
                    label->setMinimumHeight(0);
                    // An empty label has no height for a width (-1).
                    const int height = std::max(label->heightForWidth(label->maximumWidth()), 0);
                    label->setMinimumHeight(height);
                    // A label of fixed width is exactly as tall as its text, so
                    // that it shrinks back after a long text.
                    if (label->minimumWidth() == label->maximumWidth())
                        label->setMaximumHeight(std::max(height, label->fontMetrics().height()));
                }
            } else {
                label->setText(text);
            }
        });
    }

    void setplaybutton(PlayButton state) override
    {
        ongui([state] {
            wakeplayerview();
            if (QPushButton* playbutton = registeredplaybutton()) {
                const std::string_view text = playbuttontext(state);
                playbutton->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            }
        });
    }

    void infobox(std::string title, std::string text) override
    {
        ongui([title = QString::fromStdString(title), text = QString::fromStdString(text)] {
            messagebox(title, text)->open();
        });
    }

    void errorbox(std::string text, std::string reason) override
    {
        ongui([text = QString::fromStdString(text), reason = QString::fromStdString(reason)] {
            QMessageBox* box = messagebox(QStringLiteral("Error"), text);
            box->setInformativeText(reason);
            box->open();
        });
    }

    void settestbutton(TestButton button, TestFace face) override
    {
        ongui([button, face] { showtestbutton(button, face); });
    }

    // The worker waits for the box's end. A box that goes away unanswered (the
    // application quits) breaks the promise: the worker gets an exception.
    void askinfo(std::string title, std::string text) override
    {
        if (QThread::currentThread() == qApp->thread()) {
            messagebox(QString::fromStdString(title), QString::fromStdString(text))->exec();
            return;
        }
        auto answered = std::make_shared<std::promise<void>>();
        std::future<void> done = answered->get_future();
        ongui([title = QString::fromStdString(title), text = QString::fromStdString(text), answered] {
            QMessageBox* box = messagebox(title, text);
            QObject::connect(box, &QMessageBox::finished, box, [answered] { answered->set_value(); });
            box->open();
        });
        done.get();
    }

    void settitle(std::string title) override
    {
        // Qt reads "[*]" in a title as the place of its modified mark and
        // drops it; doubled, it shows as it is (a track's own "[*]").
        ongui([title = QString::fromStdString(title).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"))] {
            if (QWidget* window = mainwindowwidget()) window->setWindowTitle(title);
        });
    }

    void openlink(std::string url) override
    {
        ongui([url = QString::fromStdString(url)] {
            if (!QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode)))
                console("Could not open " + url.toStdString() + " in a web browser");
        });
    }

    void setprogress(int percent) override
    {
        ongui([percent] {
            QProgressBar* progressbar = registeredprogress();
            if (!progressbar) return;
            progressbar->setVisible(percent >= 0);
            progressbar->setValue(std::max(percent, 0));
        });
    }
};

}  // namespace

Ui& qtui()
{
    // Created on first use on the GUI thread and kept until exit; any thread
    // may call it, since every call is posted to the GUI thread.
    static QtUi instance;
    return instance;
}

}  // namespace tovrin
