// The queue of files the Player tab and `vorn play` play one after another.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/drops.h"
#include "playback/queue.h"
#include "support/vornfile.h"

using namespace tovrin;

namespace {

std::vector<std::string> filesof(const std::vector<QueueEntry>& entries)
{
    std::vector<std::string> files;
    for (const QueueEntry& entry : entries) files.push_back(entry.filename);
    return files;
}

}  // namespace

// Names, the current entry and the moves through it; every move tells the view.
TEST(PlayQueue, NamesAndMoves)
{
    const std::string named = test::writevornbytes(
        "named.4.vorn", test::vornheader(4, 16, 44100, 8, {{"trck", "Slow Tide"}}), std::vector<std::uint8_t>(8));
    const std::string plain = test::writevorn("plain.2.vorn", 2, 16, 48000, {1, 2});
    const std::string absent = test::testfolder() + "/absent.vorn";

    PlayQueue queue;
    int changes = 0;
    queue.onchanged([&] { ++changes; });
    EXPECT_EQ(queue.current(), -1);
    EXPECT_FALSE(queue.next());
    EXPECT_FALSE(queue.hasnext() || queue.hasprevious());

    queue.replace({named, plain, absent});
    const std::vector<QueueEntry> entries = queue.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "Slow Tide");
    EXPECT_EQ(entries[1].name, "plain.2.vorn");
    EXPECT_EQ(entries[2].name, "absent.vorn");
    EXPECT_EQ(queue.current(), 0);
    EXPECT_TRUE(queue.hasnext());
    EXPECT_FALSE(queue.hasprevious());
    EXPECT_FALSE(queue.previous());

    EXPECT_EQ(queue.next(), plain);
    EXPECT_EQ(queue.next(), absent);
    EXPECT_FALSE(queue.next());
    EXPECT_EQ(queue.current(), 2);
    EXPECT_FALSE(queue.hasnext());
    EXPECT_EQ(queue.previous(), plain);
    EXPECT_FALSE(queue.select(3));
    EXPECT_FALSE(queue.select(-1));
    EXPECT_EQ(queue.select(0), named);
    EXPECT_EQ(changes, 5);  // replace, next, next, previous, select

    queue.replace({});
    EXPECT_EQ(queue.current(), -1);
    EXPECT_TRUE(queue.entries().empty());
}

// What the players are given at the end of a song: the next entry that reads,
// with its header's fields, made current; nothing after the last.
TEST(PlayQueue, PlayNextPassesOverUnreadableFiles)
{
    const std::string first = test::writevorn("first.2.vorn", 2, 16, 48000, {1, 2});
    const std::string broken = test::testfolder() + "/broken.vorn";
    std::ofstream(broken) << "not a vorn";
    const std::string last = test::writevornbytes("last.6.vorn", test::vornheader(6, 24, 96000, 18, {{"trck", "Coda"}}),
                                                  std::vector<std::uint8_t>(18));

    PlayQueue queue;
    queue.replace({first, broken, test::testfolder() + "/gone.vorn", last});
    const std::optional<PlayFile> next = queue.playnext();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->filename, last);
    EXPECT_EQ(next->numchan, 6u);
    EXPECT_EQ(next->bits, 24u);
    EXPECT_EQ(next->samplerate, 96000u);
    EXPECT_EQ(next->headsize, test::vornheader(6, 24, 96000, 18, {{"trck", "Coda"}}).headerlength);
    EXPECT_EQ(next->title, "Coda");
    EXPECT_EQ(queue.current(), 3);
    EXPECT_FALSE(queue.playnext());
    EXPECT_EQ(queue.current(), 3);
}

// A folder stands for its .vorn files by name, on the command line's queue
// and in a drop; one without any is refused.
TEST(PlayQueue, FolderOfFiles)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(test::testfolder()) / "album";
    fs::create_directories(folder / "extras.vorn");
    for (const char* name : {"02 b.vorn", "01 a.vorn", "10 c.vorn", "cover.png"}) std::ofstream(folder / name) << "x";
    const std::vector<std::string> expected = {(folder / "01 a.vorn").string(), (folder / "02 b.vorn").string(),
                                               (folder / "10 c.vorn").string()};
    EXPECT_EQ(vornfilesin(folder.string()), expected);
    EXPECT_TRUE(vornfilesin((folder / "missing").string()).empty());

    const DropPlan plan = plandrop({folder.string(), "/m/z.vorn"}, false, {});
    EXPECT_EQ(plan.kind, DropPlan::Kind::openvorn);
    std::vector<std::string> queued = expected;
    queued.push_back("/m/z.vorn");
    EXPECT_EQ(plan.vornfiles, queued);

    fs::create_directories(folder / "empty");
    EXPECT_EQ(plandrop({(folder / "empty").string()}, false, {}).kind, DropPlan::Kind::refuse);
    PlayQueue queue;
    queue.replace(expected);
    EXPECT_EQ(filesof(queue.entries()), expected);
}
