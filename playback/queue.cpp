/*
 * Holds the files to play in order, the index of the current one, and a version that rises with
 * each change. select, next and previous go through moveto, which changes the state under the lock
 * and runs the callback once it is released. playnext steps forward with next until a header
 * decodes. Headers are decoded outside the lock, so slow file reads do not hold up other threads.
 */
#include "playback/queue.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/ui.h"

namespace tovrin {

std::string queuename(const std::string& filename, const DecodedHeader& read)
{
    std::string track = read.ok() ? tracktext(read, "trck") : std::string();
    if (!track.empty()) return track;
    return std::filesystem::path(filename).filename().string();
}

std::vector<std::string> vornfilesin(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    // An error ends the listing and keeps what was found so far; a folder that cannot be opened
    // gives an empty list.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path& path = it->path();
        // Kept apart from error, so that one entry whose type cannot be read is skipped without
        // ending the loop.
        std::error_code typeerror;
        if (path.extension() == ".vorn" && it->is_regular_file(typeerror)) files.push_back(path.string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

PlayFile playfilefor(const std::string& filename, const DecodedHeader& read)
{
    const VornHeader& h = read.header;
    return PlayFile{filename, h.samplerate, h.bitdepth, h.channels, h.headerlength, {}, tracktext(read, "trck")};
}

void PlayQueue::replace(const std::vector<std::string>& files)
{
    std::vector<QueueEntry> entries;
    entries.reserve(files.size());
    for (const std::string& file : files) entries.push_back({file, queuename(file, decodeheader(file))});
    {
        const std::scoped_lock hold(lock_);
        entries_ = std::move(entries);
        current_ = entries_.empty() ? -1 : 0;
        ++version_;
    }
    // Called after the lock is released: the callback may call entries() or current(), which take
    // the same non-recursive mutex.
    changed();
}

std::vector<QueueEntry> PlayQueue::entries() const
{
    const std::scoped_lock hold(lock_);
    return entries_;
}

int PlayQueue::current() const
{
    const std::scoped_lock hold(lock_);
    return current_;
}

std::uint64_t PlayQueue::version() const
{
    const std::scoped_lock hold(lock_);
    return version_;
}

std::optional<std::string> PlayQueue::moveto(int index)
{
    std::string file;
    {
        const std::scoped_lock hold(lock_);
        if (index < 0 || index >= static_cast<int>(entries_.size())) return std::nullopt;
        current_ = index;
        ++version_;
        // Copied while the lock is held, since another thread may replace the entries as soon as
        // it is released.
        file = entries_[static_cast<std::size_t>(index)].filename;
    }
    changed();
    return file;
}

std::optional<std::string> PlayQueue::select(int index) { return moveto(index); }

// On the last entry the index equals the size and moveto refuses it, so the current entry stays.
// An empty queue has -1, asks for 0 and is refused too.
std::optional<std::string> PlayQueue::next() { return moveto(current() + 1); }

std::optional<std::string> PlayQueue::previous()
{
    const int at = current();
    return at > 0 ? moveto(at - 1) : std::nullopt;
}

bool PlayQueue::hasnext() const
{
    const std::scoped_lock hold(lock_);
    return current_ >= 0 && current_ + 1 < static_cast<int>(entries_.size());
}

bool PlayQueue::hasprevious() const
{
    const std::scoped_lock hold(lock_);
    return current_ > 0;
}

std::optional<PlayFile> PlayQueue::playnext()
{
    // Each step really moves the current entry, with its version bump and callback. With entry 0
    // current and entry 1 unreadable, entry 2 is returned; if none can be read, the last entry is
    // left current.
    while (const std::optional<std::string> file = next()) {
        const DecodedHeader read = decodeheader(*file);
        if (read.ok()) {
            console("Next in the queue: " + *file);
            return playfilefor(*file, read);
        }
        console("Passing over " + *file + ": " + read.error);
    }
    return std::nullopt;
}

void PlayQueue::onchanged(std::function<void()> callback)
{
    const std::scoped_lock hold(lock_);
    changed_ = std::move(callback);
}

void PlayQueue::changed()
{
    std::function<void()> callback;
    {
        const std::scoped_lock hold(lock_);
        // A copy, so that the callback runs without the lock and may itself call onchanged.
        callback = changed_;
    }
    if (callback) callback();
}

PlayQueue& playqueue()
{
    static PlayQueue queue;
    return queue;
}

}  // namespace tovrin
