// vorn info FILE: the header read of the Player tab, on the console.
#include <cstdio>

#include "cli/commands.h"
#include "cli/consoleui.h"
#include "format/text.h"
#include "playback/loadedfile.h"

namespace tovrin::cli {
int info(const Args& args)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::puts("usage: vorn info FILE\n\nReads the header of a .vorn file and prints what tovrin shows of it.");
        return 0;
    }
    if (args.size() != 1) {
        std::fputs("usage: vorn info FILE\n", stderr);
        return 2;
    }
    ConsoleUi sink;
    if (args[0].empty() || !getvorninfo(args[0], Doer::header)) {
        std::fprintf(stderr, "vorn info: %s\n", args[0].empty() ? "no file given" : sink.last().c_str());
        return 1;
    }
    for (const auto& tag : loadedfile().metalist)
        std::printf("%s\t%s\n", idrepr(tag.id).c_str(), tag.text.c_str());
    return 0;
}

}  // namespace tovrin::cli
