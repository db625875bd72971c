/*
 * Turns a subcommand's words into option calls and operands, and words the errors that end a
 * command with status 1 or 2. parseoptions builds the getopt_long tables from the command's Option
 * list, runs each option's take as it is met, and hands back either the operands or a status,
 * which the caller must check first. The quiet flag it sets is shared by the whole process, so
 * quiet() is meaningful only after parsing. Standard input is handled apart, by giving it a path
 * that can be opened like a file.
 */
#include "cli/options.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform.h"
#include "core/terminal.h"

namespace tovrin::cli {
namespace {

bool quietgiven = false;

}  // namespace

bool quiet() { return quietgiven; }

// An empty problem prints the usage alone, as when play gets no files.
int usageerror(const Command& command, const std::string& problem)
{
    if (!problem.empty()) std::fprintf(stderr, "vorn %s: %s\n", command.name, forstream(stderr, problem).c_str());
    std::fputs(command.usage, stderr);
    return 2;
}

int failure(const char* command, const std::string& reason)
{
    std::fprintf(stderr, "vorn %s: %s\n", command, forstream(stderr, reason).c_str());
    return 1;
}

std::string standardinput()
{
    struct stat info {};
    if (fstat(0, &info) == 0 && S_ISREG(info.st_mode)) return platform::descriptorpath(0);
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const int fd = platform::unnamedfile(tmp && *tmp ? tmp : "/tmp");
    if (fd < 0) {
        std::fprintf(stderr, "vorn: cannot keep standard input: %s\n", std::strerror(errno));
        return "";
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(0, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            std::fprintf(stderr, "vorn: cannot read standard input: %s\n", std::strerror(errno));
            return "";
        }
        if (got == 0) break;
        // write may take less than asked: of 65536 bytes it might take 40000, and the next round
        // sends the other 25536 from there.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(fd, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                std::fprintf(stderr, "vorn: cannot keep standard input: %s\n", std::strerror(errno));
                return "";
            }
            done += put;
        }
    }
    // fd stays open on purpose: the file has no name, so the path works only while the descriptor
    // lives.
    return platform::descriptorpath(fd);
}

// Returns the problem text, or nullopt when the value is good. parseint may store a number below
// least before it is turned down, so into counts only after nullopt.
std::optional<std::string> number(const char* option, const std::string& text, long least, long& into)
{
    if (parseint(text, into) && into >= least) return std::nullopt;
    return std::string("--") + option +
           (least > 0 ? " takes a number from " + std::to_string(least) + ", not '" : " takes a number, not '") + text +
           "'";
}

Parsed parseoptions(const Command& command, const Args& args, const std::vector<Option>& options)
{
    // getopt_long permutes its argv: a copy of the words, the command's name first.
    std::vector<std::string> words{std::string("vorn ") + command.name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of words, which must not grow or change from here on.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<option> table;
    std::string letters = ":hq";  // ':' first: a missing value is told apart from an unknown option
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Option& o = options[i];
        // Codes from 256 up cannot clash with a letter and give the index back: options[1] returns
        // 257, whether or not it has a letter.
        table.push_back({o.name, o.value ? required_argument : no_argument, nullptr, 256 + static_cast<int>(i)});
        if (o.letter) letters += std::string(1, o.letter) + (o.value ? ":" : "");
    }
    table.push_back({"help", no_argument, nullptr, 'h'});
    table.push_back({"quiet", no_argument, nullptr, 'q'});
    table.push_back({nullptr, 0, nullptr, 0});

    // getopt_long stays silent, since the messages are made below in the tool's own form.
    opterr = 0;
    optind = 0;  // a full start, as for a new argv
    const int argc = static_cast<int>(argv.size()) - 1;
    for (int got; (got = getopt_long(argc, argv.data(), letters.c_str(), table.data(), nullptr)) != -1;) {
        // The word the option came in: a group of short options stays at
        // optind while its letters are read, and moves on after the last one.
        const bool ingroup = optind < argc && argv[optind][0] == '-' && argv[optind][1] != '-' && optopt > 0 &&
                             optopt < 256 && std::strchr(argv[optind] + 1, optopt);
        // With x unknown, '-xs' still sits at optind while '-sx' is already behind it; both give
        // the whole word for "-x in ...".
        const std::string word = ingroup ? argv[optind] : optind > 0 ? argv[optind - 1] : "";
        // A known flag was given a value, as in --soundcard=1; an unknown long option leaves
        // optopt at 0 instead.
        if (got == '?' && optopt >= 256)
            return {usageerror(command, std::string("--") + options[optopt - 256].name + " takes no value"), {}};
        // help and quiet have letters as codes, not an index into options, so their name is cut
        // from the word: '--help=x' gives '--help'.
        if (got == '?' && (optopt == 'h' || optopt == 'q'))
            return {usageerror(command, word.substr(0, word.find('=')) + " takes no value"), {}};
        if (got == '?')
            return {usageerror(command, "unknown option " + (optopt && word.rfind("--", 0) != 0
                                                                 ? "-" + std::string(1, static_cast<char>(optopt)) +
                                                                       (word.size() > 2 ? " in " + word : "")
                                                                 : word.substr(0, word.find('=')))),
                    {}};
        if (got == ':')
            return {usageerror(command, (optopt >= 256 ? std::string("--") + options[optopt - 256].name
                                                       : "-" + std::string(1, static_cast<char>(optopt))) +
                                            " needs a value"),
                    {}};
        // Ends at once: later words are not checked, though the take of earlier options has
        // already run.
        if (got == 'h') {
            std::printf("%s%s", command.usage, command.help);
            return {0, {}};
        }
        if (got == 'q') {
            quietgiven = true;
            continue;
        }
        // The letter search needs no bound: h and q are handled above, and the other letters
        // getopt_long accepts all come from options.
        std::size_t index = 0;
        if (got >= 256) {
            index = static_cast<std::size_t>(got - 256);
        } else {
            while (options[index].letter != got) ++index;
        }
        if (const auto problem = options[index].take(optarg ? optarg : "")) return {usageerror(command, *problem), {}};
    }
    Parsed parsed;
    // By now getopt_long has moved the operands behind the options, keeping their order: 'a.vorn
    // -s b.vorn' leaves a.vorn, b.vorn.
    for (int i = optind; i < argc; ++i) parsed.operands.push_back(argv[i]);
    return parsed;
}

}  // namespace tovrin::cli
