// The speaker test group. Each click starts a worker running testaudio; the
// worker sets the button faces through the Ui.
#include "settings/speakertests_gui.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWidget>
#include <thread>

#include "audio/positions.h"
#include "settings/speakertests.h"
#include "widgets/accessible_gui.h"

namespace tovrin {
namespace {

constexpr int buttoncount = 4;
QPointer<QPushButton> buttons[buttoncount];
TestFace faces[buttoncount] = {TestFace::start, TestFace::start, TestFace::start, TestFace::start};

// The output menu lists the output target's outputs, with their positions
// where known, each time it opens: the device may have changed since it was
// built. While it shows, its entries take up the positions as they become
// known (they are asked for on a worker), without asking the back end.
// Entry k stands for output k + 1.
class OutputMenu final : public QComboBox {
public:
    explicit OutputMenu(QWidget* parent) : QComboBox(parent)
    {
        setObjectName("menuoutput");
        setSizeAdjustPolicy(QComboBox::AdjustToContents);
        std::vector<std::string> numbers;
        for (int k = 1; k <= outputtestmax; ++k) numbers.push_back(std::to_string(k));
        fill(numbers);
        auto* relabel = new QTimer(this);
        connect(relabel, &QTimer::timeout, this, [this] {
            if (!isVisible()) return;
            const std::vector<int> positions = knownpositions();
            for (int k = 0; k < count(); ++k) {
                const QString entry = QString::fromStdString(outputtext(k + 1, positions));
                if (itemText(k) != entry) setItemText(k, entry);
            }
        });
        relabel->start(500);
    }

    void showPopup() override
    {
        fill(testoutputentries());
        QComboBox::showPopup();
    }

private:
    void fill(const std::vector<std::string>& entries)
    {
        const int shown = currentIndex();
        clear();
        for (const std::string& entry : entries) addItem(QString::fromStdString(entry));
        setCurrentIndex(shown >= 0 && shown < count() ? shown : 0);
    }
};

QPointer<OutputMenu> outputmenu;

QString facetext(TestButton button, TestFace face)
{
    const std::string_view t = testbuttontext(button, face);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

// A test button as wide as its widest face, measured in the style of the
// moment (the scheme's padding and border included), and never narrower: the
// text is never cut, and the columns keep still when the text changes.
class FaceButton final : public QPushButton {
public:
    explicit FaceButton(TestButton which) : QPushButton(facetext(which, TestFace::start)), which_(which) {}

    QSize sizeHint() const override
    {
        QSize size = QPushButton::sizeHint();
        QStyleOptionButton option;
        initStyleOption(&option);
        for (TestFace face : {TestFace::start, TestFace::running, TestFace::after}) {
            option.text = facetext(which_, face);
            const QSize textsize = fontMetrics().size(Qt::TextShowMnemonic, option.text);
            size = size.expandedTo(style()->sizeFromContents(QStyle::CT_PushButton, &option, textsize, this));
        }
        return size;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    TestButton which_;
};

QPushButton* addbutton(QHBoxLayout* row, TestButton which, const char* name)
{
    auto* button = new FaceButton(which);
    button->setObjectName(name);
    const int index = static_cast<int>(which);
    buttons[index] = button;
    faces[index] = TestFace::start;
    QObject::connect(button, &QPushButton::clicked, button, [index] {
        const int num = faces[index] == TestFace::running ? 1 : 0;
        const int output =
            index == static_cast<int>(TestButton::output) && outputmenu ? outputmenu->currentIndex() + 1 : 0;
        std::thread([num, index, output] { testaudio(num, index, output); }).detach();
    });
    row->addWidget(button);
    return button;
}

}  // namespace

void buildspeakertests(QGridLayout* grid, int row)
{
    // The group and its menu are made in their places: an option menu moved
    // into a window under a style sheet builds its pop-up list at once.
    auto* group = new QWidget(grid->parentWidget());
    group->setObjectName("speakertests");
    auto* layout = new QGridLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setVerticalSpacing(4);

    auto* heading = new QLabel("Soundcard and speaker testing:");
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading, 0, 0, Qt::AlignLeft);

    auto* tests = new QHBoxLayout;
    tests->setSpacing(2);
    addbutton(tests, TestButton::channels, "buttontest");
    addbutton(tests, TestButton::levels, "buttontest2");
    addbutton(tests, TestButton::six, "buttontest6");
    tests->addStretch(1);
    layout->addLayout(tests, 1, 0);

    auto* single = new QHBoxLayout;
    single->setSpacing(2);
    auto* label = new QLabel("Single output:");
    label->setTextFormat(Qt::PlainText);
    single->addWidget(label);
    outputmenu = new OutputMenu(group);
    labelwidget(label, outputmenu);
    single->addWidget(outputmenu);
    addbutton(single, TestButton::output, "buttontestoutput");
    single->addStretch(1);
    layout->addLayout(single, 2, 0);

    grid->addWidget(group, row, 0, Qt::AlignLeft);
}

void showtestbutton(TestButton button, TestFace face)
{
    const int index = static_cast<int>(button);
    if (index < 0 || index >= buttoncount) return;
    faces[index] = face;
    if (buttons[index]) buttons[index]->setText(facetext(button, face));
}

}  // namespace tovrin
