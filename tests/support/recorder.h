// A Ui that records every call, for tests.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/ui.h"

namespace tovrin::test {

class RecordingUi : public Ui {
public:
    RecordingUi() { setui(this); }
    ~RecordingUi() override { setui(nullptr); }

    void setlabel(Label which, std::string text, Tone tone) override;
    void setplaybutton(PlayButton state) override;
    void infobox(std::string title, std::string text) override;
    // Recorded among boxes() as ("Error", text), its reason among reasons().
    void errorbox(std::string text, std::string reason) override;
    void settitle(std::string title) override;
    void setprogress(int percent) override;
    void consoleline(std::string_view line) override;
    void openlink(std::string url) override;
    // Recorded among boxes(); returns at once, as if OK was pressed.
    void askinfo(std::string title, std::string text) override;
    void settestbutton(TestButton which, TestFace face) override;

    // Snapshots, safe while workers still call in.
    std::vector<std::string> lines() const;
    std::string label(Label which) const;  // "" when never set
    bool labelset(Label which) const;
    Tone labeltone(Label which) const;
    std::string title() const;
    std::vector<std::pair<std::string, std::string>> boxes() const;
    std::vector<std::string> reasons() const;  // of every errorbox, in order
    std::vector<PlayButton> buttons() const;   // every state set, in order
    std::vector<int> progress() const;
    std::vector<std::string> links() const;                   // every address opened, in order
    std::vector<TestFace> testfaces(TestButton which) const;  // every face set, in order
    bool hasline(const std::string& line) const;
    void clear();

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    std::map<Label, std::pair<std::string, Tone>> labels_;
    std::string title_;
    std::vector<std::pair<std::string, std::string>> boxes_;
    std::vector<std::string> reasons_;
    std::vector<PlayButton> buttons_;
    std::vector<int> progress_;
    std::vector<std::string> links_;
    std::map<TestButton, std::vector<TestFace>> testfaces_;
};

}  // namespace tovrin::test
