// The back-end switch as a user meets it: the whole program runs in a child
// process (tovrindriver, tovrin with a remote control on standard input), the
// box is ticked and Save clicked, and the same process comes back as a new
// run with or without --soundcard.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/vornfile.h"
#include "support/wavfile.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(60);

class Driver {
public:
    explicit Driver(const std::string& path, std::vector<std::string> args = {})
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = path;
        std::vector<char*> argv = {exe.data()};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close_range(3, ~0U, 0);  // whatever the test runner left open
            ::execve(exe.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Driver()
    {
        ::close(to_);
        if (alive()) ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(from_);
    }

    pid_t pid() const { return pid_; }

    void send(const std::string& commands)
    {
        ASSERT_EQ(::write(to_, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
    }

    // Reads lines until one starts with prefix; every line read is kept in seen.
    std::optional<std::string> waitfor(const std::string& prefix)
    {
        const auto deadline = Clock::now() + patience;
        for (;;) {
            for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                seen.push_back(line);
                if (line.rfind(prefix, 0) == 0) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(from_, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    bool alive() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    // /proc/<pid>/cmdline, one entry per argument.
    std::vector<std::string> cmdline() const
    {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(file, arg, '\0');) args.push_back(arg);
        return args;
    }

    bool sawline(const std::string& line) const { return std::find(seen.begin(), seen.end(), line) != seen.end(); }
    // Index of the first line equal to line, or seen.size().
    std::size_t where(const std::string& line) const
    {
        return static_cast<std::size_t>(std::find(seen.begin(), seen.end(), line) - seen.begin());
    }

    std::vector<std::string> seen;

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffer_;
};

}  // namespace

// Started with the flag and a file, the box is ticked and saving changes
// nothing; unticking and saving brings the same process back as a new run
// with no argument at all, on the primary back end; ticking and saving brings
// it back with --soundcard alone. No descriptor but the standard three reaches
// a new run, and the window answers during the wait.
TEST(Restart, SaveSwitchesTheBackEndInTheSameProcess)
{
    const std::string driver = TOVRIN_DRIVER;
    const std::string file = tovrin::test::writevorn("restart.4.vorn", 4, 16, 48000, std::vector<std::int32_t>(400));
    Driver d(driver, {"--soundcard", file});
    ASSERT_EQ(d.waitfor("driver ready"), "driver ready 1");
    EXPECT_TRUE(d.sawline("Loading PulseAudio back end"));
    EXPECT_TRUE(d.sawline("inherited fds: ")) << testing::PrintToString(d.seen);
    EXPECT_EQ(d.cmdline(), (std::vector<std::string>{driver, "--soundcard", file}));

    d.seen.clear();
    d.send("save\nreport\n");
    ASSERT_TRUE(d.waitfor("labelsaved"));
    EXPECT_TRUE(d.sawline("No change of back end: staying with PulseAudio"));
    EXPECT_FALSE(d.sawline("Restarting with the PortAudio back end"));

    d.seen.clear();
    d.send("untick\nsave\nreport\n");
    ASSERT_TRUE(d.waitfor("driver ready")) << "no new run after Save";
    EXPECT_EQ(d.seen.back(), "driver ready 0");
    EXPECT_TRUE(d.alive());
    EXPECT_EQ(d.cmdline(), std::vector<std::string>{driver});
    // In order: the restart lines and the label during the wait, then the new run.
    const std::size_t restarting = d.where("Restarting with the PortAudio back end");
    ASSERT_LT(restarting + 2, d.seen.size());
    EXPECT_EQ(d.seen[restarting + 1], driver);
    EXPECT_EQ(d.seen[restarting + 2], "[]");
    EXPECT_LT(restarting, d.where("labelsaved normal   Settings updated"));
    EXPECT_LT(d.where("labelsaved normal   Settings updated"), d.where("inherited fds: "));
    EXPECT_LT(d.where("inherited fds: "), d.where("no parser for file"));
    EXPECT_LT(d.where("no parser for file"), d.where("Loading PortAudio back end"));
    EXPECT_LT(d.where("Loading PortAudio back end"), d.seen.size());

    d.seen.clear();
    d.send("tick\nsave\n");
    ASSERT_EQ(d.waitfor("driver ready"), "driver ready 1");
    EXPECT_TRUE(d.alive());
    EXPECT_EQ(d.cmdline(), (std::vector<std::string>{driver, "--soundcard"}));
    EXPECT_TRUE(d.sawline("[--soundcard]"));
    EXPECT_TRUE(d.sawline("inherited fds: "));
    EXPECT_TRUE(d.sawline("Loading PulseAudio back end"));

    d.send("quit\n");
    EXPECT_TRUE(d.waitfor("Quitting. Current pid: " + std::to_string(d.pid())));
}

// The executable is gone by the time Save restarts: the failure is on the
// console and in labelsaved, in red, and the program goes on working.
TEST(Restart, AFailedReplacementIsShownAndTheProgramGoesOn)
{
    const auto folder = std::filesystem::temp_directory_path() / ("tovrin-driver-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string copy = (folder / "tovrindriver").string();
    std::filesystem::copy_file(TOVRIN_DRIVER, copy, std::filesystem::copy_options::overwrite_existing);
    Driver d(copy);
    ASSERT_EQ(d.waitfor("driver ready"), "driver ready 0");
    std::filesystem::remove_all(folder);

    d.seen.clear();
    d.send("tick\nsave\n");
    const std::optional<std::string> failed = d.waitfor("Restart failed: ");
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, "Restart failed: " + copy + " (deleted): No such file or directory");
    d.send("report\n");
    EXPECT_EQ(d.waitfor("labelsaved"), "labelsaved warning   " + *failed);
    EXPECT_TRUE(d.alive());
    EXPECT_EQ(d.cmdline().size(), 1u);

    // Save works again, on the same back end.
    d.send("untick\nsave\nreport\n");
    EXPECT_EQ(d.waitfor("labelsaved"), "labelsaved normal   Settings updated");
    EXPECT_TRUE(d.sawline("No change of back end: staying with PortAudio"));
    d.send("quit\n");
    EXPECT_TRUE(d.waitfor("Quitting."));
}

// The executable is replaced on disk while it runs, as an upgrade or a new
// install over the old one does (a new file under the same name): Save
// restarts the program now installed at that path.
TEST(Restart, AnExecutableReplacedOnDiskRestartsFromItsPath)
{
    const auto folder = std::filesystem::temp_directory_path() / ("tovrin-replaced-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string copy = (folder / "tovrindriver").string();
    std::filesystem::copy_file(TOVRIN_DRIVER, copy, std::filesystem::copy_options::overwrite_existing);
    {
        Driver d(copy);
        ASSERT_EQ(d.waitfor("driver ready"), "driver ready 0");
        std::filesystem::remove(copy);
        std::filesystem::copy_file(TOVRIN_DRIVER, copy);

        d.seen.clear();
        d.send("tick\nsave\n");
        ASSERT_EQ(d.waitfor("driver ready"), "driver ready 1") << testing::PrintToString(d.seen);
        EXPECT_FALSE(d.sawline("Restart failed: " + copy + " (deleted): No such file or directory"));
        EXPECT_TRUE(d.sawline(copy));
        EXPECT_EQ(d.cmdline(), (std::vector<std::string>{copy, "--soundcard"}));
        d.send("quit\n");
        EXPECT_TRUE(d.waitfor("Quitting."));
    }
    std::filesystem::remove_all(folder);
}

// A creation is running when the window closes, when the process is replaced
// (as Save does after its wait), or when a signal comes (Ctrl+C in the
// terminal, kill, the terminal closed): its hidden partial file goes with it,
// and a signal's end says so with 128 + the signal. A large input (sparse: it
// costs no disk) keeps the writer busy well past the moment the process ends.
TEST(Restart, AnEndDuringACreationLeavesNoPartialFile)
{
    using namespace tovrin::test;
    const std::uint32_t databytes = 2000u << 20;
    const struct {
        const char* name;
        const char* ending;  // the commands that end the process, or none
        int signal;          // else the signal that does (Ctrl+C, kill, the terminal closed)
        const char* after;   // the line that says it ended
        int status;          // the exit status of an ending process
    } cases[] = {
        {"close", "quit\n", 0, "Quitting.", 0},   {"restart", "restart\n", 0, "driver ready", -1},
        {"SIGINT", "", SIGINT, "Quitting.", 130}, {"SIGTERM", "", SIGTERM, "Quitting.", 143},
        {"SIGHUP", "", SIGHUP, "Quitting.", 129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string head = wav(2, 48000, 16, "");
        head.replace(4, 4, le32(36 + databytes));
        head.replace(40, 4, le32(databytes));
        writefile(dir.file("big.wav"), head);
        std::filesystem::resize_file(dir.file("big.wav"), head.size() + databytes);

        Driver d(TOVRIN_DRIVER);
        ASSERT_EQ(d.waitfor("driver ready"), "driver ready 0");
        d.send("create " + dir.path().string() + " " + dir.file("big.wav") + "\n");
        ASSERT_TRUE(d.waitfor("create started"));
        // Ended as soon as the partial file is there.
        const auto deadline = Clock::now() + patience;
        while (dir.listing() == "big.wav" && Clock::now() < deadline) ::usleep(1000);
        ASSERT_EQ(dir.listing().rfind(".driven.2.vorn.", 0), 0u) << dir.listing();
        if (c.signal != 0)
            ::kill(d.pid(), c.signal);
        else
            d.send(c.ending);
        ASSERT_TRUE(d.waitfor(c.after));
        if (c.status >= 0) {
            int status = -1;
            ASSERT_EQ(::waitpid(d.pid(), &status, 0), d.pid());
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status);
        }
        EXPECT_FALSE(d.sawline("File exported as driven.2.vorn with 2 channels")) << "the creation ended first";
        EXPECT_EQ(dir.listing(), "big.wav");
        if (std::string(c.name) == "restart") d.send("quit\n");
    }
}
