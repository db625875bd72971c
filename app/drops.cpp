/*
 * Decides what a drop does from its paths, the tab showing and the filled slots, and returns the
 * decision without opening or probing a file. The checks go from general to particular: local
 * files, then .vorn files and folders, then sound files, tab and number; the first that fails ends
 * in refuse. No state is kept between calls, but folders are looked up on disk, so planning the
 * same drop again can give another answer.
 */
#include "app/drops.h"

#include <algorithm>
#include <filesystem>

#include "creator/wavprobe.h"
#include "playback/queue.h"

namespace tovrin {
namespace {

// The result keeps its dot: "a/Song.VORN" gives ".vorn", and a name without an extension gives "".
std::string extensionof(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    // ASCII letters only, whatever the locale: std::tolower leaves 'I' as it is
    // in a Turkish one (its lowercase is the dotless i), and ".AIFF" would miss.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ext;
}

DropPlan refuse(std::string why)
{
    DropPlan plan;
    plan.refusal = "Drop not taken: " + std::move(why);
    return plan;
}

}  // namespace

DropPlan plandrop(const std::vector<std::string>& paths, bool oncreator, std::array<bool, 3> filled)
{
    const auto isfile = [](const std::string& path) { return !path.empty(); };
    if (paths.empty() || !std::all_of(paths.begin(), paths.end(), isfile))
        return refuse("only files on this computer can be opened");

    const auto isvorn = [](const std::string& path) { return extensionof(path) == ".vorn"; };
    // The files a slot's chooser offers as sound files: WAV, FLAC, AIFF, ...
    const auto isstem = [](const std::string& path) {
        const std::vector<std::string>& stems = stemextensions();
        return std::find(stems.begin(), stems.end(), extensionof(path)) != stems.end();
    };
    const auto isfolder = [](const std::string& path) {
        // With an error_code a path that cannot be examined yields false instead of an exception,
        // and so counts as no folder.
        std::error_code error;
        return std::filesystem::is_directory(path, error);
    };
    if (std::all_of(paths.begin(), paths.end(), [&](const std::string& p) { return isvorn(p) || isfolder(p); })) {
        DropPlan plan;
        plan.kind = DropPlan::Kind::openvorn;
        for (const std::string& path : paths) {
            // Asks for a folder, not for the extension, so that a folder named "x.vorn" is
            // expanded too instead of being queued as a file.
            if (!isfolder(path)) {
                plan.vornfiles.push_back(path);
                continue;
            }
            const std::vector<std::string> inside = vornfilesin(path);
            plan.vornfiles.insert(plan.vornfiles.end(), inside.begin(), inside.end());
        }
        if (plan.vornfiles.empty()) return refuse("the folder holds no .vorn file");
        return plan;
    }
    if (!std::all_of(paths.begin(), paths.end(), isstem))
        return refuse(
            "drop .vorn files or a folder of them, or one to three .wav (or FLAC, AIFF) files on the Creator tab");
    if (!oncreator) return refuse(".wav and other sound files go on the Creator tab");
    if (paths.size() > 3) return refuse("at most three sound files at once");

    std::vector<int> slots;
    for (int slot = 1; slot <= 3; ++slot)
        if (!filled[static_cast<std::size_t>(slot - 1)]) slots.push_back(slot);
    // With slot 1 filled, two files go to slots 2 and 3. With slots 1 and 2 filled only slot 3 is
    // free, so two files go to 1 and 2 and slot 3 is left alone. The limit of three above keeps
    // slots[i] in range below.
    if (slots.size() < paths.size()) slots = {1, 2, 3};

    DropPlan plan;
    plan.kind = DropPlan::Kind::wavinputs;
    for (std::size_t i = 0; i < paths.size(); ++i) plan.inputs.emplace_back(slots[i], paths[i]);
    return plan;
}

}  // namespace tovrin
