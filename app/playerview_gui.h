// What the Player tab shows of the playback in progress: the time and seek
// bar, the loading bar of the pre-buffer players, where each channel goes and
// a level meter per channel. A timer reads the players' progress record some
// 30 times a second while something moves (a playback, a decode, a drag of the
// seek bar), and once a second when nothing has for a while, so that an idle
// or paused window does not keep the processor awake; the seek bar and the
// Left, Right and Home keys ask for seeks.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QGridLayout;

namespace tovrin {

// Peak meters, one per file channel, labelled with the output each plays on
// and, where known, its position: "Out 5 (front center)", drawn as "Out 5"
// with the position in smaller type below it.
class LevelMeters final : public QWidget {
public:
    explicit LevelMeters(QWidget* parent = nullptr);
    // Shows this many meters labelled with these (0-based) outputs, whose
    // positions (one per output, see audio/positions.h) may be known.
    void setoutputs(const std::vector<int>& outputs, const std::vector<int>& positions = {});
    // Each meter's name, "Out 5 (front center)" or "Out 5".
    const std::vector<QString>& names() const { return names_; }
    // Takes new peaks (linear, one per meter) after seconds have passed.
    void update(const std::vector<float>& peaks, double seconds);
    // Every meter at silence, the holds dropped.
    void silence();
    // The level each meter shows, in dBFS (floor: -60).
    const std::vector<double>& levels() const { return levels_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The font of the position lines, and the room they take below the numbers.
    QFont smallfont() const;
    int positionheight() const;

    std::vector<int> outputs_;
    std::vector<QString> names_;
    std::vector<QString> places_;  // each meter's position in words, "" when not known
    std::vector<double> levels_;
    std::vector<double> holds_;
    std::vector<double> holdages_;
};

// The meters as a screen reader finds them: a level bar per output, with its
// name and its level in dB. Once, before the window is built.
void installmeteraccessibility();

// Adds the widgets to the Player tab's columns and starts their timer.
// page is the Player tab, where the seek keys apply.
void buildplayerview(QWidget* page, QGridLayout* left, QGridLayout* right);

// Brings the view's timer back to its quick pace at once. Called for every
// change that logic posts to the window and for the user's input, the two
// ways a playback starts, a file opens or a seek is asked for. GUI thread.
void wakeplayerview();

// The view's timer interval now, in milliseconds (0 when there is no view).
int playerviewinterval();

}  // namespace tovrin
