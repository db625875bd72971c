// The Ui of the vorn tool: console lines go to standard output as always;
// information boxes go to standard error; labels and the title are not shown.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "core/ui.h"

#if defined(_WIN32)
#include <io.h>
#define tovrin_isatty _isatty
#else
#include <unistd.h>
#define tovrin_isatty isatty
#endif

namespace tovrin::cli {

class ConsoleUi : public Ui {
public:
    ConsoleUi() { setui(this); }
    ~ConsoleUi() override { setui(nullptr); }
    void setlabel(Label, std::string, Tone) override {}
    void setplaybutton(PlayButton) override {}
    void infobox(std::string title, std::string text) override
    {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
    void settitle(std::string) override {}
    void setprogress(int) override {}
    void consoleline(std::string_view line) override
    {
        std::scoped_lock hold(lock_);
        last_ = line;
    }
    // The most recent console line, which names the reason after a failure.
    std::string last() const
    {
        std::scoped_lock hold(lock_);
        return last_;
    }

private:
    mutable std::mutex lock_;
    std::string last_;
};

// The Ui of the commands that write files (create, export): console lines go to
// standard output as always; boxes to standard error, and the percentage too
// when standard error is a terminal; the last refusal or failure shown on the
// Creator tab is kept for the command's one-line error.
class ProgressUi final : public Ui {
public:
    ProgressUi() : terminal_(tovrin_isatty(2) != 0) { setui(this); }
    ~ProgressUi() override { setui(nullptr); }
    void setlabel(Label which, std::string text, Tone tone) override
    {
        if (tone == Tone::warning && (which == Label::labelcreatormessage || which == Label::labelcreated2))
            message = flatten(text);
    }
    void setplaybutton(PlayButton) override {}
    void infobox(std::string title, std::string text) override
    {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), flatten(text).c_str());
    }
    void settitle(std::string) override {}
    void setprogress(int percent) override
    {
        if (!terminal_)
            return;
        if (percent < 0) {
            if (shown_)
                std::fputs("\r     \r", stderr);
            shown_ = false;
        } else {
            std::fprintf(stderr, "\r%3d%%", percent);
            shown_ = true;
        }
        std::fflush(stderr);
    }
    void consoleline(std::string_view line) override { last = line; }

    std::string message;  // the last refusal or failure shown on the tab
    std::string last;     // the last console line

private:
    static std::string flatten(std::string text)
    {
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        return text;
    }
    bool terminal_;
    bool shown_ = false;
};

}  // namespace tovrin::cli
