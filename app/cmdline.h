// The command line: [-s | --soundcard] [filename ...], plus --help and --version.
#pragma once

#include <string>
#include <vector>

namespace tovrin {

struct CommandLine {
    bool soundcard = false;              // use the alternative back end
    std::string filename;                // the first file named; "" = none
    std::vector<std::string> filenames;  // every file named, in order: the queue to open
    bool help = false;
    bool version = false;
    std::string error;  // non-empty when the arguments make no sense
};

CommandLine parsecommandline(const std::vector<std::string>& args);  // args without the program name

extern const char* const usagetext;

}  // namespace tovrin
