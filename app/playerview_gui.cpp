#include "app/playerview_gui.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/mainwindow_gui.h"
#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/meters.h"
#include "audio/positions.h"
#include "audio/routing.h"
#include "core/colours.h"
#include "playback/control.h"
#include "playback/loadedfile.h"
#include "playback/progress.h"
#include "playback/state.h"
#include "widgets/registry_gui.h"
#include "widgets/wraplabel_gui.h"

namespace tovrin {

namespace {

constexpr double floordb = -60.0;
constexpr double fallpersecond = 24.0;  // dB a meter falls per second after a peak
constexpr double holdseconds = 1.5;
constexpr int tickms = 33;
// Idle: the pace once nothing has moved for settleticks ticks. The wait also
// bridges a Play's "Playing" and the player's first progress.
constexpr int idletickms = 1000;
constexpr int settleticks = 30;
constexpr int seekstep = 10;  // seconds moved by Left and Right

double decibels(float peak)
{
    return peak > 0 ? std::max(floordb, 20.0 * std::log10(static_cast<double>(peak))) : floordb;
}

// Length and rate shown: of the playback in progress, else of the file selected.
struct Shown {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    std::uint32_t rate = 0;
    bool playing = false;
};

Shown shown()
{
    const PlayProgress& p = playprogress();
    Shown s;
    s.playing = p.playing.load();
    if (s.playing) {
        s.position = p.position.load();
        s.length = p.length.load();
        s.rate = p.samplerate.load();
        return s;
    }
    const LoadedFile& file = loadedfile();
    const std::uint64_t framebytes = static_cast<std::uint64_t>(file.bitdepth00 / 8) * file.numchan00;
    if (!file.filename0.empty() && framebytes > 0) {
        s.length = file.datasize / framebytes;
        s.rate = file.samplerate00;
    }
    return s;
}

std::vector<int> shownrouting()
{
    const PlayProgress& p = playprogress();
    if (p.playing.load() || p.loading.load() >= 0) {
        std::vector<int> outputs(static_cast<std::size_t>(p.routedchannels.load()));
        for (std::size_t k = 0; k < outputs.size(); ++k) outputs[k] = p.routed[k].load();
        return outputs;
    }
    const LoadedFile& file = loadedfile();
    if (file.filename0.empty()) return {};
    // As many channels as a playback shows: a header may claim millions, and
    // this runs on every tick.
    const auto shownchannels = std::min<std::uint32_t>(file.numchan00, PlayProgress::maxchannels);
    return routing(playmode(activebackend(), buffervar.load()), static_cast<int>(shownchannels));
}

// The view's timer and the quick ticks in a row with nothing moving. GUI thread only.
QPointer<QTimer> viewtimer;
int stillticks = 0;

// Any key, click, wheel turn or drop in the application wakes the view: the
// user's own actions (opening a file, a seek, a changed setting) show at once.
class InputWake final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:  // a key that a shortcut takes comes as no KeyPress
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
        case QEvent::Drop: wakeplayerview(); break;
        default: break;
        }
        return false;
    }
};

}  // namespace

void wakeplayerview()
{
    stillticks = 0;
    if (viewtimer && viewtimer->interval() != tickms) viewtimer->start(tickms);
}

int playerviewinterval() { return viewtimer ? viewtimer->interval() : 0; }

LevelMeters::LevelMeters(QWidget* parent) : QWidget(parent)
{
    setObjectName("levelmeters");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LevelMeters::setoutputs(const std::vector<int>& outputs, const std::vector<int>& positions)
{
    std::vector<QString> places;
    for (const int output : outputs) {
        const bool known = output >= 0 && output < static_cast<int>(positions.size());
        places.push_back(known ? QString::fromStdString(positionname(positions[static_cast<std::size_t>(output)]))
                               : QString());
    }
    if (outputs == outputs_ && places == places_) return;
    if (outputs != outputs_) {
        levels_.assign(outputs.size(), floordb);
        holds_.assign(outputs.size(), floordb);
        holdages_.assign(outputs.size(), 0.0);
    }
    outputs_ = outputs;
    places_ = std::move(places);
    names_.clear();
    for (const int output : outputs_) names_.push_back(QString::fromStdString(metername(output + 1, positions)));
    updateGeometry();  // the position lines come and go
    QWidget::update();
}

QFont LevelMeters::smallfont() const
{
    QFont small = font();
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.85);
    else
        small.setPixelSize(std::max(6, small.pixelSize() * 85 / 100));
    return small;
}

