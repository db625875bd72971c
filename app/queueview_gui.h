// The Player tab's queue: the list of the files opened together, the current
// one marked, with "Previous" and "Next" and a double-click to play an entry.
#pragma once

#include <string>
#include <vector>

class QGridLayout;
class QWidget;

namespace tovrin {

// Adds the list and its two buttons to grid at row, and follows the queue:
// whenever its current entry moves (a song ended, a button, the desktop's
// media controls) the list marks it and the Player tab's labels and the
// window title show it. GUI thread, once.
void buildqueueview(QWidget* owner, QGridLayout* grid, int row);

// Replaces the queue with files and opens the first, as "Open .vorn file"
// does for one file (GUI thread).
void openfiles(const std::vector<std::string>& files, bool named = false);

// The queue's neighbours: makes one current, and when a song plays or is
// paused, plays it from its start. GUI thread.
void playnextentry();
void playpreviousentry();
// Makes an entry current and plays it.
void playentry(int index);

}  // namespace tovrin
