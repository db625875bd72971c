// The peer of bench_window: a plain Qt Widgets program of about the window's
// weight, written the ordinary way. A tab widget with five tabs holding 32
// labels and buttons in grids, a slider and a combo box, under an
// application style sheet set before the widgets are made. With --size WxH
// the window opens at that size (bench_window gives it tovrin's, so that both
// paint and keep a window of the same area).
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setStyleSheet(R"(
QWidget { background-color: black; color: white; }
QLabel { background-color: black; color: white; }
QTabWidget::pane { border: 1px solid black; }
QTabBar::tab { background-color: black; color: pink; border: 1px solid black; padding: 4px 10px; }
QTabBar::tab:hover { color: grey; }
QTabBar::tab:selected { background-color: pink; color: black; }
QPushButton { background-color: black; color: white; border: 1px solid white; border-radius: 2px; padding: 4px 10px; }
QPushButton:hover { background-color: #303030; }
QPushButton:pressed { background-color: #505050; }
QPushButton:focus { border-color: pink; }
QComboBox { background-color: #e1e1e1; color: black; border: 1px solid #adadad; padding: 2px 6px; }
QSlider::groove:horizontal { height: 4px; background-color: #7a7a7a; }
QSlider::handle:horizontal { background-color: pink; width: 10px; margin: -6px 0; border-radius: 3px; }
)");
    QWidget window;
    window.setWindowTitle("tabbed");
    auto* layout = new QVBoxLayout(&window);
    auto* tabs = new QTabWidget;
    layout->addWidget(tabs);

    const char* const names[] = {"Play", "Make", "Library", "Devices", "Options"};
    int made = 0;
    for (int t = 0; t < 5; ++t) {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        // 32 labels and buttons over the five tabs, more on the first.
        const int count = t == 0 ? 12 : 5;
        for (int i = 0; i < count; ++i, ++made) {
            const QString text = QString("%1 item %2").arg(names[t]).arg(i + 1);
            if (i % 3 == 2)
                grid->addWidget(new QPushButton(text), i, 0);
            else
                grid->addWidget(new QLabel(text + ":"), i, 0);
        }
        if (t == 0) {
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setRange(0, 1000);
            grid->addWidget(slider, count, 0);
            auto* combo = new QComboBox;
            combo->addItems({"100%", "80%", "60%", "40%", "20%", "0%"});
            grid->addWidget(combo, count + 1, 0);
        }
        tabs->addTab(page, names[t]);
    }
    int width = 0, height = 0;
    if (argc > 2 && std::strcmp(argv[1], "--size") == 0 && std::sscanf(argv[2], "%dx%d", &width, &height) == 2)
        window.resize(width, height);
    window.show();
    return app.exec();
}
