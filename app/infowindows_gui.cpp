/*
 * Builds the metadata viewer, the header-structure, About and How To windows, and the key bindings
 * box. Each window function gets an empty window from newwindow, fills its page with the label and
 * button helpers, and hands it to present, which shows it. The windows delete themselves on
 * closing, so a returned pointer holds only until then. The scheme flag umbrixvar is read while a
 * window is built, and the loaded file when its label is activated. As Qt widgets require, this
 * runs on the GUI thread.
 */
#include "app/infowindows_gui.h"

#include <QApplication>
#include <QBasicTimer>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <functional>

#include "app/infowindows.h"
#include "core/colours.h"
#include "core/ui.h"
#include "playback/loadedfile.h"
#include "widgets/colours_gui.h"
#include "widgets/fitscreen_gui.h"
#include "widgets/registry_gui.h"
#include "widgets/resources_gui.h"

namespace tovrin {
namespace {

// The length is passed because a string_view need not end in a zero byte. The bytes are copied, so
// the result does not depend on the view.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Makes a label run an action on a left click: the About window's links and
// the Player tab's metadata label. Tab reaches the label too (underlined while
// it has the focus), and Space or Return runs the action, as they press a button.
class ClickFilter : public QObject {
public:
    // The label becomes the filter's parent and deletes it along with itself. The filter is not
    // installed here: the caller still has to pass it to installEventFilter.
    ClickFilter(QWidget* label, std::function<void()> action) : QObject(label), action_(std::move(action))
    {
        label->setFocusPolicy(Qt::TabFocus);  // a click opens it without leaving it focused
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast holds as long as the filter is installed on widgets only, as the callers here
        // do.
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Acting on the release, and only inside the label, lets the user call off a press by
            // dragging away, as on a button.
            if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) action_();
            return false;
        }
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Key_Enter is the one on the number pad. Other keys, Tab among them, go on to the
            // label, or the focus could not leave it.
            if (key->key() != Qt::Key_Space && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
                return false;
            // A held key sends repeats; they are swallowed without acting, or one long press would
            // open a row of windows.
            if (!key->isAutoRepeat()) action_();
            return true;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            // Starts from the label's present font, so that its family and size stay as they are.
            QFont shown = widget->font();
            shown.setUnderline(event->type() == QEvent::FocusIn);
            widget->setFont(shown);
            return false;
        }
        default: return false;
        }
    }

private:
    std::function<void()> action_;
};

// The metadata text. Qt draws the insertion cursor in the text's colour; this
// one draws it in a colour of its own (pink on black, black on white),
// blinking at the desktop's rate while the text has the focus.
class MetaText final : public QPlainTextEdit {
public:
    explicit MetaText(const QColor& caret) : caret_(caret)
    {
        setCursorWidth(0);  // Qt's own cursor: not drawn
        connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { restartblink(); });
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The text is painted first, or it would cover the caret. The painter works on the
        // viewport, because that is where a scroll area draws its contents.
        QPlainTextEdit::paintEvent(event);
        if (!hasFocus() || !caretshown_) return;
        QPainter painter(viewport());
        painter.fillRect(caretrect(), caret_);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        // The focus has already moved when this event arrives, so hasFocus() in restartblink is
        // true and the timer starts.
        QPlainTextEdit::focusInEvent(event);
        restartblink();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        blink_.stop();
        // When this repaint comes, hasFocus() is false and paintEvent leaves the caret out, which
        // wipes the old one.
        viewport()->update(caretrect());
        QPlainTextEdit::focusOutEvent(event);
    }
    void timerEvent(QTimerEvent* event) override
    {
        // The base class may run timers of its own; their events have to be passed on or they
        // would stop working.
        if (event->timerId() != blink_.timerId()) {
            QPlainTextEdit::timerEvent(event);
            return;
        }
        caretshown_ = !caretshown_;
        viewport()->update(caretrect());
    }

