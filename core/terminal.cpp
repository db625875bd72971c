/*
 * Spells out control characters and malformed UTF-8 in text bound for a terminal. forstream asks
 * isterminal, then copies the text or passes it through visiblecontrols, which steps over ASCII by
 * byte and over the rest by the length utf8character measures.
 */
#include "core/terminal.h"

#include <cstdint>

#include "core/platform.h"

namespace tovrin {
namespace {

// The length of the well-formed UTF-8 character at the start of text, or 0.
std::size_t utf8character(std::string_view text)
{
    // Unsigned, as a plain char may be negative and would fail the range tests. text must not be
    // empty.
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = at(0);
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The size test comes first, so a character cut off at the end is never read past.
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((at(i) & 0xC0) != 0x80) return 0;
    return length;
}

void appendescape(std::string& out, const char* form, unsigned value)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, form, value);
    out += escape;
}

}  // namespace

std::string visiblecontrols(std::string_view text, bool keepnewlines)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\t' && !(keepnewlines && byte == '\n')) || byte == 0x7F)
                appendescape(out, "\\x%02x", byte);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        const std::size_t length = utf8character(text.substr(i));
        if (length == 0) {
            // Only one byte is consumed, so a valid character right after it survives: E2 82 41
            // gives \xe2\x82A.
            appendescape(out, "\\x%02x", byte);
            ++i;
        } else if (length == 2 && byte == 0xC2 && static_cast<std::uint8_t>(text[i + 1]) <= 0x9F) {
            appendescape(out, "\\u%04x", static_cast<std::uint8_t>(text[i + 1]));  // U+0080 to U+009F
            i += 2;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool isterminal(std::FILE* stream)
{
    // Answered at the first call and kept; other streams are asked about each time.
    static const bool out = platform::isterminal(stdout), err = platform::isterminal(stderr);
    return stream == stdout ? out : stream == stderr ? err : platform::isterminal(stream);
}

std::string forstream(std::FILE* stream, std::string_view text, bool keepnewlines)
{
    return isterminal(stream) ? visiblecontrols(text, keepnewlines) : std::string(text);
}

void keepstandardstreams() { platform::keepstandardstreams(); }

}  // namespace tovrin
