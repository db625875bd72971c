// The queue of files the Player tab plays one after another: what "Open .vorn
// file", a drop, the command line and `vorn play` fill, and where the players
// ask for the file after the one that has played to its end.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "format/header.h"
#include "playback/players.h"

namespace tovrin {

struct QueueEntry {
    std::string filename;  // as opened
    std::string name;      // the track name, or the file's name when it has none
};

// The name a queue shows for a file whose header read gave read: its track
// name, else the last part of its path.
std::string queuename(const std::string& filename, const DecodedHeader& read);

// The .vorn files directly inside a folder, by name (byte order), as paths
// under it; empty when it cannot be listed.
std::vector<std::string> vornfilesin(const std::string& folder);

// A PlayFile for a header read to its end (read.ok()).
PlayFile playfilefor(const std::string& filename, const DecodedHeader& read);

// The entries and which of them is current. Any thread: one lock guards it,
// and the players' worker asks it for the next file while the window moves
// through it. The changed callback runs after every move of the current entry
// and every replacement, outside the lock, on the thread that made it.
class PlayQueue {
public:
    // Replaces the entries with these files (their headers are read for their
    // names); the first becomes current (none when files is empty).
    void replace(const std::vector<std::string>& files);

    std::vector<QueueEntry> entries() const;
    // The current entry's index; -1 when the queue is empty.
    int current() const;
    // Bumped by every change, so that a view can tell it must redraw.
    std::uint64_t version() const;

    // Makes an entry current and gives its file; nullopt (and no change) for
    // an index outside the queue.
    std::optional<std::string> select(int index);
    // The entries after and before the current one, made current.
    std::optional<std::string> next();
    std::optional<std::string> previous();
    bool hasnext() const;
    bool hasprevious() const;

    // The players' source of the file after the one that has played (see
    // NextFile): the next entry whose header reads, made current; entries
    // that cannot be read are passed over with their reason on the console.
    std::optional<PlayFile> playnext();

    void onchanged(std::function<void()> callback);

private:
    std::optional<std::string> moveto(int index);
    void changed();

    mutable std::mutex lock_;
    std::vector<QueueEntry> entries_;
    int current_ = -1;
    std::uint64_t version_ = 0;
    std::function<void()> changed_;
};

// The window's queue; `vorn play` uses one of its own.
PlayQueue& playqueue();

}  // namespace tovrin
