#include "format/header.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "app/ui.h"
#include "format/regularfile.h"
#include "format/text.h"
#include "playback/control.h"

namespace tovrin {
namespace {

// A read that ends early or runs into a bad field.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class HeaderFile {
public:
    explicit HeaderFile(const std::string& path)
    {
        std::string reason;
        file_ = fopenregular(path, reason);
        if (!file_) {
            if (reason == "not a regular file")
                throw ReadError("not a regular file: '" + path + "'");
            std::error_code error;
            if (!std::filesystem::exists(path, error))
                throw ReadError("No such file or directory: '" + path + "'");
            throw ReadError("cannot open '" + path + "' for reading");
        }
    }
    ~HeaderFile() { std::fclose(file_); }
    HeaderFile(const HeaderFile&) = delete;
    HeaderFile& operator=(const HeaderFile&) = delete;

    // Up to count bytes; fewer at the end of the file.
    std::string read(std::size_t count)
    {
        std::string bytes(count, '\0');
        bytes.resize(std::fread(bytes.data(), 1, count, file_));
        return bytes;
    }

    // Exactly count bytes, or a ReadError naming what was being read.
    std::string need(std::size_t count, const char* what)
    {
        std::string bytes = read(count);
        if (bytes.size() != count)
            throw ReadError(std::string("file ends inside the ") + what);
        return bytes;
    }

    std::uint64_t number(int width, const char* what)
    {
        const std::string bytes = need(static_cast<std::size_t>(width), what);
        return getbe(reinterpret_cast<const std::uint8_t*>(bytes.data()), width);
    }

private:
    std::FILE* file_ = nullptr;
};

void cleartexts(LoadedFile& loaded)
{
    loaded.trackname.clear();
    loaded.artistname.clear();
    loaded.albumname.clear();
    loaded.yearnum.clear();
    loaded.tracknum.clear();
}

void leafcheck(HeaderFile& file, const char* found, const char* missing)
{
    console(file.read(4) == vornleaf ? found : missing);
}

}  // namespace

LoadedFile& loadedfile()
{
    static LoadedFile file;
    return file;
}

std::pair<std::uint64_t, std::uint64_t> tracklength(std::uint64_t datasize, int bitdepth, std::uint64_t channels,
                                                    std::uint64_t samplerate)
{
    const std::uint64_t persecond = static_cast<std::uint64_t>(bytespersample(bitdepth)) * channels * samplerate;
    if (persecond == 0)
        return {0, 0};
    std::uint64_t seconds = datasize / persecond;
    const std::uint64_t rest = datasize % persecond;
    // Nearest second, an exact half to the even neighbour.
    if (rest * 2 > persecond || (rest * 2 == persecond && seconds % 2 == 1))
        ++seconds;
    return {seconds / 60, seconds % 60};
}

std::string windowtitle(const std::string& track, const std::string& artist)
{
    if (track.empty() && artist.empty())
        return "tovrin";
    if (track.empty())
        return "tovrin - [no title] by " + artist;
    if (artist.empty())
        return "tovrin - " + track;
    return "tovrin - " + track + " by " + artist;
}

void openvorn(const std::string& prefile, const std::string& chosen)
{
    LoadedFile& loaded = loadedfile();
    if (prefile.empty()) {
        loaded.filename0 = chosen;
        if (chosen.empty()) {
            console("No file selected");
            return;
        }
        const std::filesystem::path path(chosen);
        loaded.maindir = path.parent_path().string();
        if (loaded.maindir.empty())
            loaded.maindir = ".";
        const std::string base = path.filename().string();
        ui().setlabel(Label::labelopen1, "Selected file:\n" + base);
        ui().setlabel(Label::labelaudio2, utf8length(base) > 35 ? "" : "\n");
    } else {
        console("PRE FILE");
        loaded.filename0 = prefile;
        ui().setlabel(Label::labelopen1, "Selected file:\n" + prefile);
        ui().setlabel(Label::labelaudio2, utf8length(prefile) > 31 ? "" : "\n");
    }
    getvorninfo(loaded.filename0, 0);
}

