// The optional track info of the next created file.
#pragma once

#include <string>

namespace tovrin {

// Written by the dialog's Submit and read by Create, both on the GUI thread (the
// command-line tool has one thread). The texts stay after a file is created.
struct TrackInfo {
    std::string tracknamec;
    std::string artistnamec;
    std::string albumnamec;
    std::string tracknumc;
    std::string yearnumc;
};

TrackInfo& trackinfo();

// Stores the five texts without trailing white space and says so on the Creator tab.
void submittrackinfo(const std::string& track1, const std::string& artist1, const std::string& album1,
                     const std::string& tracknum1, const std::string& year1);

// Text without its trailing white space.
std::string striptrailing(std::string text);

}  // namespace tovrin
