// vorn info [--json] FILE: the header read of the Player tab, on the console,
// or everything it finds as one JSON object.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <filesystem>
#include "cli/commands.h"
#include "cli/consoleui.h"
#include "cli/options.h"
#include "core/terminal.h"

#include "core/files.h"
#include "format/header.h"
#include "format/text.h"
#include "playback/loadedfile.h"

namespace tovrin::cli {
namespace {

const Command command{"info", "usage: vorn info [-q] [--json] FILE...\n",
                      "\n"
                      "Reads the header of each .vorn file and prints what tovrin shows of it, or\n"
                      "with --json everything the read finds as one JSON object (an array of them\n"
                      "for more than one file). A FILE of - is standard input. The exit status is 1\n"
                      "when a header could not be read, or a file does not start with \"vorn\".\n"};

// Why a file is not a .vorn file at all, named before any of its sizes is
// read: it does not start with "vorn"; or why its first bytes could not be
// read. nullopt when it starts with "vorn", or cannot be opened (the header
// read says why).
std::optional<std::string> notvorn(const std::string& path)
{
    std::string reason;
    const InFile file(fopenregular(path, reason));
    if (!file) return std::nullopt;
    char magic[4] = {};
    const std::size_t got = readall(file.get(), magic, sizeof magic);
    if (got == sizeof magic && std::string_view(magic, 4) == "vorn") return std::nullopt;
    if (got < sizeof magic && std::ferror(file.get())) return "could not read " + path + ": " + std::strerror(errno);
    return path + " is not a .vorn file: it does not start with \"vorn\"";
}

// A JSON string of UTF-8 text; with bytewise (record ids, which may hold any
// four bytes), or when the text is not UTF-8, every byte is the code point of
// the same value, U+0000 to U+00FF.
std::string jsonstring(std::string_view text, bool bytewise = false)
{
    const bool utf8 = !bytewise && validutf8(text);
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        char escape[8];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// A JSON object written member by member.
class Object {
public:
    template <typename T>
    void add(const char* name, const std::optional<T>& value)
    {
        if (value)
            add(name, *value);
        else
            raw(name, "null");
    }
    void add(const char* name, bool value) { raw(name, value ? "true" : "false"); }
    void add(const char* name, std::uint64_t value) { raw(name, std::to_string(value)); }
    void add(const char* name, std::uint32_t value) { raw(name, std::to_string(value)); }
    void add(const char* name, int value) { raw(name, std::to_string(value)); }
    void add(const char* name, double value)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        raw(name, text);
    }
    void add(const char* name, const std::string& value) { raw(name, jsonstring(value)); }
    void bytes(const char* name, const std::string& value) { raw(name, jsonstring(value, true)); }
    void raw(const char* name, const std::string& json)
    {
        text_ += (text_.empty() ? "{" : ", ") + jsonstring(name) + ": " + json;
    }
    std::string text() const { return text_.empty() ? "{}" : text_ + "}"; }

private:
    std::string text_;
};

std::string json(const std::string& name, const std::string& path, const DecodedHeader& read)
{
    const VornHeader& header = read.header;
    const auto at = [&](HeaderStep step) { return read.reached >= step; };
    const auto field = [&](HeaderStep step, std::uint64_t value) {
        return at(step) ? std::optional<std::uint64_t>(value) : std::nullopt;
    };
    const auto flag = [&](HeaderStep step, bool value) { return at(step) ? std::optional<bool>(value) : std::nullopt; };
    std::error_code code;
    const std::uint64_t filesize = std::filesystem::file_size(path, code);
    Object out;
    out.add("file", name);
    out.add("read", read.ok());
    out.raw("error", read.error.empty() ? "null" : jsonstring(read.error));
    out.add("file_size", at(HeaderStep::opened) && !code ? std::optional<std::uint64_t>(filesize) : std::nullopt);
    out.add("magic_ok", flag(HeaderStep::magic, read.magic));
    out.add("coding_marker_ok", flag(HeaderStep::headerlength, read.coding));
    out.add("header_length", field(HeaderStep::headerlength, header.headerlength));
    out.add("channels", field(HeaderStep::channels, header.channels));
    out.add("bit_depth", field(HeaderStep::bitdepth, header.bitdepth));
    out.add("sample_rate", field(HeaderStep::samplerate, header.samplerate));
    out.add("data_size", field(HeaderStep::datasize, header.datasize));
    if (at(HeaderStep::checked)) {
        const std::uint64_t framebytes = static_cast<std::uint64_t>(bytespersample(header.bitdepth)) * header.channels;
        const auto [minutes, seconds] =
            tracklength(header.datasize, header.bitdepth, header.channels, header.samplerate);
        out.add("length_frames", header.datasize / framebytes);
        out.add("length_seconds", static_cast<double>(header.datasize) / static_cast<double>(framebytes) /
                                      static_cast<double>(header.samplerate));
        out.add("length_shown", std::to_string(minutes) + "m " + std::to_string(seconds) + "s");
    } else {
        out.raw("length_frames", "null");
        out.raw("length_seconds", "null");
        out.raw("length_shown", "null");
    }
    out.add("tags_marker_ok", flag(HeaderStep::recordcount, read.tagsmarker));
    out.add("record_count", at(HeaderStep::recordcount) ? std::optional<int>(read.recordcount) : std::nullopt);
    std::string records = "[";
    for (const VornTag& tag : header.tags) {
        Object record;
        record.bytes("id", tag.id);
        record.add("text", tag.text);
        records += (records.size() > 1 ? ", " : "") + record.text();
    }
    out.raw("records", records + "]");
    out.raw("records_error", read.recorderror.empty() ? "null" : jsonstring(read.recorderror));
    out.add("leaf_ok", read.ok() ? std::optional<bool>(read.leaf) : std::nullopt);
    Object texts;
    texts.add("track", tracktext(read, "trck"));
    texts.add("artist", tracktext(read, "arti"));
    texts.add("album", tracktext(read, "albm"));
    texts.add("year", tracktext(read, "year"));
    texts.add("number", tracktext(read, "tnum"));
    out.raw("track_info", texts.text());
    return out.text();
}

}  // namespace

namespace {

// One file as JSON; false when it is not a .vorn file or its header could not be read.
bool infojson(const std::string& name, const std::string& file, std::string& out)
{
    if (file.empty()) {
        failure(command.name, "no file given");
        out += "null";
        return false;
    }
    const DecodedHeader read = decodeheader(file);
    out += json(name, file, read);
    if (const auto reason = notvorn(file)) return failure(command.name, *reason), false;
    if (!read.ok()) return failure(command.name, read.error), false;
    return true;
}

// One file as the Player tab's header read shows it on the console.
bool infolines(const std::string& file)
{
    if (file.empty()) return failure(command.name, "no file given"), false;
    if (const auto reason = notvorn(file)) return failure(command.name, *reason), false;
    ConsoleUi sink;
    if (!getvorninfo(file, Doer::header)) return failure(command.name, sink.last()), false;
    // The texts as they are, but with their control characters spelled out on a terminal.
    // Written whole: a text may hold a NUL byte, where a C string would end.
    for (const auto& tag : loadedfile().metalist) {
        const std::string line = idrepr(tag.id) + "\t" + forstream(stdout, tag.text) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return true;
}

}  // namespace

int info(const Args& args)
{
    bool asjson = false;
    const Parsed parsed = parseoptions(command, args, {{"json", 0, false, [&](const std::string&) {
                                                            asjson = true;
                                                            return std::optional<std::string>();
                                                        }}});
    if (parsed.exit) return *parsed.exit;
    if (parsed.operands.empty()) return usageerror(command, "");
    // The header read's lines are this command's data: they go to standard output.
    setconsolestream(stdout, false);
    std::vector<std::string> files;
    for (const std::string& file : parsed.operands) files.push_back(file == "-" ? standardinput() : file);
    bool ok = true;
    if (asjson) {
        const bool several = files.size() > 1;
        std::string out = several ? "[" : "";
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i) out += ", ";
            ok = infojson(parsed.operands[i], files[i], out) && ok;
        }
        std::printf("%s%s\n", out.c_str(), several ? "]" : "");
        return ok ? 0 : 1;
    }
    for (const std::string& file : files) ok = infolines(file) && ok;
    return ok ? 0 : 1;
}

}  // namespace tovrin::cli
