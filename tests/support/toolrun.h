// Runs a command-line tool (the vorn tool) as a child process, for tests.
#pragma once

#include <string>
#include <vector>

namespace tovrin::test {

struct ToolRun {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out, err;
};

// Runs tool with args and waits for it. interrupt > 0 sends SIGINT after that
// many milliseconds; env entries "NAME=value" are set in the child only.
ToolRun runtool(const std::string& tool, const std::vector<std::string>& args, int interrupt = 0,
                const std::vector<std::string>& env = {});

}  // namespace tovrin::test