static bool readheader(const std::string& filename)
{
    LoadedFile& loaded = loadedfile();
    try {
        HeaderFile file(filename);
        console("Opening " + filename);

        if (file.read(4) != vornmagic) {
            console("Error. No b'vorn'. Possibly wrong file type.");
            console("Attempting anyway.");
        }
        file.need(4, "coding marker");

        loaded.headsize00 = static_cast<std::uint32_t>(file.number(4, "header length"));
        console("Headersize is: " + std::to_string(loaded.headsize00));
        loaded.numchan00 = static_cast<std::uint32_t>(file.number(3, "channel count"));
        console("Number of channels: " + std::to_string(loaded.numchan00));
        loaded.bitdepth00 = static_cast<std::uint32_t>(file.number(2, "bit depth"));
        console("Bitdepth is " + std::to_string(loaded.bitdepth00));
        loaded.samplerate00 = static_cast<std::uint32_t>(file.number(4, "sample rate"));
        console("Samplerate is " + std::to_string(loaded.samplerate00));

        ui().setlabel(Label::labelaudio6, "Sample rate: " + std::to_string(loaded.samplerate00));
        ui().setlabel(Label::labelaudio7, "Bit depth: " + std::to_string(loaded.bitdepth00));
        ui().setlabel(Label::labelaudio8, "Number of channels: " + std::to_string(loaded.numchan00) + ".0");
        ui().setlabel(Label::labelaudio82, "Header size: " + std::to_string(loaded.headsize00) + " bytes");

        const std::string sizefield = file.need(10, "data size");
        const auto datasize = getbe10(reinterpret_cast<const std::uint8_t*>(sizefield.data()));
        if (!datasize)
            throw ReadError("data size does not fit in 64 bits");
        loaded.datasize = *datasize;
        if (bytespersample(static_cast<int>(loaded.bitdepth00)) == 0)
            throw ReadError("unsupported bit depth " + std::to_string(loaded.bitdepth00));
        if (loaded.numchan00 == 0)
            throw ReadError("the channel count is 0");
        if (loaded.samplerate00 == 0)
            throw ReadError("the sample rate is 0");
        const auto [minutes, seconds] = tracklength(loaded.datasize, static_cast<int>(loaded.bitdepth00),
                                                    loaded.numchan00, loaded.samplerate00);
        console("Track length: " + std::to_string(minutes) + " m " + std::to_string(seconds) + "s");
        ui().setlabel(Label::labelaudiolength, "Length: " + std::to_string(minutes) + "m " + std::to_string(seconds) + "s");

        file.need(10, "reserved bytes");
        file.need(4, "tags marker");
        loaded.metaitems = static_cast<int>(file.number(1, "record count"));
        loaded.metalist.clear();
        ui().setlabel(Label::labelmetaitems, "Metadata items: " + std::to_string(loaded.metaitems) + "\n");
        console(std::to_string(loaded.metaitems) + " metadata items detected");
        ui().settitle("tovrin");

        if (loaded.headsize00 > vornfixedheader && loaded.metaitems > 0) {
            try {
                std::map<std::string, std::string> known;
                for (int i = 0; i < loaded.metaitems; ++i) {
                    std::string id = file.need(4, "metadata records");
                    const auto length = static_cast<std::size_t>(file.number(1, "metadata records"));
                    std::string text = file.need(length, "metadata records");
                    if (!validutf8(text))
                        throw ReadError("invalid UTF-8 in record " + idrepr(id));
                    if (isknownid(id))
                        known[id] = text;
                    loaded.metalist.push_back({std::move(id), std::move(text)});
                }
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
                leafcheck(file, "b'leaf' found 12", "No b'leaf' found, trying to process anyway");
            } catch (const std::exception& error) {
                console("something went wrong read0");
                console(error.what());
                cleartexts(loaded);
                ui().setlabel(Label::labelaudio9, "Track name: ");
                ui().setlabel(Label::labelaudio10, "Artist name: ");
                ui().setlabel(Label::labelaudio11, "Album name : ");
                ui().setlabel(Label::labelaudio13, "Year : ");
                ui().setlabel(Label::labelaudio12, "Track number: \n\n");
                leafcheck(file, "b'leaf' found 15", "no b'leaf' found, trying to process anyway");
            }
        } else {
            cleartexts(loaded);
            console("Apparently no track metadata");
            ui().setlabel(Label::labelaudio9, "Track name: ");
            ui().setlabel(Label::labelaudio10, "Artist name: ");
            ui().setlabel(Label::labelaudio11, "Album name : ");
            ui().setlabel(Label::labelaudio12, "Track number: ");
            ui().setlabel(Label::labelaudio13, "Year : \n\n");
            leafcheck(file, "b'leaf' found 15", "no b'leaf' found, trying to process anyway");
        }
        loaded.filename0 = filename;
        return true;
    } catch (const std::exception& error) {
        console("Something went wrong read1");
        console(error.what());
        return false;
    }
}

bool getvorninfo(const std::string& filename, int doer)
{
    if (doer == 1) {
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