private:
    QRect caretrect() const
    {
        // These are viewport coordinates, as the painter and update() expect. Only place and
        // height are used: the width is a fixed 2 pixels, since Qt's own cursor width was set to
        // 0.
        const QRect at = cursorRect();
        return {at.left(), at.top(), 2, at.height()};
    }
    // Shown at once after a move or on focus, then blinking (steady when the
    // desktop asks for no blinking).
    void restartblink()
    {
        caretshown_ = true;
        blink_.stop();
        const int flash = QApplication::cursorFlashTime();
        // The flash time covers a whole on-and-off cycle in milliseconds, so the timer runs at
        // half of it: 1000 flips the caret every 500. At zero or below the timer stays stopped and
        // the caret stays shown.
        if (flash > 0 && hasFocus()) blink_.start(flash / 2, this);
        // Repaints the whole viewport because the caret's former place is not remembered; updating
        // just the new strip could leave the old caret standing.
        viewport()->update();
    }

    QColor caret_;
    QBasicTimer blink_;
    bool caretshown_ = true;
};

// A wrap of 0 leaves the width to the text; a positive one fixes it in pixels and breaks the lines
// to fit. The label has no parent until a layout takes it.
QLabel* label(const QString& text, int wrap = 0)
{
    auto* label = new QLabel(text);
    // Without this Qt guesses the format and could read a text with angle brackets as markup.
    label->setTextFormat(Qt::PlainText);
    if (wrap > 0) {
        label->setWordWrap(true);
        label->setFixedWidth(wrap);
        // Layouts size a wrapped label by its plain hint; give it the height its text takes.
        label->setMinimumHeight(label->heightForWidth(wrap));
    }
    return label;
}

// An empty family or 0 points keeps what the label has, but bold is set either way. The label is
// returned so that calls can be nested. The minimum height of a wrapped label was worked out with
// its earlier font and is not renewed here.
QLabel* styled(QLabel* label, const QString& family, int points, bool bold)
{
    QFont font = label->font();
    if (!family.isEmpty()) font.setFamily(family);
    if (points > 0) font.setPointSize(points);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QLabel* linklabel(QLabel* label)
{
    // A sheet on the label itself wins over the window's, so this colour is the same in both
    // schemes.
    label->setStyleSheet("QLabel { color: #277fbc; }");
    return label;
}

QPushButton* outlinebutton(const QString& text)
{
    auto* button = new QPushButton(text);
    // The [outline="true"] rules of the scheme match this property. Qt looks at it when it styles
    // the button; changing it later would not show by itself.
    button->setProperty("outline", true);
    return button;
}

QPushButton* closebutton(QWidget* window)
{
    QPushButton* button = outlinebutton("Close window");
    button->setObjectName("closewindow");
    // Closing also deletes the window, as newwindow asks for that. Qt puts the deletion off until
    // control is back in the event loop, so the button may safely be a child of the window it
    // closes.
    QObject::connect(button, &QPushButton::clicked, window, &QWidget::close);
    return button;
}

// A secondary window in the scheme in force now; it keeps that scheme while open.
// Its content goes into page.
struct InfoWindow {
    QWidget* window = nullptr;
    QWidget* page = nullptr;
};

InfoWindow newwindow(const QString& title, const char* name)
{
    // Qt::Window makes it a window of its own although it has a parent; the parent still deletes
    // it if it is open when the main window goes.
    auto* window = new QWidget(mainwindowwidget(), Qt::Window);
    window->setObjectName(name);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    seticon(window);
    // umbrix replaces the application's sheet only. This window's own sheet wins over that one,
    // which is how it keeps its scheme.
    window->setStyleSheet(schemestylesheet(umbrixvar.load()));
    // Escape closes it, as it closes the information boxes: the metadata viewer
    // has no button to reach with the keyboard, and Space only presses the
    // button that has the focus.
    new QShortcut(QKeySequence(Qt::Key_Escape), window, window, &QWidget::close, Qt::WindowShortcut);
    return {window, scrollingpage(window)};
}

// Shows the window at x, y from the screen's top left, or as near as the screen allows.
void present(QWidget* window, int x, int y)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // The screen's corner is added because it need not be 0, 0: on a second screen that begins at
    // x = 1920, the position 320, 300 becomes 2240, 300.
    showonscreen(window, (screen ? screen->geometry().topLeft() : QPoint()) + QPoint(x, y));
}

void showkeybindings(QWidget* parent)
{
    // open() below returns at once, while the box is still showing, so the box has to live on the
    // heap and delete itself when closed.
    auto* box = new QMessageBox(QMessageBox::Information, "Key bindings", qs(keybindingstext), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    seticon(box);
    box->open();
}

}  // namespace

