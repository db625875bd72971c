// The one command-line parser of the vorn tool: getopt_long for every
// subcommand, so that each takes --opt=value and --opt value, -q and --quiet,
// "--" before file names that begin with "-", and options before or after the
// files. -h/--help and -q/--quiet are every command's own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace tovrin::cli {

struct Option {
    const char* name;  // the long name, without the dashes
    char letter = 0;   // the short name, or 0 for none
    bool value = false;
    // Takes the option (its value, or "" for a flag); a text back is a usage
    // problem, which ends the command with status 2.
    std::function<std::optional<std::string>(const std::string&)> take;
};

struct Command {
    const char* name;   // "info": messages begin with "vorn info: "
    const char* usage;  // the usage lines, shown with a usage error
    const char* help;   // what --help adds below them
};

// Reads args by the options. Returns the operands (files) in their order, or
// the status to end with: 0 after --help (printed to standard output), 2
// after a usage error (said on standard error with the usage).
struct Parsed {
    std::optional<int> exit;
    Args operands;
};
Parsed parseoptions(const Command& command, const Args& args, const std::vector<Option>& options);

// Whether -q/--quiet was given: diagnostics are not written, errors are.
bool quiet();

// "vorn <command>: <problem>" and the usage on standard error; returns 2.
int usageerror(const Command& command, const std::string& problem);
// "vorn <command>: <reason>" on standard error; returns 1.
int failure(const char* command, const std::string& reason);

// A path that reads standard input ("-" on the command line): standard input
// itself when it is a regular file, else what it holds, copied once into an
// unnamed temporary file (a pipe cannot be read twice, nor opened as a file).
// "" with the reason on standard error when that fails.
std::string standardinput();

// An option's value as a whole number of at least `least`.
std::optional<std::string> number(const char* option, const std::string& text, long least, long& into);

}  // namespace tovrin::cli
