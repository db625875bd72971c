// The main window, its Player tab, and the Qt side of the Ui interface.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <thread>

#include "app/cmdline.h"
#include "core/ui.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace tovrin {

class MainWindow : public QWidget {
public:
    MainWindow();
    // Waits for the start-up device scan (the application itself ends by an
    // immediate exit and never gets here).
    ~MainWindow() override;

    QTabWidget* notebook = nullptr;
    QPushButton* buttonplay = nullptr;
    QPushButton* buttonstop = nullptr;
    QCheckBox* bufferbox = nullptr;
    QComboBox* volumemenu = nullptr;
    // The start-up device scan, on a worker so that the window shows at once.
    std::thread devicescan;
    bool scanscheduled = false;  // GUI thread
    // Starts the device scan, once.
    void startdevicescan();
    // The device scan and whatever else waits for the window's first paint
    // (onfirstpaint, run once); called soon after it, or after a second.
    void afterfirstpaint();
    std::function<void()> onfirstpaint;  // GUI thread

    // Sizes the window to its content and places it by the platform's screen
    // offsets, wholly on the screen's available area.
    void place();
    // place() now, and again once the window manager has framed the window;
    // afterwards keeponscreen() whenever the screen's available area changes.
    void placewhenframed();
    // Moves the window, and if need be cuts it down, just far enough to lie
    // wholly on its screen's available area again (after a resolution change,
    // or a panel that grew); a window that lies inside stays as it is.
    void keeponscreen();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildplayer(QWidget* tab);
    void buildcreator(QWidget* tab);
};

// Start-up after the command line was read: back end, window, devices, key
// bindings, colour scheme, and the file named on the command line.
std::unique_ptr<MainWindow> startup(const CommandLine& line);

// The close button: writes the pid and ends the process at once.
[[noreturn]] void closing();

// Shows the .vorn chooser and opens the choice (the button and Ctrl+O).
void choosevorn();
// openvorn, and on the primary back end PortAudio started on a worker for the Play to come.
void openforplay(const std::string& prefile, const std::string& chosen = {});

// The Ui that posts every call to the GUI thread in order. Installed by startup().
Ui& qtui();

}  // namespace tovrin
