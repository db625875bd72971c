/*
 * Runs the tool as a child process with its output on pipes or a pseudo-terminal, and turns
 * terminal output back into lines. runvorn() reads standard output on the calling thread, while
 * further threads read standard error, feed the input and send the timed signal. They have to run
 * side by side, because a full pipe that nobody empties would block the tool for good. For the
 * same reason the child is waited for only after both streams have ended.
 */
#include "support/vorntool.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tovrin::test {

ToolRun runvorn(const std::vector<std::string>& args, const ToolOptions& options)
{
    // Everything the child needs is made before the fork.
    std::vector<char*> argv{const_cast<char*>(TOVRIN_VORN_TOOL)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // outpipe and errpipe: [0] the parent's end, [1] the child's. A terminal
    // serves as both, read through outpipe[0].
    int outpipe[2], errpipe[2] = {-1, -1};
    if (options.terminal) {
        if (openpty(&outpipe[0], &outpipe[1], nullptr, nullptr, nullptr) != 0) return {};
        errpipe[1] = dup(outpipe[1]);
    } else if (pipe(outpipe) != 0) {
        return {};
    } else if (pipe(errpipe) != 0) {
        close(outpipe[0]);
        close(outpipe[1]);
        return {};
    }
    if (options.outclosed && !options.terminal) {
        // Nobody reads: the pipe's read end is an empty one that ends at once.
        close(outpipe[0]);
        outpipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    if (options.errclosed && !options.terminal) {
        close(errpipe[0]);
        errpipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    int inpipe[2] = {-1, -1};
    // Without close-on-exec the tool would inherit the write end of its own input and never see
    // that input end. The copy dup2() puts on descriptor 0 lacks the flag and survives.
    if (options.input && pipe2(inpipe, O_CLOEXEC) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        if (inpipe[0] >= 0) dup2(inpipe[0], 0);
        dup2(outpipe[1], 1);
        dup2(errpipe[1], 2);
        close(outpipe[0]);
        if (errpipe[0] >= 0) close(errpipe[0]);
        // _exit() skips the static destructors copied from the parent; the one in testfolder()
        // would remove a folder still in use.
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(127);
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        execv(TOVRIN_VORN_TOOL, argv.data());
        _exit(127);
    }
    // As long as the parent held a write end, the reads below would never reach the end of the
    // stream.
    close(outpipe[1]);
    close(errpipe[1]);
    ToolRun run;
    // This return has to come before any kill(): child is -1 here, which kill() takes as every
    // process it may signal.
    if (child < 0) {
        if (inpipe[0] >= 0) close(inpipe[0]), close(inpipe[1]);
        close(outpipe[0]);
        if (errpipe[0] >= 0) close(errpipe[0]);
        return run;
    }
    std::thread feeder;
    if (inpipe[0] >= 0) {
        close(inpipe[0]);
        feeder = std::thread([fd = inpipe[1], &input = *options.input] {
            // A tool that ends before it has read everything breaks the pipe.
            sigset_t brokenpipe;
            sigemptyset(&brokenpipe);
            sigaddset(&brokenpipe, SIGPIPE);
            // The mask holds for this thread only; with the signal blocked, write() fails instead
            // and the loop stops.
            pthread_sigmask(SIG_BLOCK, &brokenpipe, nullptr);
            for (std::size_t done = 0; done < input.size();) {
                const ssize_t put = write(fd, input.data() + done, input.size() - done);
                if (put <= 0) break;
                done += static_cast<std::size_t>(put);
            }
            close(fd);
        });
    }
    std::thread signaller;
    if (options.interrupt > 0)
        signaller = std::thread([child, interrupt = options.interrupt, &options] {
            std::this_thread::sleep_for(std::chrono::milliseconds(interrupt));
            kill(child, SIGINT);
            if (options.signalled) options.signalled();
        });
    // The signal goes as soon as `when` shows on either stream.
    std::mutex lock;
    // True means nothing is left to send, so a signal given with an empty `when` is not sent.
    bool sent = options.signal == 0 || options.when.empty();
    const auto watch = [&](int fd, std::string& into) {
        char buffer[4096];
        // On Linux a terminal whose other side has closed gives an error rather than 0; either
        // ends the loop.
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            std::scoped_lock hold(lock);
            into.append(buffer, static_cast<std::size_t>(n));
            // Searches all the text so far, since `when` may be split over two reads. The lock
            // keeps the two readers from both sending.
            if (!sent && into.find(options.when) != std::string::npos) {
                kill(child, options.signal);
                sent = true;
                if (options.signalled) options.signalled();
            }
        }
        close(fd);
    };
    std::thread errors;
    if (errpipe[0] >= 0) errors = std::thread([&] { watch(errpipe[0], run.err); });
    watch(outpipe[0], run.out);
    if (errors.joinable()) errors.join();
    int status = 0;
    waitpid(child, &status, 0);
    if (signaller.joinable()) signaller.join();
    if (feeder.joinable()) feeder.join();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::vector<std::string> screenlines(const std::string& written)
{
    std::vector<std::string> lines{""};
    std::size_t column = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        std::string& line = lines.back();
        // For "abc", a carriage return, "X" and this sequence, the line goes from "Xbc" at column
        // 1 to "X". The loop's own step skips the third byte.
        if (written.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(column, line.size()));
            i += 2;
        } else if (written[i] == '\r') {
            column = 0;
        } else if (written[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            // The column never passes the end of the line, so push_back() puts the character
            // exactly at the column.
            if (column < line.size())
                line[column] = written[i];
            else
                line.push_back(written[i]);
            ++column;
        }
    }
    return lines;
}

}  // namespace tovrin::test
