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
#include <QWidget>
#include <thread>

#include "settings/speakertests.h"
#include "widgets/accessible_gui.h"

namespace tovrin {
namespace {

constexpr int buttoncount = 4;
QPointer<QPushButton> buttons[buttoncount];
TestFace faces[buttoncount] = {TestFace::start, TestFace::start, TestFace::start, TestFace::start};

// The output menu lists the output target's outputs each time it opens: the
// device may have changed since it was built.
class OutputMenu final : public QComboBox {
public:
    OutputMenu()
    {
        setObjectName("menuoutput");
        fill(outputtestmax);
    }

    void showPopup() override
    {
        fill(testoutputcount());
        QComboBox::showPopup();
    }

private:
    void fill(int outputs)
    {
        const int shown = currentIndex();
        clear();
        for (int k = 1; k <= outputs; ++k) addItem(QString::number(k));
        setCurrentIndex(shown >= 0 && shown < outputs ? shown : 0);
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
        const int output = index == static_cast<int>(TestButton::output) && outputmenu ? outputmenu->currentIndex() + 1 : 0;
        std::thread([num, index, output] { testaudio(num, index, output); }).detach();
    });
    row->addWidget(button);
    return button;
}

}  // namespace

void buildspeakertests(QGridLayout* grid, int row)
{
    auto* group = new QWidget;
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
    outputmenu = new OutputMenu;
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
