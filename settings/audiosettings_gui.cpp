// The Settings tab's device button and chooser, the "Output channels" block,
// and the device label in the bottom region.
#include "settings/audiosettings_gui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <atomic>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "audio/devices.h"
#include "audio/positions.h"
#include "core/colours.h"
#include "widgets/accessible_gui.h"
#include "widgets/colours_gui.h"
#include "widgets/fitscreen_gui.h"
#include "widgets/registry_gui.h"
#include "widgets/resources_gui.h"

namespace tovrin {
namespace {

// The custom mapping check box as shown: 1 on, 0 off. Saved by applyaudiosettings.
std::atomic<int> chanmapper{0};

QPointer<QCheckBox> mapperbox;
QPointer<QComboBox> menu20;
QPointer<QComboBox> menu40;
QPointer<QComboBox> menu60;

QLabel* addlabel(QGridLayout* grid, int row, const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    grid->addWidget(label, row, 0, Qt::AlignLeft);
    return label;
}

QComboBox* addmenu(QGridLayout* grid, int row, int channels, const char* name)
{
    // Made in its place: an option menu moved into a window under a style
    // sheet builds its pop-up list at once, one it may never show.
    auto* menu = new QComboBox(grid->parentWidget());
    menu->setObjectName(name);
    QStringList entries;
    for (std::string_view entry : channelmenu(channels))
        entries.append(QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())));
    menu->addItems(entries);
    menu->setCurrentIndex(0);
    grid->addWidget(menu, row, 0, Qt::AlignLeft);
    return menu;
}

std::string shown(const QComboBox* menu, const std::string& fallback)
{
    return menu ? menu->currentText().toStdString() : fallback;
}

}  // namespace

void buildaudiosettings(QGridLayout* left, QGridLayout* bottom)
{
    auto* change = new QPushButton("Change audio device");
    change->setObjectName("buttondevice");
    QObject::connect(change, &QPushButton::clicked, change, [] { choosedevice(); });
    left->addWidget(change, 0, 0, Qt::AlignLeft);
    addlabel(left, 1, "");

    QLabel* heading = addlabel(left, 2, "Output channels\n");
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    left->setAlignment(heading, Qt::AlignHCenter);

    mapperbox = new QCheckBox(QString("Custom channel mapping\n(for pre-buffer mode or\n") +
                              backendname(BackendKind::alternative) + " mode)");
    mapperbox->setObjectName("chanmapperbox");
    mapperbox->setCursor(Qt::PointingHandCursor);
    chanmapper.store(0);
    QObject::connect(mapperbox, &QCheckBox::toggled, mapperbox, [](bool on) { chanmapper.store(on ? 1 : 0); });
    left->addWidget(mapperbox, 3, 0, Qt::AlignLeft);

    addlabel(left, 4, " ");
    QLabel* label20 = addlabel(left, 5, "For 2.0 channels:");
    menu20 = addmenu(left, 6, 2, "menu20");
    labelwidget(label20, menu20);
    addlabel(left, 7, " ");
    QLabel* label40 = addlabel(left, 8, "For 4.0 channels:");
    menu40 = addmenu(left, 9, 4, "menu40");
    labelwidget(label40, menu40);
    addlabel(left, 10, "Default: [1, 2, 3, 4]\n");
    QLabel* label60 = addlabel(left, 12, "For 6.0 channels:");
    menu60 = addmenu(left, 14, 6, "menu60");
    labelwidget(label60, menu60);
    addlabel(left, 16, "Default: [1,2,3,4,5,6]");

    auto* soundcard = new QLabel("Sound card in use:\n");
    soundcard->setObjectName("labelsoundcard");
    soundcard->setWordWrap(true);
    soundcard->setFixedWidth(450);
    registerlabel(Label::labelsoundcard, soundcard);
    bottom->addWidget(soundcard, 31, 0, Qt::AlignLeft);
}

ShownChannelMaps shownchannelmaps()
{
    ShownChannelMaps maps;
    maps.custom = chanmapper.load() != 0;
    maps.entry20 = shown(menu20, maps.entry20);
    maps.entry40 = shown(menu40, maps.entry40);
    maps.entry60 = shown(menu60, maps.entry60);
    return maps;
}

void applyaudiosettings()
{
    const ShownChannelMaps maps = shownchannelmaps();
    applychannelmaps(maps.custom, maps.entry20, maps.entry40, maps.entry60);
}

void choosedevice()
{
    auto* window = new QWidget(mainwindowwidget(), Qt::Window);
    window->setObjectName("devicechooser");
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("tovrin");
    seticon(window);

    // The chooser's colours are its own and read the scheme once, when it opens:
    // the scheme in force then, whole, under the chooser's own rules, so that
    // a scheme changed while it is open leaves all of it alone.
    const bool dark = umbrixvar.load() != 0;
    window->setStyleSheet(schemestylesheet(dark ? 1 : 0) +
                          (dark ? QStringLiteral("QWidget#devicechooser { background-color: black; }"
                                                 "QLabel#chooserheading { background-color: black; color: pink; }"
                                                 "QListWidget { background-color: black; color: white; }")
                                : QStringLiteral("QWidget#devicechooser { background-color: white; }"
                                                 "QLabel#chooserheading { background-color: white; color: black; }"
                                                 "QListWidget { background-color: white; color: black; }")));

    auto* layout = new QVBoxLayout(scrollingpage(window));
    auto* heading = new QLabel("\nChoose your audio device:\n");
    heading->setObjectName("chooserheading");
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignHCenter);
    QFont font("Arial", 12);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);

    auto* list = new QListWidget;
    list->setObjectName("devicelist");
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const std::optional<int> current = deviceinuse();
    for (const std::string& entry : chooserentries()) {
        list->addItem(QString::fromStdString(entry));
        if (current && entryindex(entry) == current) list->setCurrentRow(list->count() - 1);
    }
    const QFontMetrics metrics(list->font());
    const int frame = 2 * list->frameWidth();
    list->setFixedWidth(metrics.horizontalAdvance(QString(80, '0')) + frame +
                        list->verticalScrollBar()->sizeHint().width());
    list->setFixedHeight(16 * metrics.height() + frame);
    layout->addWidget(list);

    auto* submit = new QPushButton("Submit");
    submit->setObjectName("buttonsubmit");
    QObject::connect(submit, &QPushButton::clicked, window, [window, list] {
        const QList<QListWidgetItem*> selected = list->selectedItems();
        if (selected.isEmpty())
            console("Please select");
        else
            devicesubmit(selected.front()->text().toStdString());
        if (activebackend() == BackendKind::primary) refreshpositions();  // of the device now in use
        window->close();
    });
    layout->addWidget(submit, 0, Qt::AlignHCenter);
    // From the keyboard: Return or Enter in the list submits the entry it
    // marks, as Submit does; Escape closes the chooser with no choice, as its
    // close button does.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        new QShortcut(QKeySequence(key), list, submit, &QPushButton::click, Qt::WidgetShortcut);
    new QShortcut(QKeySequence(Qt::Key_Escape), window, window, &QWidget::close, Qt::WindowShortcut);

    // Over the main window, as far as the screen allows.
    window->ensurePolished();
    const QSize size = window->sizeHint();
    QPoint wanted;
    if (const QWidget* main = mainwindowwidget())
        wanted = main->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2);
    showonscreen(window, wanted);
    if (list->currentItem()) list->scrollToItem(list->currentItem());
}

}  // namespace tovrin
