/*
 * Formats numbers as short console text.
 */
#include "playback/consoletext.h"

#include <cstdio>

namespace tovrin {

std::string divisortext(double divisor)
{
    char text[32];
    // Ten digits keep 8388608 whole; the default six would print 8.38861e+06.
    std::snprintf(text, sizeof text, "%.10g", divisor);
    return text;
}

std::string listtext(const std::vector<int>& list)
{
    std::string text = "[";
    for (std::size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + std::to_string(list[i]);
    return text + "]";
}

}  // namespace tovrin
