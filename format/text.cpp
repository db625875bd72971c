/*
 * Checks and prepares text taken from raw bytes: one function tests whether bytes are UTF-8, one
 * counts characters in text, one makes an id printable. They share no state.
 */
#include "format/text.h"

#include <cstdint>
#include <cstdio>

namespace tovrin {

bool validutf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        std::size_t extra = 0;
        std::uint32_t value = 0;
        // Smallest value that needs this sequence length; a smaller one is overlong, such as C0
        // 80, which decodes to 0.
        std::uint32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, value = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, value = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, value = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end fails
        // here before the loop reads past it.
        if (i + extra >= bytes.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::size_t utf8length(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string idrepr(std::string_view id)
{
    std::string out = "b'";
    for (char c : id) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            // Four characters, such as \x0a, and the terminating null.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    out += '\'';
    return out;
}

}  // namespace tovrin
