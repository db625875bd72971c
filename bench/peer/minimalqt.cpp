// The peer of bench_window: the smallest Qt Widgets program that shows a window.
// With --text the window holds one label, the least a window that shows any
// text pays (the font set-up); bench_window prints it for context.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv)
{
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("minimal");
    if (text) (new QVBoxLayout(&window))->addWidget(new QLabel("Selected file:"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