// Returns null after a refusal, when there is only a console line and a box. The records are
// copied into the text, so an open viewer does not follow a file loaded later.
QWidget* showmetainfo(const std::string& filename, const std::vector<VornTag>& metadata, int count)
{
    const MetaView view = metaview(filename, count, metadata);
    if (!view.shown) {
        console(view.consoleline);
        ui().infobox("Error", view.boxtext);
        return nullptr;
    }
    const InfoWindow made = newwindow("", "metadataviewer");
    QWidget* window = made.window;
    auto* layout = new QVBoxLayout(made.page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame;
    auto* framelayout = new QVBoxLayout(frame);
    framelayout->setContentsMargins(10, 10, 10, 10);
    framelayout->addWidget(styled(label("All metadata found:"), "Arial", 16, false));
    layout->addWidget(frame);

    // The caret's colour is fixed here from the same flag that newwindow has just used for the
    // sheet, so the two match.
    auto* text = new MetaText(umbrixvar.load() != 0 ? QColor("pink") : QColor(Qt::black));
    text->setObjectName("metadatatext");
    text->setReadOnly(true);
    // Must come after setReadOnly, which sets these flags itself and would undo the choice.
    // Selecting by keyboard is what makes a caret useful in a text that cannot be edited.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font("Arial", 18);
    font.setBold(true);
    text->setFont(font);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setStyleSheet("QPlainTextEdit { border: 3px ridge #808080; }");
    const QFontMetrics metrics(font);
    text->setMinimumSize(metrics.averageCharWidth() * 50 + 30, metrics.lineSpacing() * 16 + 12);
    QStringList lines;
    for (const std::string& line : view.lines) lines << QString::fromStdString(line);
    text->setPlainText(lines.join('\n'));
    layout->addWidget(text);
    present(window, 320, 300);
    return window;
}

QWidget* headertime()
{
    const InfoWindow made = newwindow("tovrin", "headerstructure");
    QWidget* window = made.window;
    auto* layout = new QVBoxLayout(made.page);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);
    QLabel* heading = label(".vorn File Header Structure\n");
    heading->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    // The labels follow the table's order with no spacing or vertical margins, so gaps between
    // them come from the line breaks in the texts.
    for (const InfoLine& line : headerstructure) {
        QLabel* part = styled(label(qs(line.text)), {}, 0, line.bold);
        part->setAlignment(Qt::AlignHCenter);
        part->setContentsMargins(12, 0, 12, 0);
        layout->addWidget(part, 0, Qt::AlignHCenter);
    }
    layout->addWidget(closebutton(window), 0, Qt::AlignHCenter);
    present(window, 350, 200);
    return window;
}

QWidget* supporttime()
{
    const InfoWindow made = newwindow("Support me! / About", "about");
    QWidget* window = made.window;
    auto* grid = new QGridLayout(made.page);
    QLabel* heading = styled(label("How to Support!"), "Arial", 16, true);
    heading->setContentsMargins(12, 12, 12, 12);
    grid->addWidget(heading, 1, 0, Qt::AlignHCenter);
    grid->addWidget(label("Support my music, or my software via these links:"), 5, 0);
    // Each entry is a grid row, then a link number and its caption. The rows set the order on
    // screen, which differs from the numbering: link 3 comes first.
    const std::pair<int, std::pair<int, const char*>> links[] = {
        {6, {3, "4.0 (.vorn) music:  "}}, {7, {1, "Stereo music:  "}}, {9, {2, "Open source software:  "}}};
    for (const auto& [row, link] : links) {
        const int number = link.first;
        auto* text = new QLabel(link.second + qs(linkaddress(number)));
        // The number is captured by value, because the click comes long after the loop has ended.
        text->installEventFilter(new ClickFilter(text, [number] { musictime(number); }));
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QString("link%1").arg(number));
        text->setCursor(Qt::PointingHandCursor);
        grid->addWidget(linklabel(text), row, 0);
    }
    grid->addWidget(label(""), 10, 0);
    grid->addWidget(styled(label("tovrin\n"), "Arial", 16, false), 11, 0, Qt::AlignHCenter);
    grid->addWidget(styled(label("About tovrin:"), {}, 0, true), 12, 0);
    // These paragraphs hold long unbroken lines; without the width of 480 they would stretch the
    // window.
    grid->addWidget(label(QString::fromStdString(aboutparagraph()), 480), 14, 0);
    grid->addWidget(label(qs(licenceparagraph), 480), 15, 0);
    grid->addWidget(label(qs(librariesparagraph), 480), 16, 0);
    QPushButton* header = outlinebutton("View Header structure info");
    header->setObjectName("viewheader");
    // Each click opens another window, as headertime does not look for one already open. The
    // button is also the connection's context, so the connection ends with it.
    QObject::connect(header, &QPushButton::clicked, header, [] { headertime(); });
    grid->addWidget(header, 19, 0, Qt::AlignHCenter);
    grid->addWidget(closebutton(window), 21, 0, Qt::AlignHCenter);
    grid->setVerticalSpacing(8);
    // The window opens with the focus on its first button, the links plain.
    header->setFocus();
    present(window, 480, 200);
    return window;
}

