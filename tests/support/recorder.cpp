/*
 * Keeps what the program tells its Ui, so that tests can look at it afterwards. Labels and the
 * title hold only their latest value, while the other calls append to lists in the order they
 * arrive. Writers and readers take the same mutex, and readers return copies, so a result stays
 * valid while workers go on calling.
 */
#include "support/recorder.h"

#include <algorithm>

namespace tovrin::test {

void RecordingUi::setlabel(Label which, std::string text, Tone tone)
{
    std::scoped_lock hold(lock_);
    // Text and tone are replaced together, so a label never pairs a new text with an old tone.
    labels_[which] = {std::move(text), tone};
}

void RecordingUi::setplaybutton(PlayButton state)
{
    std::scoped_lock hold(lock_);
    buttons_.push_back(state);
}

void RecordingUi::infobox(std::string title, std::string text)
{
    std::scoped_lock hold(lock_);
    boxes_.emplace_back(std::move(title), std::move(text));
}

// Only this call adds a reason, so boxes() and reasons() do not share indices: after one infobox
// and one errorbox, boxes()[1] belongs to reasons()[0].
void RecordingUi::errorbox(std::string text, std::string reason)
{
    std::scoped_lock hold(lock_);
    boxes_.emplace_back("Error", std::move(text));
    reasons_.push_back(std::move(reason));
}

std::vector<std::string> RecordingUi::reasons() const
{
    std::scoped_lock hold(lock_);
    return reasons_;
}

// Takes no lock itself: infobox() locks, and the mutex is not recursive.
void RecordingUi::askinfo(std::string title, std::string text) { infobox(std::move(title), std::move(text)); }

void RecordingUi::settestbutton(TestButton which, TestFace face)
{
    std::scoped_lock hold(lock_);
    testfaces_[which].push_back(face);
}

std::vector<TestFace> RecordingUi::testfaces(TestButton which) const
{
    std::scoped_lock hold(lock_);
    // Looked up with find, since operator[] would insert an entry and cannot be used in a const
    // method.
    auto it = testfaces_.find(which);
    return it == testfaces_.end() ? std::vector<TestFace>() : it->second;
}

void RecordingUi::settitle(std::string title)
{
    std::scoped_lock hold(lock_);
    title_ = std::move(title);
}

void RecordingUi::setprogress(int percent)
{
    std::scoped_lock hold(lock_);
    progress_.push_back(percent);
}

void RecordingUi::openlink(std::string url)
{
    std::scoped_lock hold(lock_);
    links_.push_back(std::move(url));
}

std::vector<std::string> RecordingUi::links() const
{
    std::scoped_lock hold(lock_);
    return links_;
}

void RecordingUi::consoleline(std::string_view line)
{
    std::scoped_lock hold(lock_);
    // Copies the characters, as the view may not outlive the call.
    lines_.emplace_back(line);
}

std::vector<std::string> RecordingUi::lines() const
{
    std::scoped_lock hold(lock_);
    return lines_;
}

std::string RecordingUi::label(Label which) const
{
    std::scoped_lock hold(lock_);
    auto it = labels_.find(which);
    return it == labels_.end() ? std::string() : it->second.first;
}

// Tells a label set to "" from one never set; label() returns "" for both.
bool RecordingUi::labelset(Label which) const
{
    std::scoped_lock hold(lock_);
    return labels_.count(which) != 0;
}

Tone RecordingUi::labeltone(Label which) const
{
    std::scoped_lock hold(lock_);
    auto it = labels_.find(which);
    return it == labels_.end() ? Tone::normal : it->second.second;
}

std::string RecordingUi::title() const
{
    std::scoped_lock hold(lock_);
    return title_;
}

std::vector<std::pair<std::string, std::string>> RecordingUi::boxes() const
{
    std::scoped_lock hold(lock_);
    return boxes_;
}

std::vector<PlayButton> RecordingUi::buttons() const
{
    std::scoped_lock hold(lock_);
    return buttons_;
}

std::vector<int> RecordingUi::progress() const
{
    std::scoped_lock hold(lock_);
    return progress_;
}

// Compares whole lines: "done" does not match a recorded "done.".
bool RecordingUi::hasline(const std::string& line) const
{
    std::scoped_lock hold(lock_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

// One lock covers all the records, so a call from a worker lands wholly before or wholly after the
// clearing. The object stays the current Ui.
void RecordingUi::clear()
{
    std::scoped_lock hold(lock_);
    lines_.clear();
    labels_.clear();
    title_.clear();
    boxes_.clear();
    reasons_.clear();
    buttons_.clear();
    progress_.clear();
    links_.clear();
    testfaces_.clear();
}

}  // namespace tovrin::test
