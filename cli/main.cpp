// vorn: tovrin's logic without a window.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/streamtags.h"
#include "cli/commands.h"
#include "core/terminal.h"

namespace {

const char* usage =
    "usage: vorn [-h | --version] COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "  info [--json] FILE...     read .vorn headers and print what tovrin shows\n"
    "  create [OPTIONS] NAME WAV [WAV [WAV]]\n"
    "                            make NAME.<channels>.vorn from one to three WAV,\n"
    "                            FLAC or AIFF files\n"
    "  export [OPTIONS] IN.vorn OUT\n"
    "                            write the audio to a WAV, FLAC, W64, AIFF or CAF file\n"
    "  devices [--soundcard]     list the output devices (or sinks)\n"
    "  play [OPTIONS] FILE...    play .vorn files, one after another\n"
    "  test-speakers [OPTIONS]   play the speaker tests\n"
    "\n"
    "Every command takes -q (--quiet: no diagnostics, only errors) and --help.\n"
    "Run 'vorn COMMAND --help' for a command's options.\n";

// Looks for a command or a global option in the first word alone, so 'vorn -q play' ends as an
// unknown command '-q'.
int run(int argc, char** argv)
{
    // A bare 'vorn' is a usage error, so the text goes to standard error with status 2; asked for,
    // it goes to standard output with status 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("vorn (tovrin) %s\n", TOVRIN_VERSION);
        return 0;
    }
    const std::string command = argv[1];
    // argc is at least 2 here, so the range is valid, and empty for a lone 'vorn play'.
    const tovrin::cli::Args args(argv + 2, argv + argc);
    if (command == "info") return tovrin::cli::info(args);
    if (command == "create") return tovrin::cli::create(args);
    if (command == "devices") return tovrin::cli::devices(args);
    if (command == "play") return tovrin::cli::play(args);
    if (command == "test-speakers") return tovrin::cli::testspeakers(args);
    if (command == "export") return tovrin::cli::exportfile(args);
    std::fprintf(stderr, "vorn: unknown command '%s'\n%s", tovrin::forstream(stderr, command).c_str(), usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    tovrin::keepstandardstreams();
    tovrin::tagpluginstreams();
    const int status = run(argc, argv);
    // Output that never arrived (a full disk, a closed descriptor) is no success.
    errno = 0;
    // Buffered output may meet its write error only at this flush. ferror also catches an earlier
    // failed write, whose errno is gone by now, so the message then leaves the reason out.
    const bool flushed = std::fflush(stdout) == 0;
    // A command that already failed keeps its own status and message.
    if (status == 0 && (!flushed || std::ferror(stdout))) {
        std::fprintf(stderr, "vorn: could not write to standard output%s%s\n", errno ? ": " : "",
                     errno ? std::strerror(errno) : "");
        return 1;
    }
    return status;
}
