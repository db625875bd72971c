// The one way logic reaches the screen.
//
// Logic (format, audio, playback, creator) never touches a widget. It calls the
// functions below from whatever thread it runs on; the window's implementation
// posts each call to the GUI thread, keeping the order in which one thread made
// them. Tests install a recorder, the command-line tool a console-only sink.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tovrin {

// Every label that logic changes, named as on screen.
enum class Label {
    // Player tab
    labelopen1,        // "Selected file:" and the file's name
    labelaudio2,       // spacer under a short file name
    labelaudio6,       // "Sample rate: "
    labelaudio7,       // "Bit depth: "
    labelaudio8,       // "Number of channels: "
    labelaudio82,      // "Header size: "
    labelmetaitems,    // "Metadata items: "
    labelaudiolength,  // "Length: "
    labelaudio9,       // "Track name: "
    labelaudio10,      // "Artist name: "
    labelaudio11,      // "Album name : "
    labelaudio12,      // "Track number: "
    labelaudio13,      // "Year : "
    playlabel,         // the transport state: "   Playing", "   Paused", "   Stopped", "   Buffering"
    chanlabel3,        // the output device's channel count (red when short)
    devicename,        // the name of the device played to, under the "Audio device" block
    // Creator tab
    labelwav11,           // what the first WAV input holds
    labelwav22,           // ... the second
    labelwav32,           // ... the third
    labelinfoadded,       // "Track info saved"
    labelcreated1,        // ".vorn file exported as:" and the output name
    labelcreated2,        // progress and outcome of a creation
    labelcreatormessage,  // refusals of the creator, shown under the Create button
    // Settings tab
    labelsoundcard,  // the output device or sink in use
    labelsaved,      // confirmation of saved settings
    labeldirbutton,  // the output folder for created files
    count_
};

// How a label's text is coloured: the scheme's text colour, or red for a warning.
enum class Tone { normal, warning };

// The three faces of the Play button.
enum class PlayButton {
    idle,       // "Play .vorn file"
    streaming,  // "Pause playback"
    paused,     // "Resume playback"
};

// The speaker test buttons of the Settings tab.
enum class TestButton {
    channels,  // the 4.0 channel test (buttontest)
    levels,    // the 4.0 level test (buttontest2)
    six,       // the 6.0 channel test
    output,    // one output at a time
};

// A test button's face: its text at start, while its test runs (when a click
// stops the test) and after a test (when a click starts it again).
enum class TestFace { start, running, after };

class Ui {
public:
    virtual ~Ui() = default;
    virtual void setlabel(Label which, std::string text, Tone tone = Tone::normal) = 0;
    virtual void setplaybutton(PlayButton state) = 0;
    // A modal information box ("Error", "Alert", "Info"); the caller does not wait for it.
    virtual void infobox(std::string title, std::string text) = 0;
    // An "Error" box whose text is followed by the reason, in a smaller line
    // of its own (the window's informative text). Sinks without one add the
    // reason to the text.
    virtual void errorbox(std::string text, std::string reason)
    {
        infobox("Error", reason.empty() ? text : text + "\n" + reason);
    }
    virtual void settitle(std::string title) = 0;
    // Progress of a long creation: 0 to 100, or -1 to hide it.
    virtual void setprogress(int percent) = 0;
    // Called just before a console line is written to standard output (a
    // terminal's status line clears itself), and with the line once written.
    virtual void beforeconsoleline() {}
    virtual void consoleline(std::string_view) {}
    // Opens a web address in the desktop's default browser. A failure is a
    // console line. Sinks without a desktop do nothing.
    virtual void openlink(std::string) {}
    // A speaker test button's face; its text comes from testbuttontext.
    virtual void settestbutton(TestButton, TestFace) {}
    // A modal information box that the caller waits for: returns once the user
    // has pressed OK or closed it. Where there is no window it returns at once.
    virtual void askinfo(std::string, std::string) {}
};

// The sink in use. Until one is installed, a sink that ignores everything.
Ui& ui();
// Installs a sink (not owned; nullptr restores the silent one). Call before any worker starts.
void setui(Ui* sink);

// Writes one console line to the console stream (below). Every console line goes through here.
// Safe from any thread except the real-time audio callback.
void console(std::string_view line);

// Where console lines go: standard output (the window, and the header read of
// vorn info, whose lines are its data) or standard error (vorn's other
// commands, which keep standard output for data). Quiet writes none, though
// the Ui still sees each line. Set before any other thread starts. Standard
// error is written through a descriptor of its own, which a library's
// redirection of descriptor 2 does not reach.
void setconsolestream(std::FILE* stream, bool quiet = false);
std::FILE* consolestream();
bool consolequiet();

// The text shown on the Play button in each state.
std::string_view playbuttontext(PlayButton state);

}  // namespace tovrin
