#include "core/ui.h"

#include "core/terminal.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/platform.h"

namespace tovrin {
namespace {

class SilentUi final : public Ui {
public:
    void setlabel(Label, std::string, Tone) override {}
    void setplaybutton(PlayButton) override {}
    void infobox(std::string, std::string) override {}
    void settitle(std::string) override {}
    void setprogress(int) override {}
};

SilentUi silent;
std::atomic<Ui*> current{&silent};
std::FILE* stream = stdout;
bool quiet = false;

}  // namespace

Ui& ui() { return *current.load(std::memory_order_acquire); }

void setui(Ui* sink) { current.store(sink ? sink : &silent, std::memory_order_release); }

void console(std::string_view line)
{
    static std::mutex lock;
    std::scoped_lock hold(lock);
    if (quiet) {
        ui().consoleline(line);
        return;
    }
    ui().beforeconsoleline();
    // Console lines quote file names and texts from files: a terminal is sent
    // their control characters spelled out.
    if (isterminal(stream)) {
        const std::string shown = visiblecontrols(line, true);
        std::fwrite(shown.data(), 1, shown.size(), stream);
    } else {
        std::fwrite(line.data(), 1, line.size(), stream);
    }
    std::fputc('\n', stream);
    std::fflush(stream);
    ui().consoleline(line);
}

void setconsolestream(std::FILE* to, bool silent)
{
    stream = to;
    quiet = silent;
    // Standard error through a stream of its own: while PortAudio starts,
    // descriptor 2 points at /dev/null (its host APIs' chatter), and a
    // console line from another thread meanwhile must not go there with it.
    if (to == stderr) stream = platform::ownerrorstream();
}

std::FILE* consolestream() { return stream; }

bool consolequiet() { return quiet; }

std::string_view playbuttontext(PlayButton state)
{
    switch (state) {
    case PlayButton::idle: return "Play .vorn file";
    case PlayButton::streaming: return "Pause playback";
    case PlayButton::paused: return "Resume playback";
    }
    return "Play .vorn file";
}

}  // namespace tovrin
