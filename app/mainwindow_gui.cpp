#include "app/mainwindow_gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/drops_gui.h"
#include "app/infowindows_gui.h"
#include "app/interrupts.h"
#include "app/mpris_gui.h"
#include "app/playerview_gui.h"
#include "app/queueview_gui.h"
#include "audio/backend.h"
#include "audio/devices.h"
#include "audio/positions.h"
#include "core/files.h"
#include "core/platform.h"
#include "creator/creatortab_gui.h"
#include "playback/control.h"
#include "playback/loadedfile.h"
#include "playback/queue.h"
#include "settings/settingstab_gui.h"
#include "widgets/accessible_gui.h"
#include "widgets/colours_gui.h"
#include "widgets/fitscreen_gui.h"
#include "widgets/grid_gui.h"
#include "widgets/placement.h"
#include "widgets/registry_gui.h"
#include "widgets/resources_gui.h"
#include "widgets/wraplabel_gui.h"

namespace tovrin {
namespace {

// The one main window, set by its constructor; GUI thread only. Not owned here.
// Cleared when the window goes, so secondary windows never take a dead parent.
QPointer<MainWindow> mainwindow;

// The Player tab's blank lines take a tenth of a line each, so that the tab
// fits a 1280x800 screen with its queue, time, routing line and meters.
constexpr double playerblanks = 0.1;

QLabel* addlabel(QGridLayout* grid, int row, const QString& text, int wrap = 0, double blankshare = playerblanks)
{
    QLabel* label =
        wrap > 0 ? static_cast<QLabel*>(new WrapLabel(text, wrap, blankshare)) : new CompactLabel(text, blankshare);
    label->setTextFormat(Qt::PlainText);
    // Aligned, so that a wrap width limits the label and not its column.
    grid->addWidget(label, row, 0, Qt::AlignLeft);
    return label;
}

QLabel* addnamed(QGridLayout* grid, int row, Label which, const char* name, const QString& text, int wrap = 0)
{
    QLabel* label = addlabel(grid, row, text, wrap);
    label->setObjectName(name);
    registerlabel(which, label);
    return label;
}

void bold(QWidget* widget)
{
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

}  // namespace

void choosevorn()
{
    const QStringList chosen = QFileDialog::getOpenFileNames(
        mainwindow, "Open file", QString::fromStdString(loadedfile().maindir), "Vorn files (*.vorn);;All files (*)");
    std::vector<std::string> files;
    for (const QString& file : chosen) files.push_back(file.toStdString());
    openfiles(files);
}

void openforplay(const std::string& prefile, const std::string& chosen)
{
    openvorn(prefile, chosen);
    // A Play is likely to follow: start PortAudio now rather than on the press.
    if (!loadedfile().filename0.empty() && activebackend() == BackendKind::primary) {
        warmprimary();
        refreshpositions();  // for the routing line and the meters
    }
}

MainWindow::MainWindow()
{
    mainwindow = this;
    setmainwindowwidget(this);
    setObjectName("mainwindow");
    setWindowTitle("tovrin");
    seticon(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    notebook = new QTabWidget;
    notebook->setObjectName("notebook");
    layout->addWidget(notebook);

    auto* player = new QWidget;
    auto* creator = new QWidget;
    auto* settings = new QWidget;
    notebook->addTab(pagescroll(player), " .vorn Player ");
    notebook->addTab(pagescroll(creator), " .vorn Creator ");
    notebook->addTab(pagescroll(settings), "  Settings  ");
    buildplayer(player);
    buildcreator(creator);
    QPushButton* about = supportbutton();
    QPushButton* howto = howtobutton();
    buildsettingstab(settings, {about, howto});
    acceptdrops(this, notebook);
    // The window opens with the keyboard in the Player tab, on the Play
    // button, so that Space plays and pauses as in other players: left to
    // itself the focus would start on the tab bar, whose arrow keys change
    // tabs, so that Left and Right would leave the tab instead of moving in
    // the song.
    if (buttonplay) buttonplay->setFocus();
    // The Settings tab lists and tests devices: start PortAudio when it is shown.
    connect(notebook, &QTabWidget::currentChanged, this, [](int index) {
        if (index == 2 && activebackend() == BackendKind::primary) {
            warmprimary();
            refreshpositions();
        }
    });
}

void MainWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The device scan starts once the first frame is drawn, so that it does
    // not compete with the window's start for the processor.
    if (!scanscheduled) {
        scanscheduled = true;
        QTimer::singleShot(0, this, [this] { afterfirstpaint(); });
    }
}

void MainWindow::afterfirstpaint()
{
    startdevicescan();
    if (const std::function<void()> run = std::exchange(onfirstpaint, {})) run();
}

void MainWindow::startdevicescan()
{
    if (devicescan.joinable()) return;
    scanscheduled = true;
    // PortAudio's first use probes every ALSA and JACK device, which takes a
    // good part of a second: the window shows meanwhile, and the device labels
    // fill in when the scan is done. Whoever needs PortAudio sooner waits for
    // it inside the back end.
    devicescan = std::thread([] {
        try {
            devicestartup();
        } catch (const std::exception& error) {
            console(error.what());
        }
    });
}

void MainWindow::buildplayer(QWidget* tab)
{
    const TabColumns c = splittab(tab, 16, 12, 10);
    QGridLayout* left = c.left;

    QLabel* heading = addlabel(left, 1, ".vorn Player\n");
    bold(heading);
    left->setAlignment(heading, Qt::AlignHCenter);

    auto* open = new QPushButton("Open .vorn file");
    open->setObjectName("buttonopen");
    connect(open, &QPushButton::clicked, this, [] { choosevorn(); });
    left->addWidget(open, 2, 0);

    addnamed(left, 3, Label::labelopen1, "labelopen1", "Selected file:\n", 220);
    addnamed(left, 4, Label::labelaudio2, "labelaudio2", "\n", 220);

    buttonplay = new QPushButton("Play .vorn file");
    buttonplay->setObjectName("buttonplay");
    registerplaybutton(buttonplay);
    connect(buttonplay, &QPushButton::clicked, this, [] { playclick(); });
    left->addWidget(buttonplay, 5, 0);
    addlabel(left, 6, "");

    bufferbox = new QCheckBox("Pre-Buffer entire song before playback    ");
    bufferbox->setObjectName("bufferbox");
    bufferbox->setCursor(Qt::PointingHandCursor);
    bufferbox->setChecked(buffervar.load());
    connect(bufferbox, &QCheckBox::toggled, this, [](bool on) { buffervar.store(on); });
    left->addWidget(bufferbox, 7, 0);
    addlabel(left, 8, "");

    buttonstop = new QPushButton("Stop playback");
    buttonstop->setObjectName("buttonstop");
    connect(buttonstop, &QPushButton::clicked, this, [] { stopclick(); });
    left->addWidget(buttonstop, 9, 0);
    addlabel(left, 10, "");

    bold(addnamed(left, 12, Label::labelaudio8, "labelaudio8", "Number of channels: 0"));
    addnamed(left, 13, Label::labelaudio6, "labelaudio6", "Sample rate: 0");
    addnamed(left, 15, Label::labelaudio7, "labelaudio7", "Bit depth: 0");
    addnamed(left, 17, Label::labelaudio82, "labelaudio82", "Header size:");
    QLabel* meta = addnamed(left, 18, Label::labelmetaitems, "labelmetaitems", "Metadata items: \n");
    meta->setCursor(Qt::PointingHandCursor);
    wiremetaitems(meta);
    addnamed(left, 19, Label::labelaudiolength, "labelaudiolength", "Length: ", 220);
    addnamed(left, 20, Label::labelaudio9, "labelaudio9", "Track name: ", 220);
    addnamed(left, 21, Label::labelaudio10, "labelaudio10", "Artist name: ", 220);
    addnamed(left, 22, Label::labelaudio11, "labelaudio11", "Album name: ", 220);
    addnamed(left, 23, Label::labelaudio12, "labelaudio12", "Track number: ", 220);
    addnamed(left, 24, Label::labelaudio13, "labelaudio13", "Year: \n\n", 220);

    QGridLayout* right = c.right;
    auto* picture = new QLabel;
    picture->setObjectName("picture");
    picture->setAccessibleName("tovrin");
    QString why;
    const QPixmap peppers = loadpicture("TovrinPeppers.png", &why);
    if (peppers.isNull()) {
        picture->setText("      tovrin  \n\n\n");
        picture->setFont(QFont("Arial", 12));
        console("no image main");
        console(why.toStdString());
    } else {
        picture->setPixmap(peppers);
    }
    right->addWidget(picture, 1, 0, Qt::AlignLeft);
    addlabel(right, 2, "")->setFont(QFont("Arial", 12));
    addlabel(right, 3, "\n\n\n");
    addnamed(right, 4, Label::playlabel, "playlabel", "   Stopped");
    QLabel* gap = addlabel(right, 5, "");
    QFont fourteen = gap->font();
    fourteen.setPointSize(14);
    gap->setFont(fourteen);
    QLabel* volumelabel = addlabel(right, 6, "\n\n\n\n\n\nVolume:");
    volumemenu = new QComboBox(tab);  // in its place, as the Settings tab's menus
    labelwidget(volumelabel, volumemenu);
    volumemenu->setObjectName("volumemenu");
    volumemenu->addItems({"100%", "80%", "60%", "40%", "20%", "0%"});
    connect(volumemenu, &QComboBox::textActivated, this,
            [](const QString& entry) { volumechange(entry.toStdString()); });
    right->addWidget(volumemenu, 7, 0, Qt::AlignLeft);
    addlabel(right, 8, "\n\n\n\n");
    addlabel(right, 10, "Audio device");
    addlabel(right, 12, "max outputs: ");
    addnamed(right, 15, Label::chanlabel3, "chanlabel3", "", 120);
    buildqueueview(this, left, 25);
    buildplayerview(tab, left, right);
}

void MainWindow::buildcreator(QWidget* tab)
{
    buildcreatortab(tab, [this](const std::string& path) {
        notebook->setCurrentIndex(0);
        openfiles({path});
    });
}

// The size the content needs at a width: wrapped labels only know their height for a width.
static QSize needed(const QWidget* window, int width)
{
    const QLayout* layout = window->layout();
    int height = layout->totalSizeHint().height();
    if (layout->hasHeightForWidth()) height = std::max(height, layout->totalHeightForWidth(width));
    return {width, height};
}

void MainWindow::place()
{
    // The tabs not shown yet are not polished, and their layouts keep the sizes
    // measured without the scheme's style sheet (its padding and borders):
    // polish everything and measure again.
    ensurePolished();
    for (QLayout* layout : findChildren<QLayout*>()) layout->invalidate();
    // adjustSize() guesses a narrow width for wrapped labels; start from the full hint.
    resize(needed(this, std::max(sizeHint().width(), minimumSizeHint().width())));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The decorations around the window, as far as the window manager has told us.
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const int extrawidth = frame.width() - inner.width();
    const int extraheight = frame.height() - inner.height();
    const ScreenRect screenarea{area.x(), area.y(), area.width(), area.height()};
    ScreenRect placed = placewindow(screenarea, frame.width(), frame.height(), platformoffsets());
    // Cut short, the tabs scroll up and down: widen the window by the scroll
    // bar, so that nothing scrolls sideways.
    if (placed.height < frame.height())
        placed = placewindow(screenarea, frame.width() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2,
                             frame.height(), platformoffsets());
    if (placed.width != frame.width() || placed.height != frame.height())
        resize(placed.width - extrawidth, placed.height - extraheight);
    move(placed.x, placed.y);  // a window's position is its frame's
}

void MainWindow::keeponscreen()
{
    const QScreen* screen = this->screen();
    if (!screen || !isVisible() || isMaximized() || isFullScreen()) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const int extrawidth = frame.width() - width();
    const int extraheight = frame.height() - height();
    const ScreenRect placed =
        placeat({area.x(), area.y(), area.width(), area.height()}, frame.width(), frame.height(), frame.x(), frame.y());
    if (placed.width != frame.width() || placed.height != frame.height())
        resize(placed.width - extrawidth, placed.height - extraheight);
    if (placed.x != frame.x() || placed.y != frame.y()) move(placed.x, placed.y);
}

void MainWindow::placewhenframed()
{
    place();
    // A screen that shrinks (a lower resolution, a monitor unplugged) would
    // leave the window partly off it, its controls out of reach.
    if (QWindow* handle = windowHandle()) {
        const auto follow = [this](QScreen* screen) {
            if (screen)
                connect(screen, &QScreen::availableGeometryChanged, this, &MainWindow::keeponscreen,
                        Qt::UniqueConnection);
            keeponscreen();
        };
        connect(handle, &QWindow::screenChanged, this, follow);
        follow(handle->screen());
    }
    // Decorations arrive some time after the window is shown, and no event
    // says so; the offsets are measured from the frame, so look for it a few
    // times a second and place again once it is known.
    auto* poll = new QTimer(this);
    auto tries = std::make_shared<int>(0);
    connect(poll, &QTimer::timeout, this, [this, poll, tries] {
        const bool framed = frameGeometry().size() != geometry().size();
        if (framed) place();
        if (framed || ++*tries >= 60) poll->deleteLater();
        if (framed || *tries >= 60) poll->stop();
    });
    poll->start(50);
}

MainWindow::~MainWindow()
{
    if (devicescan.joinable()) devicescan.join();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    closing();
}

void closing()
{
    console("Quitting. Current pid: " + std::to_string(platform::processid()));
    std::fflush(nullptr);
    // Workers and audio threads are not waited for; a creation cut short
    // leaves no partial file behind.
    removepartials();
    std::_Exit(0);
}

namespace {

// What the desktop's media controls may ask of the window.
MediaHooks mediahooks(MainWindow* window)
{
    MediaHooks hooks;
    hooks.openandplay = [](const std::string& file) {
        if (!QFileInfo(QString::fromLocal8Bit(file.data(), static_cast<qsizetype>(file.size()))).isFile()) return;
        openfiles({file}, true);
        if (loadedfile().filename0 == file) replay();
    };
    hooks.next = [] { playnextentry(); };
    hooks.previous = [] { playpreviousentry(); };
    hooks.hasnext = [] { return playqueue().hasnext(); };
    hooks.hasprevious = [] { return playqueue().hasprevious(); };
    hooks.setvolume = [window](const std::string& entry) {
        window->volumemenu->setCurrentText(QString::fromStdString(entry));
        volumechange(entry);
    };
    hooks.raise = [window] {
        window->showNormal();
        window->raise();
        window->activateWindow();
    };
    hooks.quit = [window] { window->close(); };
    return hooks;
}

}  // namespace

std::unique_ptr<MainWindow> startup(const CommandLine& line)
{
    setui(&qtui());
    installaccessiblelabels();
    installmeteraccessibility();
    // A signal ends the window as its close button does, a creation's partial file with it.
    endoninterrupts();
    if (!line.filename.empty()) {
        for (const std::string& file : line.filenames) console(file + ": file opened off the bat");
        console("parser for file");
    } else {
        console("no parser for file");
    }

    setactivebackend(line.soundcard ? BackendKind::alternative : BackendKind::primary);
    console(std::string("Loading ") + backendname(activebackend()) + " back end");
    try {
        if (activebackend() == BackendKind::primary)
            primarybackend();
        else
            alternativebackend();
    } catch (const std::exception& error) {
        console(error.what());
    }

    umbrix();
    auto window = std::make_unique<MainWindow>();
    // The device scan starts after the first paint; a window that is not
    // painted soon (hidden, or on a platform without painting) scans anyway.
    QTimer::singleShot(1000, window.get(), [w = window.get()] { w->afterfirstpaint(); });

    new QShortcut(QKeySequence("Ctrl+O"), window.get(), [] { choosevorn(); });
    new QShortcut(QKeySequence("Ctrl+P"), window.get(), [] { startplay(); });
    new QShortcut(QKeySequence("Ctrl+S"), window.get(), [] { stopclick(); });
    const MediaHooks media = mediahooks(window.get());
    addmediakeys(window.get(), media);
    // The bus is joined after the first paint, as the device scan starts.
    window->onfirstpaint = [w = window.get(), media] { startmediaplayer(w, media); };

    plainaccessiblenames(window.get());
    window->place();
    if (!line.filenames.empty())
        openfiles(line.filenames, true);
    else if (!line.filename.empty())
        openforplay(line.filename);
    return window;
}

}  // namespace tovrin
