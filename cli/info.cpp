// vorn info [--json] FILE: the header read of the Player tab, on the console,
// or everything it finds as one JSON object.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/consoleui.h"
#include "format/header.h"
#include "format/inspect.h"
#include "format/text.h"

namespace tovrin::cli {
namespace {

const char* infousage =
    "usage: vorn info [--json] FILE\n"
    "\n"
    "Reads the header of a .vorn file and prints what tovrin shows of it, or with\n"
    "--json everything the read finds as one JSON object. The exit status is 1\n"
    "when the header could not be read.\n";

// A JSON string of UTF-8 text; with bytewise (record ids, which may hold any
// four bytes), or when the text is not UTF-8, every byte is the code point of
// the same value, U+0000 to U+00FF.
std::string quoted(std::string_view text, bool bytewise = false)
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
    void add(const char* name, const std::string& value) { raw(name, quoted(value)); }
    void bytes(const char* name, const std::string& value) { raw(name, quoted(value, true)); }
    void raw(const char* name, const std::string& json)
    {
        text_ += (text_.empty() ? "{" : ", ") + quoted(name) + ": " + json;
    }
    std::string text() const { return text_.empty() ? "{}" : text_ + "}"; }

private:
    std::string text_;
};

std::string json(const VornInspection& seen)
{
    Object out;
    out.add("file", seen.path);
    out.add("read", seen.complete());
    out.raw("error", seen.error.empty() ? "null" : quoted(seen.error));
    out.add("file_size", seen.opened ? std::optional<std::uint64_t>(seen.filesize) : std::nullopt);
    out.add("magic_ok", seen.magicok);
    out.add("coding_marker_ok", seen.codingok);
    out.add("header_length", seen.headerlength);
    out.add("channels", seen.channels);
    out.add("bit_depth", seen.bitdepth);
    out.add("sample_rate", seen.samplerate);
    out.add("data_size", seen.datasize);
    if (seen.complete()) {
        const std::uint64_t framebytes =
            static_cast<std::uint64_t>(bytespersample(static_cast<int>(*seen.bitdepth))) * *seen.channels;
        const auto [minutes, seconds] =
            tracklength(*seen.datasize, static_cast<int>(*seen.bitdepth), *seen.channels, *seen.samplerate);
        out.add("length_frames", *seen.datasize / framebytes);
        out.add("length_seconds", static_cast<double>(*seen.datasize) / static_cast<double>(framebytes) /
                                      static_cast<double>(*seen.samplerate));
        out.add("length_shown", std::to_string(minutes) + "m " + std::to_string(seconds) + "s");
    } else {
        out.raw("length_frames", "null");
        out.raw("length_seconds", "null");
        out.raw("length_shown", "null");
    }
    out.add("tags_marker_ok", seen.tagsok);
    out.add("record_count", seen.recordcount);
    std::string records = "[";
    for (const VornTag& tag : seen.records) {
        Object record;
        record.bytes("id", tag.id);
        record.add("text", tag.text);
        records += (records.size() > 1 ? ", " : "") + record.text();
    }
    out.raw("records", records + "]");
    out.raw("records_error", seen.recordserror.empty() ? "null" : quoted(seen.recordserror));
    out.add("leaf_ok", seen.leafok);
    Object texts;
    texts.add("track", seen.track);
    texts.add("artist", seen.artist);
    texts.add("album", seen.album);
    texts.add("year", seen.year);
    texts.add("number", seen.number);
    out.raw("track_info", texts.text());
    return out.text();
}

}  // namespace

int info(const Args& args)
{
    bool asjson = false;
    Args files;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(infousage, stdout);
            return 0;
        }
        if (arg == "--json")
            asjson = true;
        else
            files.push_back(arg);
    }
    if (files.size() != 1) {
        std::fputs("usage: vorn info [--json] FILE\n", stderr);
        return 2;
    }
    const std::string& file = files[0];
    if (asjson) {
        if (file.empty()) {
            std::fputs("vorn info: no file given\n", stderr);
            return 1;
        }
        const VornInspection seen = inspectvorn(file);
        std::printf("%s\n", json(seen).c_str());
        if (!seen.complete()) {
            std::fprintf(stderr, "vorn info: %s\n", seen.error.c_str());
            return 1;
        }
        return 0;
    }
    ConsoleUi sink;
    if (file.empty() || !getvorninfo(file, 0)) {
        std::fprintf(stderr, "vorn info: %s\n", file.empty() ? "no file given" : sink.last().c_str());
        return 1;
    }
    for (const auto& tag : loadedfile().metalist)
        std::printf("%s\t%s\n", idrepr(tag.id).c_str(), tag.text.c_str());
    return 0;
}

}  // namespace tovrin::cli
