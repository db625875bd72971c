// Text from files and file names on their way to a terminal.
//
// A terminal acts on the control characters it is sent: an escape sequence
// can retitle the window, recolour or clear the screen, or move the cursor
// over what was shown before; a carriage return lets one line stand in for
// another. Text that did not come from the program itself is shown with these
// characters spelled out whenever it goes to a terminal; to a file or a pipe
// it goes as it is.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tovrin {

// text with every control character written visibly: C0 controls (but tab,
// and line feed when keepnewlines) and DEL as \xNN, C1 controls (U+0080 to
// U+009F) as \uNNNN, and bytes that are not part of a well-formed UTF-8
// character as \xNN (a terminal may take a lone byte 80 to 9F as a C1 control).
std::string visiblecontrols(std::string_view text, bool keepnewlines = false);

// Whether the stream is a terminal; asked once per stream.
bool isterminal(std::FILE* stream);

// text as it should go to stream: visiblecontrols(text) on a terminal, else as it is.
std::string forstream(std::FILE* stream, std::string_view text, bool keepnewlines = false);

// Called first thing in main. A program started with standard input, output
// or error closed would hand that number to the next file or socket it opens,
// and what it writes to the stream would land there (in a file being
// exported, or in the display connection). Each closed one is given
// /dev/null, opened for reading only: writing to the stream still fails as it
// did on the closed descriptor, and the number stays taken.
void keepstandardstreams();

}  // namespace tovrin
