// Which speaker each output stands for, where the back end knows it: the
// sink's channel map on the alternative back end, and on the primary one the
// map of the server sink behind a PortAudio device (a card opened directly
// has none). Output numbers shown to the user carry the position in words,
// "5 (front center)"; without a known position the number stands alone.
//
// Positions are the PulseAudio library's position values (SinkInfo.positions),
// one per output, output 1 first.
#pragma once

#include <string>
#include <vector>

#include "audio/routing.h"

namespace tovrin {

// A position in words: "front left", "rear right", "front center", "LFE",
// "side left", ...; "" for a value that names no position.
std::string positionname(int position);

// Output `output` (1-based) as the user reads it: "5 (front center)", or "5"
// when its position is not known.
std::string outputtext(int output, const std::vector<int>& positions);
// A pair of outputs: "1-2 (front left, front right)", or "1-2".
std::string pairtext(int first, int second, const std::vector<int>& positions);
// A level meter's name: "Out 5 (front center)", or "Out 5".
std::string metername(int output, const std::vector<int>& positions);

// The positions of the output target's outputs, asked of the back end now
// (the sink, or the server sink behind the primary device); empty when they
// are not known. Also keeps them as the known positions. Any worker; it may
// wait for the sound server.
std::vector<int> targetpositions();

// targetpositions on a worker of its own, for the GUI thread: the answer
// arrives in the known positions.
void refreshpositions();

// The positions last found for the output target (by targetpositions, the
// device labels or a player as it opened its sink), for views that must not
// wait for the server. Any thread.
std::vector<int> knownpositions();
void setknownpositions(const std::vector<int>& positions);

// Who reads a note: the window (the Settings tab's controls) or `vorn play` (its options).
enum class NoteFor { window, tool };

// When a 6-channel file routed as `outputs` (0-based) puts its channels 5-6 on
// a front center and an LFE output while the sink also has side outputs: a
// note saying so and naming the 6.0 map entry that reaches the sides (and how
// to apply it for this player). "" otherwise.
std::string sixnote(const std::vector<int>& outputs, const std::vector<int>& positions, PlayMode mode,
                    bool custommapping, NoteFor where = NoteFor::window);

// Writes a note to the console unless it is the one written last (or empty),
// so that a note shown for as long as it holds is written once.
void noteonce(const std::string& note);

// No positions known and no note written yet (for tests).
void resetpositions();

}  // namespace tovrin
