// Where the main window goes on a screen, as plain arithmetic on rectangles so
// that it can be worked out (and tested) without a screen.
#pragma once

namespace tovrin {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }    // one past the last column
    int bottom() const { return y + height; }  // one past the last row
};

// The start-up offsets of each platform: from the right edge, and from the
// bottom edge (frombottom) or the top edge.
struct StartOffsets {
    int fromright = 0;
    int vertical = 0;
    bool frombottom = true;
};
StartOffsets platformoffsets();

// The frame of the window (decorations included) on the screen's available
// area. The offsets are kept where the frame fits with them; otherwise the
// frame is moved just as far as it takes to lie wholly inside the area. A
// frame larger than the area is cut down to the area (the window's tabs then
// scroll) and placed at its top-left corner.
ScreenRect placewindow(const ScreenRect& area, int framewidth, int frameheight, const StartOffsets& offsets);

// The same for a window wanted with its frame's top left at x, y: kept there
// where the frame fits, moved just far enough to lie inside the area where it
// does not, and cut down to the area when it is larger.
ScreenRect placeat(const ScreenRect& area, int framewidth, int frameheight, int x, int y);

}  // namespace tovrin
