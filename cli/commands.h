// The subcommands of the vorn tool. Each takes the arguments after its name
// and returns the process exit status.
#pragma once

#include <string>
#include <vector>

namespace tovrin::cli {

using Args = std::vector<std::string>;

int info(const Args& args);     // vorn info [--json] FILE
int create(const Args& args);   // vorn create [options] NAME WAV [WAV [WAV]]
int devices(const Args& args);  // vorn devices [--soundcard]
int play(const Args& args);     // vorn play [options] FILE
int exportfile(const Args& args);  // vorn export [options] IN.vorn OUT

}  // namespace tovrin::cli
