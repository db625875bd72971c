#include "audio/streamtags.h"

#include <cstdlib>
#include <mutex>

namespace tovrin {
namespace {

std::mutex namelock;
std::string name;  // guarded by namelock

}  // namespace

void setsongname(std::string text)
{
    const std::scoped_lock hold(namelock);
    name = std::move(text);
}

std::string songname()
{
    const std::scoped_lock hold(namelock);
    return name;
}

void tagpluginstreams()
{
#if !defined(_WIN32)
    // The client library reads both as "key='value' ...": PULSE_PROP adds to
    // what the plugin sets, PULSE_PROP_OVERRIDE replaces it (the plugin names
    // its client "ALSA plug-in [program]").
    const std::string name =
        std::string("application.name='") + applicationname + "' application.icon_name='" + applicationicon + "'";
    ::setenv("PULSE_PROP_OVERRIDE", name.c_str(), 0);
    ::setenv("PULSE_PROP", "media.role='music'", 0);
#endif
}

}  // namespace tovrin
