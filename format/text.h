// Small text helpers for bytes that come from files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrin {

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool validutf8(std::string_view bytes);

// Characters in a UTF-8 string (bytes that do not start a character are not counted).
std::size_t utf8length(std::string_view text);

// A record id as shown to the user: b'trck', with unprintable bytes as \xNN.
std::string idrepr(std::string_view id);

}  // namespace tovrin
