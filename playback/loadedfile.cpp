/*
 * Opens a selected file, reads its header and copies the result into the single LoadedFile, the
 * console, the labels and the window title. A selection goes from openvorn through getvorninfo to
 * readheader, which decodes the header before anything from it is shown. showfixed then stores the
 * fixed fields as far as the read got, and showrecords follows only when the whole read succeeded.
 * That order matters: showfixed empties the record list and resets the title, and showrecords
 * relies on both when it finds no usable records.
 */
#include "playback/loadedfile.h"

#include <filesystem>
#include <map>

#include "core/ui.h"
#include "format/text.h"
#include "playback/control.h"

namespace tovrin {
namespace {

// Empties only the five texts; metalist and metaitems stay as they are, so records read before an
// error are kept.
void cleartexts(LoadedFile& loaded)
{
    loaded.trackname.clear();
    loaded.artistname.clear();
    loaded.albumname.clear();
    loaded.yearnum.clear();
    loaded.tracknum.clear();
}

void leafcheck(const DecodedHeader& read, const char* found, const char* missing)
{
    console(read.leaf ? found : missing);
}

// No track texts: empty fields and labels. The blank lines that keep the
// layout go on the track number or the year label.
void showemptytexts(LoadedFile& loaded, const char* number, const char* year)
{
    cleartexts(loaded);
    ui().setlabel(Label::labelaudio9, "Track name: ");
    ui().setlabel(Label::labelaudio10, "Artist name: ");
    ui().setlabel(Label::labelaudio11, "Album name : ");
    ui().setlabel(Label::labelaudio12, number);
    ui().setlabel(Label::labelaudio13, year);
}

}  // namespace

// Built on the first call and shared by reference from then on. No lock guards the fields, so
// callers must keep to the owning thread.
LoadedFile& loadedfile()
{
    static LoadedFile file;
    return file;
}

// An artist without a track gets a placeholder: ("", "Ann") gives "tovrin - [no title] by Ann",
// while ("Song", "") gives "tovrin - Song".
std::string windowtitle(const std::string& track, const std::string& artist)
{
    if (track.empty() && artist.empty()) return "tovrin";
    if (track.empty()) return "tovrin - [no title] by " + artist;
    if (artist.empty()) return "tovrin - " + track;
    return "tovrin - " + track + " by " + artist;
}

void openvorn(const std::string& prefile, const std::string& chosen)
{
    LoadedFile& loaded = loadedfile();
    if (prefile.empty()) {
        // Stored before the check for a cancelled chooser, so cancelling also drops the earlier
        // selection and nowplaying() then reports canplay as false.
        loaded.filename0 = chosen;
        if (chosen.empty()) {
            console("No file selected");
            return;
        }
        const std::filesystem::path path(chosen);
        loaded.maindir = path.parent_path().string();
        // A bare name such as "song.vorn" has no parent folder, and maindir must still name one
        // for the chooser.
        if (loaded.maindir.empty()) loaded.maindir = ".";
        const std::string base = path.filename().string();
        ui().setlabel(Label::labelopen1, "Selected file:\n" + base);
        // The extra line break is left out for a long name: a length of 35 still gets it, 36 does
        // not. The limit in the other branch is 31, where the label shows prefile as given, with
        // any folders in it.
        ui().setlabel(Label::labelaudio2, utf8length(base) > 35 ? "" : "\n");
    } else {
        console("PRE FILE");
        loaded.filename0 = prefile;
        ui().setlabel(Label::labelopen1, "Selected file:\n" + prefile);
        ui().setlabel(Label::labelaudio2, utf8length(prefile) > 31 ? "" : "\n");
    }
    // The result can be ignored here because readheader has already put the reason for a failure
    // on the console.
    getvorninfo(loaded.filename0, Doer::header);
}

namespace {

// The fixed fields, as far as the read got: console lines, labels and LoadedFile.
void showfixed(const std::string& filename, const DecodedHeader& read, LoadedFile& loaded)
{
    // The steps are compared by order, so each return ends the display at the point where decoding
    // stopped. Fields past that point keep their former values: a read that ends after the channel
    // count replaces headsize00 and numchan00 but not bitdepth00.
    const VornHeader& header = read.header;
    const auto reached = [&](HeaderStep step) { return read.reached >= step; };
    if (!reached(HeaderStep::opened)) return;
    console("Opening " + filename);
    if (!reached(HeaderStep::magic)) return;  // the first read failed: its reason follows
    // A wrong magic is reported but does not end the display; the later steps decide how much more
    // is shown.
    if (!read.magic) {
        console("Error. No b'vorn'. Possibly wrong file type.");
        console("Attempting anyway.");
    }
    if (!reached(HeaderStep::headerlength)) return;
    loaded.headsize00 = header.headerlength;
    console("Headersize is: " + std::to_string(loaded.headsize00));
    if (!reached(HeaderStep::channels)) return;
    loaded.numchan00 = header.channels;
    console("Number of channels: " + std::to_string(loaded.numchan00));
    if (!reached(HeaderStep::bitdepth)) return;
    loaded.bitdepth00 = header.bitdepth;
    console("Bitdepth is " + std::to_string(loaded.bitdepth00));
    if (!reached(HeaderStep::samplerate)) return;
    loaded.samplerate00 = header.samplerate;
    console("Samplerate is " + std::to_string(loaded.samplerate00));

    // These four labels wait for the sample rate, the last of their fields, so they change
    // together or not at all.
    ui().setlabel(Label::labelaudio6, "Sample rate: " + std::to_string(loaded.samplerate00));
    ui().setlabel(Label::labelaudio7, "Bit depth: " + std::to_string(loaded.bitdepth00));
    ui().setlabel(Label::labelaudio8, "Number of channels: " + std::to_string(loaded.numchan00) + ".0");
    ui().setlabel(Label::labelaudio82, "Header size: " + std::to_string(loaded.headsize00) + " bytes");

    if (!reached(HeaderStep::datasize)) return;
    loaded.datasize = header.datasize;
    if (!reached(HeaderStep::checked)) return;
    const auto [minutes, seconds] =
        tracklength(loaded.datasize, static_cast<int>(loaded.bitdepth00), loaded.numchan00, loaded.samplerate00);
    console("Track length: " + std::to_string(minutes) + " m " + std::to_string(seconds) + "s");
    ui().setlabel(Label::labelaudiolength, "Length: " + std::to_string(minutes) + "m " + std::to_string(seconds) + "s");

    if (!reached(HeaderStep::recordcount)) return;
    loaded.metaitems = read.recordcount;
    loaded.metalist.clear();
    ui().setlabel(Label::labelmetaitems, "Metadata items: " + std::to_string(loaded.metaitems) + "\n");
    console(std::to_string(loaded.metaitems) + " metadata items detected");
    // Drops the previous song's title now, because showrecords sets a title only when the records
    // were read without error.
    ui().settitle("tovrin");
}

// The records of a header read to its end: the track texts, the title and their labels.
void showrecords(const DecodedHeader& read, LoadedFile& loaded)
{
    // Ends in one of three ways: no records, records cut short by an error, or a full set. The
    // first two blank the texts, so nothing of the previous file stays in the fields or labels.
    if (!read.hasrecords) {
        console("Apparently no track metadata");
        showemptytexts(loaded, "Track number: ", "Year : \n\n");
        leafcheck(read, "b'leaf' found 15", "no b'leaf' found, trying to process anyway");
        return;
    }
    // Stored before the error check, so the records that arrived ahead of an error stay in
    // metalist; it can then hold fewer than metaitems.
    loaded.metalist = read.header.tags;
    if (!read.recorderror.empty()) {
        console("something went wrong read0");
        console(read.recorderror);
        showemptytexts(loaded, "Track number: \n\n", "Year : ");
        leafcheck(read, "b'leaf' found 15", "no b'leaf' found, trying to process anyway");
        return;
    }
    // A later record replaces an earlier one with the same id: "trck" records "A" and then "B"
    // give "B". Looking up an absent id below yields an empty string, which also clears the
    // previous file's text.
    std::map<std::string, std::string> known;
    for (const VornTag& tag : loaded.metalist)
        if (isknownid(tag.id)) known[tag.id] = tag.text;
    loaded.trackname = known["trck"];
    loaded.artistname = known["arti"];
    loaded.albumname = known["albm"];
    loaded.yearnum = known["year"];
    loaded.tracknum = known["tnum"];
    ui().settitle(windowtitle(loaded.trackname, loaded.artistname));
    ui().setlabel(Label::labelaudio9, "Track name: " + loaded.trackname);
    ui().setlabel(Label::labelaudio10, "Artist name: " + loaded.artistname);
    ui().setlabel(Label::labelaudio11, "Album name : " + loaded.albumname);
    ui().setlabel(Label::labelaudio12, "Track number: " + loaded.tracknum);
    ui().setlabel(Label::labelaudio13, "Year : " + loaded.yearnum + "\n");
    leafcheck(read, "b'leaf' found 12", "No b'leaf' found, trying to process anyway");
}

// Decodes the header of filename and shows it, in reading order.
bool readheader(const std::string& filename)
{
    const DecodedHeader read = decodeheader(filename);
    LoadedFile& loaded = loadedfile();
    // Comes before the check for failure so that a broken header still shows the fields that were
    // read, followed by the error.
    showfixed(filename, read, loaded);
    if (!read.ok()) {
        console("Something went wrong read1");
        console(read.error);
        // The records are the previous file's: the metadata viewer must not
        // show them under this file's name.
        loaded.metaitems = 0;
        loaded.metalist.clear();
        return false;
    }
    showrecords(read, loaded);
    // openvorn has already set this name; for a direct getvorninfo call it changes only here,
    // after a successful read.
    loaded.filename0 = filename;
    return true;
}

}  // namespace

bool getvorninfo(const std::string& filename, Doer doer)
{
    // Playing returns true whatever playvorn does, and the check for an empty name below covers
    // only the header read.
    if (doer == Doer::play) {
        playvorn(filename);
        return true;
    }
    if (filename.empty()) {
        console("Please open a .vorn file first.");
        return false;
    }
    return readheader(filename);
}

}  // namespace tovrin
