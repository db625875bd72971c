/*
 * Turns a wanted window position into a frame inside the screen area: the size is cut to the area
 * first, then each axis is shifted separately. The order matters, because std::clamp in fit needs
 * a size no larger than the room.
 */
#include "widgets/placement.h"

#include <algorithm>

namespace tovrin {

namespace {

// One axis: the wanted start, pulled back inside [low, low + room - size].
int fit(int wanted, int low, int room, int size) { return std::clamp(wanted, low, low + room - size); }

}  // namespace

StartOffsets platformoffsets()
{
#if defined(_WIN32)
    return {350, 150, true};
#elif defined(__linux__)
    return {200, 150, true};
#else
    return {460, 150, false};
#endif
}

ScreenRect placewindow(const ScreenRect& area, int framewidth, int frameheight, const StartOffsets& offsets)
{
    ScreenRect frame;
    frame.width = std::clamp(framewidth, 1, std::max(area.width, 1));
    frame.height = std::clamp(frameheight, 1, std::max(area.height, 1));
    // In an area from 0 to 1920, a frame 1000 wide with fromright 350 starts at 570; one 1700 wide
    // would start at -130, so fit moves it to 0.
    const int wantedx = area.right() - frame.width - offsets.fromright;
    const int wantedy =
        offsets.frombottom ? area.bottom() - frame.height - offsets.vertical : area.y + offsets.vertical;
    frame.x = fit(wantedx, area.x, area.width, frame.width);
    frame.y = fit(wantedy, area.y, area.height, frame.height);
    return frame;
}

ScreenRect placeat(const ScreenRect& area, int framewidth, int frameheight, int x, int y)
{
    ScreenRect frame;
    frame.width = std::clamp(framewidth, 1, std::max(area.width, 1));
    frame.height = std::clamp(frameheight, 1, std::max(area.height, 1));
    frame.x = fit(x, area.x, area.width, frame.width);
    frame.y = fit(y, area.y, area.height, frame.height);
    return frame;
}

}  // namespace tovrin
