// The Ui of the vorn tool: console lines go to the console stream (standard
// error, but standard output for vorn info); information boxes go to standard
// error; labels and the title are not shown.
#pragma once

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/terminal.h"
#include "core/ui.h"

#if defined(_WIN32)
#include <io.h>
#define tovrin_isatty _isatty
#else
#include <unistd.h>
#define tovrin_isatty isatty
#endif

namespace tovrin::cli {

// A line on standard error that a terminal shows rewritten in place: the
// position of vorn play, the percentage of create and export. When console
// lines reach the same terminal, a console line first clears the status line,
// which is drawn again below it. Not shown with -q. Safe from any thread.
class StatusLine {
public:
    StatusLine()
        : terminal_(!consolequiet() && tovrin_isatty(2) != 0),
          shared_(terminal_ && (consolestream() != stdout || tovrin_isatty(1) != 0))
    {
    }
    // Whether standard error is a terminal (and -q not given): the line is shown only there.
    bool terminal() const { return terminal_; }
    // Shows text in place of the line shown; "" clears it.
    void show(const std::string& text)
    {
        std::scoped_lock hold(lock_);
        if (!terminal_ || text == shown_) return;
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        std::fflush(stderr);
        shown_ = text;
    }
    // Leaves the line shown on screen and moves below it.
    void end()
    {
        std::scoped_lock hold(lock_);
        if (!shown_.empty()) std::fputs("\n", stderr);
        shown_.clear();
    }
    // Writes a whole line to standard error (an information box) on a row of
    // its own: the status line is cleared first and drawn again below it.
    void print(const std::string& line)
    {
        std::scoped_lock hold(lock_);
        const bool shown = terminal_ && !shown_.empty();
        if (shown) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "%s\n", forstream(stderr, line, true).c_str());
        if (shown) std::fputs(shown_.c_str(), stderr);
        std::fflush(stderr);
    }
    void beforeconsoleline()
    {
        std::scoped_lock hold(lock_);
        if (shared_ && !shown_.empty()) std::fputs("\r\033[K", stderr);
    }
    void afterconsoleline()
    {
        std::scoped_lock hold(lock_);
        if (shared_ && !shown_.empty()) std::fputs(shown_.c_str(), stderr);
        std::fflush(stderr);
    }

private:
    std::mutex lock_;
    std::string shown_;
    const bool terminal_;
    const bool shared_;  // console lines reach this terminal too
};

// Whether a box with this title is shown: -q leaves out all but errors.
inline bool shown(const std::string& title) { return !consolequiet() || title == "Error"; }

class ConsoleUi : public Ui {
public:
    ConsoleUi() { setui(this); }
    ~ConsoleUi() override { setui(nullptr); }
    void setlabel(Label, std::string, Tone) override {}
    void setplaybutton(PlayButton) override {}
    void infobox(std::string title, std::string text) override
    {
        if (shown(title)) status.print(title + ": " + text);
    }
    void settitle(std::string) override {}
    void setprogress(int) override {}
    void beforeconsoleline() override { status.beforeconsoleline(); }
    void consoleline(std::string_view line) override
    {
        status.afterconsoleline();
        std::scoped_lock hold(lock_);
        last_ = line;
    }
    // The most recent console line, which names the reason after a failure.
    std::string last() const
    {
        std::scoped_lock hold(lock_);
        return last_;
    }

    StatusLine status;  // vorn play's position

private:
    mutable std::mutex lock_;
    std::string last_;
};

// The Ui of the commands that write files (create, export): console lines and
// boxes go to standard error, and the percentage too
// when standard error is a terminal (a StatusLine); the last refusal or failure shown on the
// Creator tab is kept for the command's one-line error.
class ProgressUi final : public Ui {
public:
    ProgressUi() { setui(this); }
    ~ProgressUi() override { setui(nullptr); }
    void setlabel(Label which, std::string text, Tone tone) override
    {
        if (tone == Tone::warning && (which == Label::labelcreatormessage || which == Label::labelcreated2))
            message = flatten(text);
    }
    void setplaybutton(PlayButton) override {}
    void infobox(std::string title, std::string text) override
    {
        if (shown(title)) status_.print(title + ": " + flatten(text));
    }
    void settitle(std::string) override {}
    void setprogress(int percent) override
    {
        char text[16] = "";
        if (percent >= 0) std::snprintf(text, sizeof text, "%3d%%", std::min(percent, 100));
        status_.show(text);
    }
    void beforeconsoleline() override { status_.beforeconsoleline(); }
    void consoleline(std::string_view line) override
    {
        status_.afterconsoleline();
        last = line;
    }

    std::string message;  // the last refusal or failure shown on the tab
    std::string last;     // the last console line

private:
    static std::string flatten(std::string text)
    {
        for (char& c : text)
            if (c == '\n') c = ' ';
        return text;
    }
    StatusLine status_;
};

}  // namespace tovrin::cli
