/*
 * Supplies the wording of the information windows and the two decisions behind them: which address
 * a link number stands for, and whether the metadata viewer has something to show. No widget is
 * made here: musictime passes an address to the Ui object, and metaview returns its lines or its
 * refusal for the window code to display. The long texts are constants shown as plain text, so
 * their line breaks are part of the layout.
 */
#include "app/infowindows.h"

#include <algorithm>

#include "core/ui.h"
#include "format/text.h"

namespace tovrin {

// The view returned points into the constant table, whose literals last as long as the program, so
// callers may keep it.
std::string_view linkaddress(int link)
{
    if (link < 1 || link > static_cast<int>(linkaddresses.size())) return {};
    // Links count from 1 and the array from 0: link 3 reads element 2, while 0 and 4 were turned
    // away above.
    return linkaddresses[static_cast<std::size_t>(link - 1)];
}

void musictime(int link)
{
    const std::string_view address = linkaddress(link);
    // An empty address is how linkaddress reports an unknown number; returning here keeps it from
    // being opened.
    if (address.empty()) {
        console("No link number " + std::to_string(link));
        return;
    }
    ui().openlink(std::string(address));
}

// The missing file is checked before the count, so a count left over without a file still gives
// the "no file" texts. A refusal sets both texts and leaves lines empty; a success does the
// reverse.
MetaView metaview(const std::string& filename, int count, const std::vector<VornTag>& records)
{
    MetaView view;
    if (filename.empty()) {
        view.consoleline = "no file open. no metadata to display";
        view.boxtext = "No .vorn file opened. No metadata to display.";
        return view;
    }
    if (count <= 0) {
        view.consoleline = "no metadata items found.";
        view.boxtext = "No metadata items found in this file.";
        return view;
    }
    view.shown = true;
    // Either number can be the smaller: a count of 5 with 3 records shows 3, a count of 2 with 3
    // records shows 2. The cast needs the check above, as a negative count would turn into a huge
    // one.
    const std::size_t shown = std::min(records.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < shown; ++i) {
        // Each record adds exactly two lines, so three records give six.
        view.lines.push_back(idrepr(records[i].id));
        view.lines.push_back("\t" + records[i].text);
    }
    return view;
}

// The fields listed add up to the 50 bytes named first: 4+4 for the two markers, 4+3+2+4 for the
// format, 10+10, 4+1 for the tags, and 4 for b'leaf'. A metadata item with three bytes of text
// adds 4+1+3, making 58. The number of entries is part of the type, so adding one means changing
// the declaration in the header as well.
const std::array<InfoLine, 11> headerstructure = {{
    {"Header info written as: bytestrings, unsigned integers in big endian, or UTF-8 encoded\n"
     "into a bytestring (for metadata info sections).\n"
     "Minimum header length is 50 bytes with no metadata (track info). With metadata the header length is "
     "variable.\n"},
    {"4 bytes: bytestring b'vorn'\n4 bytes: bytestring b'pcmb' (represents PCM big endian)"},
    {"4 bytes: header length (integer, big endian, unsigned)\n"
     " 3 bytes: number of channels (integer, big endian, unsigned)\n"
     "2 bytes: bit depth (integer, big endian, unsigned)\n"
     "4 bytes: sample rate (integer, big endian, unsigned)"},
    {"10 bytes: full size of audio frames/data portion of the file in bytes (no header) (integer, big endian, "
     "unsigned)\n"
     "10 bytes: blank 0's because. Or maybe for future proofing (integer, big endian, unsigned)"},
    {"4 bytes: bytestring b'tags' (beginning of potential metadata items)\n"
     "1 byte: number of metadata items (integer, big endian, unsigned)"},
    {"IF THERE IS NO METADATA (TRACK INFO):", true},
    {"4 bytes: bytestring b'leaf' (audio frames come next)"},
    {"IF THERE IS METADATA (TRACK INFO):", true},
    {"4 bytes: bytestring representing metadata section (example: b'trck', b'albm', etc)\n"
     "1 byte: length of this particular metadata section (integer, big endian, unsigned)\n"
     "x bytes: the data forn this metadata section (x = the integer from the 1 byte prior,\n"
     "text is encoded from UTF-8 into bytestring)"},
    {"When there's no more metadata sections: 4 bytes: bytestring b'leaf' (audio frames come next)\n\n"},
    {"Audio frames are written as integers, big endian, signed. Frames follow this format for a 4 channel file:\n"
     "1st sample channel 1, 1st sample channel2, 1st sample channel 3, 1st sample channel 4,\n"
     "2nd sample channel 1, 2nd sample channel 2, 2nd sample channel 3, 2nd sample channel 4, and so on\n"},
}};

// The channel limit quoted is the largest value of the header's 3-byte field, 2^24 - 1. Starting
// from a std::string makes each + a concatenation, which two bare literals do not allow.
std::string aboutparagraph()
{
    return std::string("tovrin version ") + TOVRIN_VERSION +
           ", by the tovrin developers.\n\n"
           "tovrin plays and creates .vorn files: lossless, uncompressed audio (PCM, big-endian) behind a small "
           "header that can carry track info. The format's channel field allows up to 16,777,215 channels; tovrin "
           "plays and creates .vorn files in 2-channel (stereo), 4-channel (quadraphonic) and 6-channel "
           "(hexaphonic) versions.";
}

// Neighbouring literals are joined as they stand, so each piece but the last needs its closing
// space. The header's extern declaration gives this constant external linkage; a namespace-level
// const would otherwise be private to its source file.
const std::string_view licenceparagraph =
    "tovrin is free software under the MIT licence: you may use, copy, change and pass it on, also for money, "
    "as long as the copyright and licence notice go with it. It comes without any warranty. The full text is "
    "in the LICENSE file that comes with tovrin.";

const std::string_view librariesparagraph =
    "tovrin uses Qt under the GNU LGPL (version 3), PortAudio under its MIT-style licence, the PulseAudio "
    "client library and libsndfile under the GNU LGPL (version 2.1 or later), and libFLAC under its BSD-style "
    "licence; each keeps its own licence. The logo and the "
    "other pictures were drawn for tovrin and are in the public domain.";

// The step numbers are part of the strings, so a step put in between means renumbering those after
// it. The line break ending step 4 leaves a gap before the notes.
const std::array<std::string_view, 6> howtosteps = {
    "1. Connect four speakers as two pairs, as the picture shows: the front pair to outputs 1 and 2, the back "
    "pair, behind where you sit, to outputs 3 and 4. Speakers of the same make or size sound best.",
    "2. With the computer's own sound card, set its driver to 4.0 (quadraphonic) output in the system's sound "
    "settings. With an external audio interface, make it the default sound card.",
    "3. Start tovrin. If the Player tab shows fewer than 4 max outputs at the bottom right, click Change audio "
    "device on the Settings tab, pick the device, press Save settings, and check the speakers with the Test 4.0 "
    "buttons.",
    "4. Go to the Player tab, click Open .vorn file, click Play .vorn file.\n",
    "Note: if playback stutters or breaks off, tick Pre-Buffer entire song before playback (slower to load), or "
    "start tovrin with --soundcard to play through PulseAudio. More help: \"Audio problems\" in tovrin's README.",
    "Note for Linux: tovrin plays through ALSA (with PortAudio) by default, and through PulseAudio when "
    "started with --soundcard.",
};

// Only describes the keys: no key is bound here, so a changed binding has to be changed in this
// text too.
const std::string_view keybindingstext =
    "Key bindings:\n\nControl-o:  Open .vorn file\nControl-p:  Play .vorn file\nControl-s:  Stop "
    "playback\nSpacebar:  Press/click selected item or button\nTAB:  Change selected item";

}  // namespace tovrin
