// Running the vorn command-line tool from the tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::test {

// What a run of the tool gave: its exit status (128 + the signal when a
// signal ended it, -1 when it could not be started) and what it wrote.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

struct ToolOptions {
    std::string folder;                                    // working folder; "" = the test's own
    std::vector<std::pair<std::string, std::string>> env;  // set for the tool only
    int interrupt = 0;                                     // > 0: SIGINT after that many milliseconds
    int signal = 0;                                        // sent as soon as `when` shows on either stream
    std::string when;
    std::function<void()> signalled;   // called as a signal above has been sent
    bool terminal = false;             // standard output and error share one terminal; out gets what it showed
    bool outclosed = false;            // standard output is a pipe whose reader has gone (not with terminal)
    bool errclosed = false;            // standard error the same
    std::optional<std::string> input;  // written to standard input through a pipe
};

// Runs the built vorn tool with args as separate words (no shell).
ToolRun runvorn(const std::vector<std::string>& args, const ToolOptions& options = {});

// The lines a terminal shows for what was written to it (carriage returns,
// line feeds and erasing to the end of the line are all the tools send).
std::vector<std::string> screenlines(const std::string& written);

}  // namespace tovrin::test
