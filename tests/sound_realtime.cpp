// The real-time rule, checked where it applies: on the sound libraries' audio
// threads, while our callback code runs there (core/realtime.h marks it), no
// allocation or release of memory, no mutex, no futex wait, no sleep and no
// read or write (console lines included) may happen. Every player and the
// speaker tests play real files into the test server through an underflow, a
// producer that falls behind, pause, seeks, volume changes, Stop, the end of
// the song and a channel map, while this program counts those calls.
//
// The counting replaces the allocator's entry points, operator new and delete,
// pthread_mutex_lock, the futex waits of syscall (std::atomic::wait,
// semaphores), read, write, fread, fwrite and the sleeps with versions that
// forward to the C library and, while the calling thread is inside one of our
// callbacks, record the call with its stack. What the libraries do on the same
// thread outside our callbacks is theirs and is not counted. The same seam
// holds a callback up, or the producer's next read, to make an underflow or a
// dry queue. The sanitizer builds have allocators of their own and leave this
// test out.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/backend.h"
#include "audio/channelmaps.h"
#include "core/realtime.h"
#include "core/ui.h"
#include "playback/control.h"
#include "playback/players.h"
#include "playback/progress.h"
#include "playback/state.h"
#include "settings/speakertests.h"
#include "support/monitor.h"
#include "support/recorder.h"
#include "support/reset.h"
#include "support/vornfile.h"

// ---------------------------------------------------------------------------
// The counting

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
ssize_t __read(int, void*, std::size_t);
ssize_t __write(int, const void*, std::size_t);
}

