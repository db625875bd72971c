/*
 * Accepts a text when every byte of it is in a fixed ASCII set; the public filters differ only in
 * the set they pass to one shared search.
 */
#include "creator/filters.h"

namespace tovrin {
namespace {

constexpr std::string_view entrychars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-'()$#!?,@&=%^_ ";
constexpr std::string_view digitchars = "0123456789";
constexpr std::string_view tracknumberchars =
    "0123456789 abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()-=_+/,.;:";

bool onlyfrom(std::string_view text, std::string_view allowed)
{
    // No byte outside the set means npos, as for an empty text; "12a" against the digits gives 2
    // and is refused.
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace

bool limitentry(std::string_view inputtext) { return onlyfrom(inputtext, entrychars); }
bool limitoverride(std::string_view inputtext2) { return onlyfrom(inputtext2, digitchars); }
bool limitoverride2(std::string_view inputtext3) { return onlyfrom(inputtext3, tracknumberchars); }

}  // namespace tovrin
