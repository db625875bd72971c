/*
 * Keeps one track info record for the whole process. A submit overwrites all five fields, so an
 * entry left empty clears its old text.
 */
#include "creator/trackinfo.h"

#include "core/ui.h"

namespace tovrin {

TrackInfo& trackinfo()
{
    static TrackInfo info;
    return info;
}

std::string striptrailing(std::string text)
{
    const auto end = text.find_last_not_of(" \t\n\r\f\v");
    // An empty or all-blank text gives npos and is erased whole; "ab  " gives 1, so erasing starts
    // at 2.
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

void submittrackinfo(const std::string& track1, const std::string& artist1, const std::string& album1,
                     const std::string& tracknum1, const std::string& year1)
{
    TrackInfo& info = trackinfo();
    info.tracknamec = striptrailing(track1);
    info.artistnamec = striptrailing(artist1);
    info.albumnamec = striptrailing(album1);
    info.tracknumc = striptrailing(tracknum1);
    info.yearnumc = striptrailing(year1);
    ui().setlabel(Label::labelinfoadded, "Track info saved");
}

}  // namespace tovrin