namespace {

enum Kind { allocates, frees, locks, waits, reads, writes, sleeps, kinds };
const char* const kindnames[kinds] = {"allocates", "frees",  "locks a mutex", "waits on a futex",
                                      "reads",     "writes", "sleeps"};

thread_local int callbackdepth = 0;   // our callbacks running on this thread
thread_local bool recording = false;  // note() itself is running (backtrace may allocate)

std::array<std::atomic<std::uint64_t>, kinds> counted{};
std::atomic<std::uint64_t> entered{0};  // callbacks of ours begun

struct Trace {
    Kind kind;
    int depth;
    void* frames[32];
};
constexpr int tracesheld = 6;
std::array<Trace, tracesheld> traces{};
std::atomic<int> tracestaken{0};

void note(Kind kind)
{
    if (callbackdepth == 0 || recording) return;
    recording = true;
    counted[kind].fetch_add(1, std::memory_order_relaxed);
    const int slot = tracestaken.fetch_add(1, std::memory_order_relaxed);
    if (slot < tracesheld) {
        traces[static_cast<std::size_t>(slot)].kind = kind;
        traces[static_cast<std::size_t>(slot)].depth = backtrace(traces[static_cast<std::size_t>(slot)].frames, 32);
    }
    recording = false;
}

// Set: the next callback first holds its thread up this long (before it
// counts), so that the device runs dry.
std::atomic<long> stallnext{0};  // nanoseconds
// Set: the next file read (the streaming producer's) takes this long, so that
// the queue runs dry.
std::atomic<long> stallfeed{0};  // nanoseconds

void stall(std::atomic<long>& what) noexcept;

void watch(bool entering) noexcept
{
    if (entering) {
        if (stallnext.load(std::memory_order_relaxed) > 0) stall(stallnext);
        ++callbackdepth;
        entered.fetch_add(1, std::memory_order_relaxed);
    } else {
        --callbackdepth;
    }
}

// The C library's own functions that have no exported alias, found once.
using LockFunction = int (*)(pthread_mutex_t*);
using FwriteFunction = std::size_t (*)(const void*, std::size_t, std::size_t, FILE*);
using FreadFunction = std::size_t (*)(void*, std::size_t, std::size_t, FILE*);
using NanosleepFunction = int (*)(const timespec*, timespec*);
using ClockNanosleepFunction = int (*)(clockid_t, int, const timespec*, timespec*);
using UsleepFunction = int (*)(useconds_t);
using SyscallFunction = long (*)(long, ...);
LockFunction reallock = nullptr;
FwriteFunction realfwrite = nullptr;
FreadFunction realfread = nullptr;
NanosleepFunction realnanosleep = nullptr;
ClockNanosleepFunction realclocknanosleep = nullptr;
UsleepFunction realusleep = nullptr;
SyscallFunction realsyscall = nullptr;

template <typename Function>
Function next(Function& slot, const char* name)
{
    if (!slot) slot = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    return slot;
}

__attribute__((constructor(101))) void findreal()
{
    next(reallock, "pthread_mutex_lock");
    next(realfwrite, "fwrite");
    next(realfread, "fread");
    next(realnanosleep, "nanosleep");
    next(realclocknanosleep, "clock_nanosleep");
    next(realusleep, "usleep");
    next(realsyscall, "syscall");
    // backtrace loads its unwinder on first use: not inside a callback.
    void* frames[4];
    backtrace(frames, 4);
}

void stall(std::atomic<long>& what) noexcept
{
    const long nanoseconds = what.exchange(0);
    if (nanoseconds <= 0) return;
    const timespec wait{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
    next(realnanosleep, "nanosleep")(&wait, nullptr);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    note(allocates);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    note(allocates);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    note(pointer ? (size ? allocates : frees) : allocates);
    return __libc_realloc(pointer, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    note(allocates);
    return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    note(allocates);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    note(allocates);
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer) return ENOMEM;
    *out = pointer;
    return 0;
}

void free(void* pointer)
{
    if (pointer) note(frees);
    __libc_free(pointer);
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    note(locks);
    return next(reallock, "pthread_mutex_lock")(mutex);
}

ssize_t read(int fd, void* buffer, std::size_t size)
{
    note(reads);
    return __read(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, std::size_t size)
{
    note(writes);
    return __write(fd, buffer, size);
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, FILE* file)
{
    note(writes);
    return next(realfwrite, "fwrite")(data, size, count, file);
}

std::size_t fread(void* data, std::size_t size, std::size_t count, FILE* file)
{
    note(reads);
    if (callbackdepth == 0 && stallfeed.load(std::memory_order_relaxed) > 0) stall(stallfeed);
    return next(realfread, "fread")(data, size, count, file);
}

int nanosleep(const timespec* duration, timespec* left)
{
    note(sleeps);
    return next(realnanosleep, "nanosleep")(duration, left);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* duration, timespec* left)
{
    note(sleeps);
    return next(realclocknanosleep, "clock_nanosleep")(clock, flags, duration, left);
}

int usleep(useconds_t microseconds)
{
    note(sleeps);
    return next(realusleep, "usleep")(microseconds);
}

// What std::atomic::wait and the semaphores sleep in: a futex wait. A wake is
// no wait and is not counted.
long syscall(long number, ...)
{
    va_list list;
    va_start(list, number);
    long args[6];
    for (long& arg : args) arg = va_arg(list, long);
    va_end(list);
    if (number == SYS_futex) {
        const long op = args[1] & FUTEX_CMD_MASK;
        if (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET || op == FUTEX_LOCK_PI) note(waits);
    }
    return next(realsyscall, "syscall")(number, args[0], args[1], args[2], args[3], args[4], args[5]);
}

}  // extern "C"

void* operator new(std::size_t size)
{
    if (void* pointer = malloc(size ? size : 1)) return pointer;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new(std::size_t size, std::align_val_t alignment)
{
    const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (void* pointer = memalign(align, size ? size : 1)) return pointer;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* pointer) noexcept { free(pointer); }
void operator delete[](void* pointer) noexcept { free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { free(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { free(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { free(pointer); }

// ---------------------------------------------------------------------------

namespace tovrin {
namespace {

using namespace std::chrono_literals;
using test::monitorrate;
using test::usetestserver;

// Counts while it lives: the watch is installed, the counts start from zero.
class Counting {
public:
    Counting()
    {
        for (auto& count : counted) count.store(0);
        stallnext.store(0);
        stallfeed.store(0);
        entered.store(0);
        tracestaken.store(0);
        setaudiocallbackwatch(&watch);
    }
    ~Counting()
    {
        setaudiocallbackwatch(nullptr);
        stallnext.store(0);
        stallfeed.store(0);
    }
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;

    std::uint64_t callbacks() const { return entered.load(); }

    // Nothing counted; otherwise what, with the first stacks.
    testing::AssertionResult clean() const
    {
        std::ostringstream found;
        for (int k = 0; k < kinds; ++k)
            if (const std::uint64_t n = counted[static_cast<std::size_t>(k)].load())
                found << "  " << kindnames[k] << ": " << n << " time(s)\n";
        if (found.str().empty()) return testing::AssertionSuccess();
        const int held = std::min(tracestaken.load(), tracesheld);
        for (int t = 0; t < held; ++t) {
            const Trace& trace = traces[static_cast<std::size_t>(t)];
            found << "the callback " << kindnames[trace.kind] << " at:\n";
            char** names = backtrace_symbols(trace.frames, trace.depth);
            for (int f = 0; f < trace.depth; ++f) found << "    " << (names ? names[f] : "?") << "\n";
            std::free(names);
        }
        return testing::AssertionFailure() << "on the audio thread, inside our callback:\n" << found.str();
    }
};

// Waits until the player hands over sound at or past a frame.
bool reached(std::uint64_t frame, std::chrono::milliseconds within = 5s)
{
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        const PlayProgress& p = playprogress();
        if (p.playing.load() && p.position.load() >= frame && p.seekrequest.load() < 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

struct ModeCase {
    const char* name;
    BackendKind backend;
    bool prebuffer;
    bool mapped;  // the custom mapping switch on, with maps that move the channels
};
const ModeCase modes[] = {
    {"stream primary", BackendKind::primary, false, false},
    {"prebuffer primary", BackendKind::primary, true, false},
    {"prebuffer primary with a channel map", BackendKind::primary, true, true},
    {"stream alternative with a channel map", BackendKind::alternative, false, true},
    {"prebuffer alternative with a channel map", BackendKind::alternative, true, true},
};

class SoundRealtime : public testing::Test {
protected:
    void SetUp() override { test::resetforTests(); }
    void TearDown() override { test::resetforTests(); }
    test::RecordingUi ui;
};

// The counting sees what a callback does: without this, a clean result could
// be a counting that no longer counts.
TEST_F(SoundRealtime, TheCountingSeesACallbackThatAllocatesLocksWaitsOrWrites)
{
    Counting counting;
    std::thread audio([] {
        const InAudioCallback mark;
        std::vector<int>* grown = new std::vector<int>(100, 1);
        delete grown;
        static std::mutex lock;
        {
            const std::lock_guard hold(lock);
        }
        std::this_thread::sleep_for(1ms);
        int word = 0;
        syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);  // not 1: returns at once
        console("from a callback");
    });
    audio.join();
    EXPECT_EQ(counting.callbacks(), 1u);
    EXPECT_GE(counted[allocates].load(), 1u);
    EXPECT_GE(counted[frees].load(), 1u);
    EXPECT_GE(counted[locks].load(), 2u);  // the test's and the console's
    EXPECT_GE(counted[sleeps].load(), 1u);
    EXPECT_GE(counted[waits].load(), 1u);
    EXPECT_GE(counted[writes].load(), 1u);
    EXPECT_FALSE(counting.clean());
}

// Every player, through an underflow, a producer behind, volume changes, pause (streaming), seeks
// (paused too), then either Stop or the end of the song.
TEST_F(SoundRealtime, PlayersCallbacksNeitherAllocateNorLockNorSleepNorDoIO)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    const std::string file = test::writesignal("realtime.4.vorn", test::testsignal(6 * monitorrate, 4), monitorrate);
    for (const ModeCase& mode : modes) {
        for (const bool tothend : {false, true}) {
            SCOPED_TRACE(std::string(mode.name) + (tothend ? ", to the end" : ", stopped"));
            test::resetforTests();
            usetestserver(mode.backend);
            if (mode.mapped) applychannelmaps(true, "[1,2]", "[3,4,5,6]", "[1,2,5,6,7,8]");
            Counting counting;
            auto player = std::async(std::launch::async, [&] {
                return runplayer(PlayFile{file, monitorrate, 24, 4, 50, std::nullopt}, mode.prebuffer);
            });
            ASSERT_TRUE(reached(monitorrate / 4)) << "playback did not start";
            if (!tothend) {
                // An underflow: one callback held up for twice the device's buffer.
                const std::uint64_t underflows = playbackstate().underflows.load();
                stallnext.store(std::chrono::nanoseconds(400ms).count());
                std::this_thread::sleep_for(600ms);
                // The producer behind: one read held up for a second, longer than
                // the queue lasts.
                const std::uint64_t starved = playbackstate().starved.load();
                stallfeed.store(std::chrono::nanoseconds(1s).count());
                std::this_thread::sleep_for(1200ms);
                if (mode.backend == BackendKind::primary && !mode.prebuffer) {
                    EXPECT_GT(playbackstate().underflows.load(), underflows) << "the stream reported no underflow";
                    EXPECT_GT(playbackstate().starved.load(), starved) << "the queue did not run dry";
                }
            }
            volumechange("50%");
            if (!mode.prebuffer) {
                pausetime(Pause::pause);
                std::this_thread::sleep_for(300ms);
                seekto(1.0);
                std::this_thread::sleep_for(200ms);
                volumechange("100%");
                pausetime(Pause::resume);
            }
            seekto(2.0);
            ASSERT_TRUE(reached(2 * monitorrate + monitorrate / 10));
            seekby(-0.5);
            ASSERT_TRUE(reached(monitorrate * 3 / 2 + monitorrate / 10));
            if (tothend) {
                seekto(5.5);
                ASSERT_EQ(player.wait_for(10s), std::future_status::ready);
                EXPECT_EQ(player.get(), PlayResult::played);
            } else {
                std::thread([] { endvorn(0); }).join();
                ASSERT_EQ(player.wait_for(10s), std::future_status::ready);
                EXPECT_EQ(player.get(), PlayResult::stopped);
            }
            EXPECT_GT(counting.callbacks(), 0u) << "no callback of ours ran";
            EXPECT_TRUE(counting.clean());
        }
    }
}

// The speaker tests' one-shot playback on both back ends, played out and stopped.
TEST_F(SoundRealtime, SpeakerTestCallbacksNeitherAllocateNorLockNorSleepNorDoIO)
{
    TOVRIN_REQUIRE_TEST_SERVER();
    for (const BackendKind backend : {BackendKind::primary, BackendKind::alternative}) {
        SCOPED_TRACE(backend == BackendKind::primary ? "primary" : "alternative");
        test::resetforTests();
        usetestserver(backend);
        {
            Counting counting;
            EXPECT_EQ(runspeakertest(SpeakerTest::output, 3), TestResult::played);
            EXPECT_GT(counting.callbacks(), 0u) << "no callback of ours ran";
            EXPECT_TRUE(counting.clean());
        }
        {
            Counting counting;
            std::promise<void> sounding;
            auto worker = std::async(std::launch::async, [&] {
                return runspeakertest(SpeakerTest::levels, 0, [&] { sounding.set_value(); });
            });
            ASSERT_EQ(sounding.get_future().wait_for(5s), std::future_status::ready);
            std::this_thread::sleep_for(500ms);
            stopspeakertest(SpeakerTest::levels);
            ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
            worker.get();
            EXPECT_GT(counting.callbacks(), 0u) << "no callback of ours ran";
            EXPECT_TRUE(counting.clean());
        }
    }
}

}  // namespace
}  // namespace tovrin