// Two lines of the small font once any meter's position is known; none before.
int LevelMeters::positionheight() const
{
    const bool any = std::any_of(places_.begin(), places_.end(), [](const QString& p) { return !p.isEmpty(); });
    return any ? 2 * QFontMetrics(smallfont()).height() + 2 : 0;
}

bool LevelMeters::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !outputs_.empty()) {
        // The meter under the pointer, by its full name.
        const auto* help = static_cast<QHelpEvent*>(event);
        const int slot = std::max(1, width() / static_cast<int>(outputs_.size()));
        const int k = help->pos().x() / slot;
        if (k >= 0 && k < static_cast<int>(names_.size()))
            QToolTip::showText(help->globalPos(), names_[static_cast<std::size_t>(k)], this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void LevelMeters::update(const std::vector<float>& peaks, double seconds)
{
    for (std::size_t k = 0; k < levels_.size() && k < peaks.size(); ++k) {
        const double now = decibels(peaks[k]);
        levels_[k] = std::max(now, std::max(floordb, levels_[k] - fallpersecond * seconds));
        holdages_[k] += seconds;
        if (levels_[k] >= holds_[k] || holdages_[k] > holdseconds) {
            holds_[k] = levels_[k];
            holdages_[k] = 0;
        }
    }
    QWidget::update();
}

void LevelMeters::silence()
{
    const bool already = std::all_of(levels_.begin(), levels_.end(), [](double l) { return l <= floordb; }) &&
                         std::all_of(holds_.begin(), holds_.end(), [](double h) { return h <= floordb; });
    std::fill(levels_.begin(), levels_.end(), floordb);
    std::fill(holds_.begin(), holds_.end(), floordb);
    std::fill(holdages_.begin(), holdages_.end(), 0.0);
    if (!already) QWidget::update();
}

QSize LevelMeters::sizeHint() const
{
    // Room for six named meters whatever the file: the window is measured
    // before a file named at start is read, and again once framed, and its
    // size must not depend on which came first. More meters share the room.
    constexpr int shown = 6;
    return {shown * (fontMetrics().horizontalAdvance("Out 8") + 8), 110 + fontMetrics().height() + positionheight()};
}

void LevelMeters::paintEvent(QPaintEvent*)
{
    if (outputs_.empty()) return;
    QPainter p(this);
    const bool dark = umbrixvar.load() != 0;
    const QColor ink = dark ? Qt::white : Qt::black;
    const QColor trough = dark ? QColor(0x30, 0x30, 0x30) : QColor(0xe1, 0xe1, 0xe1);
    const QColor bar(0x27, 0x7f, 0xbc);
    const QColor hot("pink");
    const int textheight = fontMetrics().height();
    const int slot = width() / static_cast<int>(outputs_.size());
    const int barwidth = std::max(6, slot / 2);
    const int top = 2;
    const int placeheight = positionheight();
    const int bottom = height() - textheight - placeheight - 4;
    const QFont small = smallfont();
    const auto ypos = [&](double db) {
        return bottom - static_cast<int>(std::lround((db - floordb) / -floordb * (bottom - top)));
    };
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        const int x = static_cast<int>(k) * slot + (slot - barwidth) / 2;
        p.fillRect(QRect(x, top, barwidth, bottom - top), trough);
        const int level = ypos(levels_[k]);
        const int hotline = ypos(-6.0);
        if (level < bottom) {
            p.fillRect(QRect(x, std::max(level, hotline), barwidth, bottom - std::max(level, hotline)), bar);
            if (level < hotline) p.fillRect(QRect(x, level, barwidth, hotline - level), hot);
        }
        if (holds_[k] > floordb) p.fillRect(QRect(x, ypos(holds_[k]), barwidth, 2), ink);
        p.setPen(ink);
        // Squeezed, the number alone, so that neighbouring names never run together.
        QString name = QString("Out %1").arg(outputs_[k] + 1);
        if (fontMetrics().horizontalAdvance(name) + 4 > slot) name = QString::number(outputs_[k] + 1);
        p.drawText(QRect(static_cast<int>(k) * slot, bottom + 2, slot, textheight), Qt::AlignHCenter, name);
        if (!places_[k].isEmpty()) {
            // The position, wrapped at its words, in brackets as in the meter's name.
            p.setFont(small);
            p.drawText(QRect(static_cast<int>(k) * slot, bottom + 2 + textheight, slot, placeheight),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, "(" + places_[k] + ")");
            p.setFont(font());
        }
    }
}

namespace {

// The widgets the view's timer keeps up to date.
struct ViewWidgets {
    QLabel* timelabel = nullptr;
    QSlider* seekbar = nullptr;
    QProgressBar* loading = nullptr;
    WrapLabel* route = nullptr;
    LevelMeters* meters = nullptr;
    WrapLabel* note = nullptr;
};

// Left column, row 11: time, seek bar and, while a song loads, its progress.
void addtimerow(QGridLayout* left, ViewWidgets& w)
{
    auto* timebox = new QWidget;
    auto* timelayout = new QVBoxLayout(timebox);
    timelayout->setContentsMargins(0, 0, 0, 0);
    auto* timerow = new QHBoxLayout;
    w.timelabel = new QLabel("0:00 / 0:00");
    w.timelabel->setObjectName("playtime");
    w.seekbar = new QSlider(Qt::Horizontal);
    w.seekbar->setObjectName("seekbar");
    w.seekbar->setRange(0, 0);
    w.seekbar->setEnabled(false);
    // Tab reaches it, for a screen reader and for Page Up and Down, Home and
    // End; Left and Right stay the tab's seek keys.
    w.seekbar->setFocusPolicy(Qt::TabFocus);
    w.seekbar->setAccessibleName("Position");
    timerow->addWidget(w.timelabel);
    timerow->addWidget(w.seekbar, 1);
    timelayout->addLayout(timerow);
    w.loading = new QProgressBar;
    w.loading->setObjectName("loadprogress");
    w.loading->setRange(0, 100);
    w.loading->setFormat("Loading %p%");
    w.loading->hide();
    timelayout->addWidget(w.loading);
    left->addWidget(timebox, 11, 0);
}

// Right column, under the "Audio device" block: the device's name, then
// where each channel goes and the meters.
void addroutingblock(QGridLayout* right, ViewWidgets& w)
{
    auto* device = new QLabel("");
    device->setObjectName("devicename");
    device->setWordWrap(true);
    device->setFixedWidth(220);
    registerlabel(Label::devicename, device);
    right->addWidget(device, 16, 0, Qt::AlignLeft);
    w.route = new WrapLabel("", 220);
    w.route->setObjectName("routinglabel");
    w.route->setTextFormat(Qt::PlainText);
    right->addWidget(w.route, 17, 0, Qt::AlignLeft);
    w.meters = new LevelMeters;
    right->addWidget(w.meters, 18, 0, Qt::AlignLeft);
    // A 6.0 file whose channels 5-6 miss the side speakers: which map reaches them.
    w.note = new WrapLabel("", 220);
    w.note->setObjectName("sixnote");
    w.note->setTextFormat(Qt::PlainText);
    w.note->hide();
    right->addWidget(w.note, 19, 0, Qt::AlignLeft);
}

// The seek bar's moves, and the seek keys on the whole tab: the page's
// scroll area included, which takes the focus when the page scrolls and a
// click lands on its background.
void addseeking(QWidget* page, QSlider* seekbar)
{
    // A seek bar position is a tenth of a second.
    const auto release = [seekbar] { seekto(seekbar->sliderPosition() / 10.0); };
    QObject::connect(seekbar, &QSlider::sliderReleased, seekbar, release);
    QObject::connect(seekbar, &QSlider::actionTriggered, seekbar, [seekbar, release](int action) {
        if (action != QAbstractSlider::SliderMove && !seekbar->isSliderDown())
            QTimer::singleShot(0, seekbar, release);  // the position moves after this signal
    });
    QWidget* tab = page;
    for (QWidget* up = page->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<QScrollArea*>(up)) {
            tab = up;
            break;
        }
    }
    const auto shortcut = [tab](const char* key, auto action) {
        auto* keys = new QShortcut(QKeySequence(key), tab, action);
        keys->setContext(Qt::WidgetWithChildrenShortcut);
    };
    shortcut("Left", [] { seekby(-seekstep); });
    shortcut("Right", [] { seekby(seekstep); });
    shortcut("Home", [] { seekto(0); });
}

// The routing line as shown: each "channel → output (position)" kept on one
// line, so that the line wraps after commas only.
QString shownroutingline(const std::vector<int>& outputs, const std::vector<int>& positions)
{
    if (outputs.empty()) return {};
    QString line = QString::fromStdString(routingline(outputs, positions));
    const qsizetype pairs = line.indexOf(QStringLiteral(": ")) + 2;
    return line.left(pairs) +
           line.mid(pairs).replace(QChar(' '), QChar(0x00A0)).replace(QStringLiteral(",\u00A0"), QStringLiteral(", "));
}

// One tick of the view, seconds after the last; answers whether anything
// moves (a song sounds, loads, or the seek bar is held).
bool refreshview(const ViewWidgets& w, double seconds)
{
    const Shown s = shown();
    const QString text = QString::fromStdString(timetext(s.position, s.rate) + " / " + timetext(s.length, s.rate));
    if (w.timelabel->text() != text) {
        w.timelabel->setText(text);
        w.seekbar->setAccessibleDescription(text);  // its value counts tenths of a second
    }
    const int tenths = seektenths(s.length, s.rate);
    if (w.seekbar->maximum() != tenths) w.seekbar->setRange(0, tenths);
    w.seekbar->setEnabled(s.playing);
    if (!w.seekbar->isSliderDown()) w.seekbar->setValue(std::min(seektenths(s.position, s.rate), tenths));

    const int load = playprogress().loading.load();
    w.loading->setVisible(load >= 0);
    if (load >= 0) w.loading->setValue(load);

    const std::vector<int> outputs = shownrouting();
    const std::vector<int> positions = knownpositions();
    const QString line = shownroutingline(outputs, positions);
    if (w.route->text() != line) w.route->setText(line);
    w.meters->setoutputs(outputs, positions);
    const std::string sixth = sixnote(outputs, positions, playmode(activebackend(), buffervar.load()), chanmapper2());
    noteonce(sixth);
    const QString notetext = QString::fromStdString(sixth);
    if (w.note->text() != notetext) w.note->setText(notetext);
    w.note->setVisible(!notetext.isEmpty());
    const bool sounding = s.playing && !playbackstate().pauser.load();
    if (sounding) {
        std::vector<float> peaks(outputs.size());
        outputmeters().take(peaks.data(), static_cast<int>(peaks.size()));
        w.meters->update(peaks, seconds);
    } else {
        w.meters->silence();
    }
    return sounding || load >= 0 || w.seekbar->isSliderDown();
}

}  // namespace

void buildplayerview(QWidget* page, QGridLayout* left, QGridLayout* right)
{
    ViewWidgets w;
    addtimerow(left, w);
    addroutingblock(right, w);
    addseeking(page, w.seekbar);

    auto* timer = new QTimer(page);
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    QObject::connect(timer, &QTimer::timeout, page, [w, timer, clock] {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - *clock).count();
        *clock = now;
        // Stopped, paused or idle: slow down once nothing has moved for a while.
        if (refreshview(w, seconds))
            stillticks = 0;
        else if (++stillticks >= settleticks && timer->interval() != idletickms)
            timer->setInterval(idletickms);
    });
    viewtimer = timer;
    stillticks = 0;
    if (!qApp->property("tovrininputwake").toBool()) {
        qApp->installEventFilter(new InputWake(qApp));
        qApp->setProperty("tovrininputwake", true);
    }
    timer->start(tickms);
}

}  // namespace tovrin
