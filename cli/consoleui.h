// The Ui of the vorn tool: console lines go to standard output as always;
// information boxes go to standard error; labels and the title are not shown.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "core/ui.h"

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

}  // namespace tovrin::cli