QWidget* howtouse()
{
    const InfoWindow made = newwindow("How To Use", "howto");
    QWidget* window = made.window;
    auto* layout = new QVBoxLayout(made.page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(styled(label("How To Use"), "Arial", 16, true));

    QString why;
    const QPixmap speakers = loadpicture("speakers_small.png", &why);
    // A picture that fails to load does not stop the window: a caption takes its place and the
    // reason goes to the console.
    if (speakers.isNull()) {
        layout->addWidget(styled(label("Speakers Pics"), "Arial", 12, false));
        console("no image speakers");
        console(why.toStdString());
    } else {
        console("speakers image");
        auto* picture = new QLabel;
        picture->setObjectName("speakers");
        picture->setPixmap(speakers);
        // Black in both schemes, since the label's own sheet wins over the window's.
        picture->setStyleSheet("QLabel { background-color: black; border: none; }");
        layout->addWidget(picture, 0, Qt::AlignLeft);
    }
    layout->addWidget(styled(label("For Windows, Mac, and Linux:"), {}, 0, true));
    // linklabel gives the steps only its colour; without a ClickFilter they do not react to
    // clicks.
    for (const std::string_view step : howtosteps) layout->addWidget(linklabel(label(qs(step), 500)));

    auto* bottom = new QHBoxLayout;
    auto* keys = new QPushButton("Show key bindings");
    keys->setObjectName("showkeys");
    // The window is the connection's context as well as the box's parent, so the captured pointer
    // cannot be used after the window is gone.
    QObject::connect(keys, &QPushButton::clicked, window, [window] { showkeybindings(window); });
    bottom->addWidget(keys);
    // The stretch takes the spare width, keeping one button at the left and the other at the
    // right.
    bottom->addStretch(1);
    bottom->addWidget(closebutton(window));
    layout->addLayout(bottom);
    present(window, 380, 50);
    return window;
}

// Call this once per label: a second call would add a second filter, and one click would then open
// two viewers.
void wiremetaitems(QLabel* labelmetaitems)
{
    labelmetaitems->installEventFilter(new ClickFilter(labelmetaitems, [] {
        // Looked up at the click, not when the label is wired, so the viewer shows the file loaded
        // at that moment.
        const LoadedFile& loaded = loadedfile();
        showmetainfo(loaded.filename0, loaded.metalist, loaded.metaitems);
    }));
}

static QPushButton* settingsbutton(const QString& text, const char* name)
{
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    // At least as wide as 18 letters x in the button's font, so short captions give equal buttons
    // while a longer one can still widen its own.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(QString(18, 'x')));
    return button;
}

// The button comes back without a parent; the layout or widget that takes it becomes its owner.
QPushButton* supportbutton()
{
    QPushButton* button = settingsbutton("Support me! / About", "buttonsupport");
    button->setProperty("outline", true);
    QObject::connect(button, &QPushButton::clicked, button, [] { supporttime(); });
    return button;
}

QPushButton* howtobutton()
{
    QPushButton* button = settingsbutton("How To Use", "buttonhowto");
    // The returned pointer can be dropped, because the window deletes itself on closing.
    QObject::connect(button, &QPushButton::clicked, button, [] { howtouse(); });
    return button;
}

}  // namespace tovrin
