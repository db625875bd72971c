// What the information windows say, without the widgets: the metadata viewer's
// lines, the header-structure and About texts, the How To steps, and the table
// of web addresses behind the About window's links.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "format/vorn.h"

namespace tovrin {

// The About window's links, by number: 1 stereo music, 2 source code, 3 4.0 music.
inline constexpr std::array<std::string_view, 3> linkaddresses = {
    "https://tovrin.example/music",
    "https://tovrin.example/source",
    "https://tovrin.example/quad",
};

// The address of link 1, 2 or 3; "" for any other number.
std::string_view linkaddress(int link);

// Opens link 1, 2 or 3 in the default web browser (through the Ui); any other
// number is a console line.
void musictime(int link);

// What the metadata viewer shows for the selected file: either a refusal (a
// console line and an "Error" box) or two lines per record read.
struct MetaView {
    bool shown = false;  // false: refused, with the texts below
    std::string consoleline;
    std::string boxtext;
    std::vector<std::string> lines;  // "b'trck'" then "\t<text>", per record
};
// count is the record count of the header; records are those actually read,
// of which at most count are shown.
MetaView metaview(const std::string& filename, int count, const std::vector<VornTag>& records);

// A label of a text window; bold ones are headings.
struct InfoLine {
    std::string_view text;
    bool bold = false;
};

// The header-structure window's labels, top to bottom, under its heading.
extern const std::array<InfoLine, 11> headerstructure;

// The About window's three paragraphs: version and format, licence, libraries and pictures.
std::string aboutparagraph();
extern const std::string_view licenceparagraph;
extern const std::string_view librariesparagraph;

// The How To window's numbered steps and notes, top to bottom.
extern const std::array<std::string_view, 6> howtosteps;

// The text of the "Key bindings" box.
extern const std::string_view keybindingstext;

}  // namespace tovrin
